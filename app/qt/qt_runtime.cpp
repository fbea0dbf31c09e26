// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt/qt_runtime.h"

#include "runtime/control_properties.h"
#include "app/qt/chip_icon.h"
#include "app/qt/posix_file_system.h"
#include "app/qt/qt_colour.h"
#include "app/qt/qt_decorated_label.h"
#include "app/qt/qt_fonts.h"

#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

namespace tarvolin {
namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt deletes a child with its parent: the parent handed to the constructor
// takes the new object over.
template <typename T, typename... Args> T* makeChild(Args&&... args)
{
    return std::make_unique<T>(std::forward<Args>(args)...).release();
}

QRect placeOf(const ControlDescriptor& descriptor)
{
    return {descriptor.left, descriptor.top, descriptor.width, descriptor.height};
}

// 50,50 as asked, pulled in where a small desktop would leave the window off it.
QPoint placeOnScreen(int left, int top, QSize size)
{
    // screenAt gives null when the point lies on no screen. The primary screen then stands in, and
    // with no screen at all the asked place is returned as it is.
    const QScreen* screen = QGuiApplication::screenAt(QPoint(left, top));
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return {left, top};
    }
    const QRect desktop = screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1. On a desktop from 0 to 1023 a window 1000
    // wide may start at 24 at most, so 50 becomes 24. For a window wider than the desktop that
    // limit would fall below the left edge; the max keeps the bounds in the order std::clamp
    // requires and pins the window to the left.
    const int x = std::clamp(left, desktop.left(), std::max(desktop.left(), desktop.right() + 1 - size.width()));
    const int y = std::clamp(top, desktop.top(), std::max(desktop.top(), desktop.bottom() + 1 - size.height()));
    return {x, y};
}

} // namespace

QPixmap chipIcon()
{
    const std::span<const std::byte> xpm = chipIconXpm();
    QPixmap picture;
    picture.loadFromData(reinterpret_cast<const uchar*>(xpm.data()), static_cast<uint>(xpm.size()), "XPM");
    return picture;
}

QtRuntime::QtRuntime(std::string dataHome) : dataHome_(std::move(dataHome))
{
    // runtimeFolder adds its own slash, so "/data//" is kept as "/data". A lone "/" stays, since
    // removing it would leave an empty string, which means the default folder.
    while (dataHome_.size() > 1 && dataHome_.back() == '/') {
        dataHome_.pop_back();
    }
}

QtRuntime::~QtRuntime() = default;

QWidget* QtRuntime::window() const
{
    return window_.get();
}

void QtRuntime::loadWindow(std::span<const ControlDescriptor> description, EventDispatcher dispatch)
{
    // Everything tied to the previous window goes first. The window deletes its child controls
    // with it, and the remembered text targets are indexes into the old description, which would
    // pick wrong controls in a new one.
    controls_.clear();
    window_.reset();
    description_ = {};
    textTargets_.clear();
    dispatch_ = std::move(dispatch);

    const std::optional<std::size_t> main = windowIndex(description);
    if (!main) {
        return;
    }
    // Only a span is kept: the descriptors must outlive their use here, as property writes and
    // forEachDrawnControl read them long after this call.
    description_ = description;
    // Sized once, with one entry for each descriptor, so an index found in the description also
    // picks the control.
    controls_.resize(description.size());
    const ControlDescriptor& windowDescriptor = description[*main];
    makeWindow(windowDescriptor);
    for (std::size_t i = 0; i < description.size(); ++i) {
        addControl(i);
    }
    const QSize clientSize(windowDescriptor.width, windowDescriptor.height);
    window_->move(placeOnScreen(windowDescriptor.left, windowDescriptor.top, clientSize));

    // The timers are running, but their ticks only arrive through the message
    // loop, so the creation handler always runs to its end first.
    deliver(windowDescriptor.handler);
    // The creation handler may call back into the runtime, so the window is tested again. Showing
    // it only now means that what the handler set is there when it first appears.
    if (window_) {
        window_->show();
    }
}

void QtRuntime::makeWindow(const ControlDescriptor& descriptor)
{
    // A fixed-size window: title bar, minimise and close, no maximise.
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                                     Qt::WindowCloseButtonHint);
    window_->setWindowTitle(fromUtf8(descriptor.text));
    window_->setWindowIcon(QIcon(chipIcon()));
    window_->setFixedSize(QSize(descriptor.width, descriptor.height));
}

void QtRuntime::addControl(std::size_t index)
{
    const ControlDescriptor& descriptor = description_[index];
    Control& control = controls_[index];
    switch (descriptor.kind) {
    case ControlKind::window:
        // The window's entry keeps a null object, which makes text writes and forEachDrawnControl
        // pass over it.
        return;
    case ControlKind::label:
        control.object = makeLabel(descriptor, control.oneLineFont);
        break;
    case ControlKind::editBox:
        control.object = makeEditBox(descriptor);
        break;
    case ControlKind::button:
        control.object = makeButton(descriptor, control.oneLineFont);
        break;
    case ControlKind::timer:
        control.object = makeTimer(descriptor);
        break;
    }
    control.object->setObjectName(fromUtf8(descriptor.name));
    // The maker has already put the text in, but in the unfitted font. This calls setOneLineText
    // directly because setControlProperty would find the text unchanged and skip the fit. The
    // geometry must be set by now, as the room is taken from the widget's width.
    if (control.oneLineFont) {
        setOneLineText(control, fromUtf8(descriptor.text));
    }
}

QObject* QtRuntime::makeLabel(const ControlDescriptor& descriptor, std::optional<QFont>& oneLineFont)
{
    const ControlStyle& style = descriptor.style;
    QLabel* label =
        style.decorationCode != 0 ? makeChild<DecoratedLabel>(window_.get(), style) : makeChild<QLabel>(window_.get());
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as such.
    label->setTextFormat(Qt::PlainText);
    if (style.font) {
        label->setFont(fontFor(*style.font));
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(style.textColour));
    if (style.background) {
        palette.setColor(QPalette::Window, toQColor(*style.background));
        // A plain label does not paint its palette's Window colour unless auto-fill is on.
        label->setAutoFillBackground(true);
    }
    label->setPalette(palette);
    // Centred labels wrap over several lines and leave oneLineFont empty, so they are never
    // squeezed. The others record their font after setFont, so that each fit starts from the
    // descriptor's font.
    if (style.placement == TextPlacement::centred) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    } else {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        oneLineFont = label->font();
    }
    label->setText(fromUtf8(descriptor.text));
    label->setGeometry(placeOf(descriptor));
    return label;
}

QObject* QtRuntime::makeEditBox(const ControlDescriptor& descriptor)
{
    auto* edit = makeChild<QLineEdit>(window_.get());
    edit->setText(fromUtf8(descriptor.text));
    edit->setGeometry(placeOf(descriptor));
    return edit;
}

QObject* QtRuntime::makeButton(const ControlDescriptor& descriptor, std::optional<QFont>& oneLineFont)
{
    auto* button = makeChild<QPushButton>(fromUtf8(descriptor.text), window_.get());
    button->setAutoDefault(false);
    button->setGeometry(placeOf(descriptor));
    oneLineFont = button->font();
    if (descriptor.handler.handler != HandlerId::none) {
        // The binding is copied into the lambda, so a click does not read the descriptor. With the
        // button as context, the connection ends when the button is deleted, and as the runtime
        // owns the window, `this` outlives it.
        const HandlerBinding binding = descriptor.handler;
        QObject::connect(button, &QPushButton::clicked, button, [this, binding] { deliver(binding); });
    }
    return button;
}

QObject* QtRuntime::makeTimer(const ControlDescriptor& descriptor)
{
    // A timer has a place in the description but is never drawn.
    auto* timer = makeChild<QTimer>(window_.get());
    // A coarse timer may fire up to 5% early, and two cycles could then
    // show the same second on the clock.
    timer->setTimerType(Qt::PreciseTimer);
    // Negative intervals become 0, and a zero timer times out whenever the event loop has no other
    // events waiting.
    timer->setInterval(std::max(descriptor.interval, 0));
    if (descriptor.handler.handler != HandlerId::none) {
        const HandlerBinding binding = descriptor.handler;
        QObject::connect(timer, &QTimer::timeout, timer, [this, binding] { deliver(binding); });
    }
    timer->start();
    return timer;
}

void QtRuntime::deliver(const HandlerBinding& binding)
{
    // Calling an empty std::function throws, so a window loaded without a dispatcher drops its
    // events here.
    if (dispatch_ && binding.handler != HandlerId::none) {
        dispatch_(binding);
    }
}

// The target must hold a live widget: the cast below is unchecked, and a timer or a null object
// must not get here.
void QtRuntime::setOneLineText(Control& target, const QString& text)
{
    auto* widget = static_cast<QWidget*>(target.object.data());
    if (target.oneLineFont) {
        widget->setFont(fittedFont(target, text));
    }
    // Edit boxes match neither branch and keep their text.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(text);
    }
}

QFont QtRuntime::fittedFont(Control& target, const QString& text)
{
    // A readout's number changes nearly every second, its number of digits
    // seldom: measuring it means shaping it at every size tried.
    QString shape = text;
    // Asked at the first fit and kept until setBaseFont replaces the font.
    if (!target.digitsOneWidth) {
        target.digitsOneWidth = digitsShareOneWidth(*target.oneLineFont);
    }
    // With digits of one width, "12:34:56" and "09:10:11" both become "00:00:00" and share one
    // fit. Otherwise the text itself is the key, as its digits affect its width.
    if (*target.digitsOneWidth) {
        for (QChar& c : shape) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                c = QLatin1Char('0');
            }
        }
    }
    const int room = textRoom(*static_cast<QWidget*>(target.object.data()));
    // A readout's count of digits goes up and down with the game: a few
    // shapes each, kept while the room stays what it was.
    constexpr std::size_t mostFits = 32;
    // A font fitted for another width is useless, so a change of room empties the cache. So does
    // reaching 32 entries, which keeps changing texts from growing it without end.
    if (room != target.fitsRoom || target.fits.size() >= mostFits) {
        target.fits.clear();
        target.fitsRoom = room;
    }
    const auto fit = target.fits.find(shape);
    if (fit != target.fits.end()) {
        return fit->second;
    }
    return target.fits.emplace(shape, squeezedToFit(*target.oneLineFont, text, room)).first->second;
}

bool QtRuntime::digitsShareOneWidth(const QFont& font)
{
    const QString key = font.key();
    if (const auto known = oneWidthDigits_.find(key); known != oneWidthDigits_.end()) {
        return known->second;
    }
    // Advances may be fractional: compare texts of one length, never sums.
    const QFontMetrics metrics(font);
    // A digit 7.4 pixels wide may measure 7 alone and 15 doubled, so twice the single width would
    // wrongly look like kerning. Comparing "17" with "00" avoids that.
    const int one = metrics.horizontalAdvance(QStringLiteral("0"));
    const int two = metrics.horizontalAdvance(QStringLiteral("00"));
    const int signed_ = metrics.horizontalAdvance(QStringLiteral("-0"));
    bool same = true;
    // Tries each digit alone, after a minus and before every digit, up to 120 measurements, and
    // stops at the first mismatch. The answer is stored by font key, so controls with the same
    // font share it.
    for (char a = '0'; a <= '9' && same; ++a) {
        same = metrics.horizontalAdvance(QString(QLatin1Char(a))) == one &&
               metrics.horizontalAdvance(QString(QLatin1Char('-')) + QLatin1Char(a)) == signed_;
        for (char b = '0'; b <= '9' && same; ++b) {
            same = metrics.horizontalAdvance(QString(QLatin1Char(a)) + QLatin1Char(b)) == two;
        }
    }
    oneWidthDigits_.emplace(key, same);
    return same;
}

QString QtRuntime::currentText(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        return button->text();
    }
    return {};
}

void QtRuntime::forEachDrawnControl(const ControlVisitor& visit) const
{
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        // The cast gives null for timers, for the window's empty entry and for objects already
        // deleted, so the visitor gets live widgets only.
        if (auto* widget = qobject_cast<QWidget*>(controls_[i].object.data())) {
            visit(description_[i], *widget);
        }
    }
}

void QtRuntime::setBaseFont(QWidget& widget, const QFont& font)
{
    for (Control& entry : controls_) {
        if (entry.object.data() != &widget) {
            continue;
        }
        if (entry.oneLineFont) {
            entry.oneLineFont = font;
            // The fits are keyed by text and not by font, so those made from the old font would
            // still be found. The digit test belongs to the old font too. Both must go before the
            // current text is fitted again.
            entry.fits.clear();
            entry.digitsOneWidth.reset();
            setOneLineText(entry, currentText(widget));
        } else {
            widget.setFont(font);
        }
        return;
    }
}

void QtRuntime::runMessageLoop()
{
    // The creation handler may already have closed the window. exec() would then wait for a last
    // window to close, which could not happen any more.
    if (!window_ || !window_->isVisible()) {
        return;
    }
    // Closing the last window ends exec().
    QApplication::exec();
}

void QtRuntime::setControlProperty(std::string_view name, int property, std::string_view text)
{
    // The lookup compares string views, so a known name is found without building a std::string. A
    // name without a target is stored as well, as an empty optional, and costs the walk of the
    // description just once.
    auto known = textTargets_.find(std::pair{name, property});
    if (known == textTargets_.end()) {
        known = textTargets_.emplace(TargetKey{std::string(name), property}, textTarget(description_, name, property))
                    .first;
    }
    const std::optional<std::size_t> target = known->second;
    if (!target || controls_[*target].object.isNull()) {
        return;
    }
    Control& control = controls_[*target];
    const QString shown = fromUtf8(text);
    // The cycle sets every caption and most readouts to what they already
    // show; fitting and repainting those again would change nothing.
    if (shown == currentText(*static_cast<const QWidget*>(control.object.data()))) {
        return;
    }
    setOneLineText(control, shown);
}

void QtRuntime::setControlProperty(std::string_view name, int property, std::int32_t value)
{
    const std::optional<std::size_t> target = intervalTarget(description_, name, property, value);
    if (!target) {
        return;
    }
    // The cast gives null when the control is gone or is no timer, and the write is then ignored.
    if (auto* timer = qobject_cast<QTimer*>(controls_[*target].object.data())) {
        // Restarts the countdown; the cycle sets the same interval each tick.
        timer->setInterval(value);
    }
}

DateTime QtRuntime::currentDateTime()
{
    // Date and time come from one reading. Two readings around midnight could pair the old date
    // with 00:00:00.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

std::string QtRuntime::runtimeFolder()
{
    // The closing slash matters to writeBytesToFile, which compares prefixes: a neighbour such as
    // "tarvolin-old/" does not match.
    return (dataHome_.empty() ? userDataFolder() : dataHome_) + "/tarvolin/";
}

bool QtRuntime::writeBytesToFile(const std::string& path, std::span<const std::byte> bytes)
{
    // The data folder, and only that, is made when the first file goes there;
    // one that cannot be made shows as the write's failure.
    const std::string folder = runtimeFolder();
    if (path.starts_with(folder)) {
        std::error_code ignored;
        // The error_code overload does not throw on a file system error, so the write is tried
        // either way and its result is what the caller gets.
        std::filesystem::create_directories(folder, ignored);
    }
    PosixFileSystem files;
    return replaceFile(files, path, bytes);
}

} // namespace tarvolin
