#include "app/qt/qt_runtime.h"

#include "runtime/control_properties.h"
#include "app/qt/chip_icon.h"
#include "app/qt/posix_file_system.h"
#include "app/skin_look.h"

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

namespace tarvolin {
namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor toQColor(Rgb colour)
{
    return {colour.r, colour.g, colour.b};
}

// Qt deletes a child with its parent: the parent handed to the constructor
// takes the new object over.
template <typename T, typename... Args> T* makeChild(Args&&... args)
{
    return std::make_unique<T>(std::forward<Args>(args)...).release();
}

// The Latin names under which Chinese faces are installed on most systems.
QString latinFaceName(const QString& face)
{
    static const std::array<std::pair<const char*, const char*>, 5> names{{
        {"宋体", "SimSun"},
        {"新宋体", "NSimSun"},
        {"黑体", "SimHei"},
        {"楷体", "KaiTi"},
        {"微软雅黑", "Microsoft YaHei"},
    }};
    for (const auto& [chinese, latin] : names) {
        if (face == QString::fromUtf8(chinese)) {
            return QString::fromLatin1(latin);
        }
    }
    return {};
}

// The writing system a Windows font character set stands for.
std::optional<QFontDatabase::WritingSystem> writingSystemOf(int charSet)
{
    switch (charSet) {
    case 128:
        return QFontDatabase::Japanese;
    case 129:
        return QFontDatabase::Korean;
    case 134:
        return QFontDatabase::SimplifiedChinese;
    case 136:
        return QFontDatabase::TraditionalChinese;
    default:
        return std::nullopt;
    }
}

// Drawn like the original's decorated label: a frame graded through the three
// colours around a pale wash of the same colours, so the text stays readable.
class DecoratedLabel final : public QLabel {
public:
    DecoratedLabel(QWidget* parent, const ControlStyle& style)
        : QLabel(parent), colours_(style.decorationColours), wash_(decorationWash(style))
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0);
            QLinearGradient wash(box.topLeft(), box.topRight());
            QLinearGradient edge(box.topLeft(), box.bottomRight());
            for (std::size_t i = 0; i < 3; ++i) {
                const double at = static_cast<double>(i) / 2.0;
                edge.setColorAt(at, toQColor(colours_[i]));
                wash.setColorAt(at, toQColor(wash_[i]));
            }
            painter.setPen(QPen(QBrush(edge), 2.0));
            painter.setBrush(wash);
            painter.drawRoundedRect(box, 6.0, 6.0);
        }
        QLabel::paintEvent(event);
    }

private:
    std::array<Rgb, 6> colours_;
    std::array<Rgb, 3> wash_;
};

// Space a one-line text has in a control: a button keeps its bevel clear.
int textRoom(const QWidget& widget)
{
    return qobject_cast<const QPushButton*>(&widget) != nullptr ? widget.width() - 4 : widget.contentsRect().width();
}

// The boxes were laid out for a narrower font than most Linux defaults: a text
// that does not fit is condensed, then made smaller, rather than cut off.
QFont squeezedToFit(const QFont& base, const QString& text, int room)
{
    constexpr int narrowestStretch = 75;
    QFont font = base;
    if (QFontMetrics(font).horizontalAdvance(text) <= room) {
        return font;
    }
    for (int stretch = 95; stretch >= narrowestStretch; stretch -= 5) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= room) {
            return font;
        }
    }
    for (int pixels = QFontInfo(base).pixelSize() - 1; pixels >= smallestFontPixels; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(text) <= room) {
            return font;
        }
    }
    return font;
}

std::string environmentDataHome()
{
    // Only an absolute XDG_DATA_HOME counts; otherwise the default under $HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
        home = h;
    } else if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
        home = user->pw_dir;
    }
    return home + "/.local/share";
}

QRect placeOf(const ControlDescriptor& descriptor)
{
    return {descriptor.left, descriptor.top, descriptor.width, descriptor.height};
}

// 50,50 as asked, pulled in where a small desktop would leave the window off it.
QPoint placeOnScreen(int left, int top, QSize size)
{
    const QScreen* screen = QGuiApplication::screenAt(QPoint(left, top));
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return {left, top};
    }
    const QRect desktop = screen->availableGeometry();
    const int x = std::clamp(left, desktop.left(), std::max(desktop.left(), desktop.right() + 1 - size.width()));
    const int y = std::clamp(top, desktop.top(), std::max(desktop.top(), desktop.bottom() + 1 - size.height()));
    return {x, y};
}

} // namespace

QFont fontFor(const FontDescriptor& descriptor)
{
    QFont font = QApplication::font();
    QStringList families;
    if (!descriptor.face.empty()) {
        const QString face = fromUtf8(descriptor.face);
        families << face;
        if (const QString latin = latinFaceName(face); !latin.isEmpty()) {
            families << latin;
        }
    }
    // Where the face is missing, a face that has the character set's letters.
    if (const auto system = writingSystemOf(descriptor.charSet)) {
        for (const QString& family : QFontDatabase::families(*system)) {
            if (!families.contains(family)) {
                families << family;
                break;
            }
        }
    }
    if (!families.isEmpty()) {
        font.setFamilies(families);
    }
    if (descriptor.height != 0) {
        font.setPixelSize(std::abs(descriptor.height));
    }
    if (descriptor.weight > 0) {
        font.setWeight(static_cast<QFont::Weight>(std::clamp(descriptor.weight, 1, 1000)));
    }
    font.setItalic(descriptor.italic);
    font.setUnderline(descriptor.underline);
    font.setStrikeOut(descriptor.strikeOut);
    return font;
}

QPixmap chipIcon()
{
    const std::span<const std::byte> xpm = chipIconXpm();
    QPixmap picture;
    picture.loadFromData(reinterpret_cast<const uchar*>(xpm.data()), static_cast<uint>(xpm.size()), "XPM");
    return picture;
}

QtRuntime::QtRuntime(std::string dataHome) : dataHome_(std::move(dataHome))
{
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
    controls_.clear();
    window_.reset();
    description_ = {};
    dispatch_ = std::move(dispatch);

    const std::optional<std::size_t> main = windowIndex(description);
    if (!main) {
        return;
    }
    description_ = description;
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
    if (control.oneLineFont) {
        setOneLineText(control, fromUtf8(descriptor.text));
    }
}

QObject* QtRuntime::makeLabel(const ControlDescriptor& descriptor, std::optional<QFont>& oneLineFont)
{
    const ControlStyle& style = descriptor.style;
    QLabel* label =
        style.decorationCode != 0 ? makeChild<DecoratedLabel>(window_.get(), style) : makeChild<QLabel>(window_.get());
    label->setTextFormat(Qt::PlainText);
    if (style.font) {
        label->setFont(fontFor(*style.font));
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(style.textColour));
    if (style.background) {
        palette.setColor(QPalette::Window, toQColor(*style.background));
        label->setAutoFillBackground(true);
    }
    label->setPalette(palette);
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
    if (dispatch_ && binding.handler != HandlerId::none) {
        dispatch_(binding);
    }
}

void QtRuntime::setOneLineText(const Control& target, const QString& text)
{
    auto* widget = static_cast<QWidget*>(target.object.data());
    if (target.oneLineFont) {
        widget->setFont(squeezedToFit(*target.oneLineFont, text, textRoom(*widget)));
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(text);
    }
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
            setOneLineText(entry, currentText(widget));
        } else {
            widget.setFont(font);
        }
        return;
    }
}

void QtRuntime::runMessageLoop()
{
    if (!window_ || !window_->isVisible()) {
        return;
    }
    // Closing the last window ends exec().
    QApplication::exec();
}

void QtRuntime::setControlProperty(std::string_view name, int property, std::string_view text)
{
    const std::optional<std::size_t> target = textTarget(description_, name, property);
    if (!target || controls_[*target].object.isNull()) {
        return;
    }
    const Control& control = controls_[*target];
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
    if (auto* timer = qobject_cast<QTimer*>(controls_[*target].object.data())) {
        // Restarts the countdown; the cycle sets the same interval each tick.
        timer->setInterval(value);
    }
}

DateTime QtRuntime::currentDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

std::string QtRuntime::runtimeFolder()
{
    std::string folder = dataHome_.empty() ? environmentDataHome() : dataHome_;
    folder += "/tarvolin/";
    // A folder that cannot be made shows later, when the write fails.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

bool QtRuntime::writeBytesToFile(const std::string& path, std::span<const std::byte> bytes)
{
    PosixFileSystem files;
    return replaceFile(files, path, bytes);
}

} // namespace tarvolin
