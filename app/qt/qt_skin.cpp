#include "app/qt/qt_skin.h"

#include "app/qt/qt_runtime.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontInfo>
#include <QLinearGradient>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace tarvolin {
namespace {

QColor toQColor(Rgb colour)
{
    return {colour.r, colour.g, colour.b};
}

QString cssColour(Rgb colour)
{
    return toQColor(colour).name(QColor::HexRgb);
}

// A fill in style sheet terms; gradients span the whole control.
QString cssFill(const SkinFill& fill)
{
    switch (fill.kind) {
    case FillKind::solid:
        break;
    case FillKind::vertical:
        return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
            .arg(cssColour(fill.first), cssColour(fill.second));
    case FillKind::horizontal:
        return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2)")
            .arg(cssColour(fill.first), cssColour(fill.second));
    }
    return cssColour(fill.first);
}

QString rule(const char* selector, const QStringList& declarations)
{
    if (declarations.isEmpty()) {
        return {};
    }
    return QString::fromLatin1(selector) + QStringLiteral(" { ") + declarations.join(QStringLiteral("; ")) +
           QStringLiteral("; }\n");
}

QString buttonSheet(const SkinDescription& skin)
{
    QStringList rest;
    if (skin.buttonText) {
        rest << QStringLiteral("color: ") + cssColour(*skin.buttonText);
    }
    // Any of these means the skin draws the whole button, not the platform.
    const bool drawn =
        skin.buttonFace || skin.buttonHover || skin.buttonPressed || skin.buttonBorder || skin.buttonRadius;
    if (!drawn) {
        return rule("QPushButton", rest);
    }
    const QString face = skin.buttonFace ? cssFill(*skin.buttonFace) : QStringLiteral("palette(button)");
    rest << QStringLiteral("background: ") + face;
    rest << QStringLiteral("border: 1px solid ") +
                (skin.buttonBorder ? cssColour(*skin.buttonBorder) : QStringLiteral("palette(mid)"));
    rest << QStringLiteral("border-radius: %1px").arg(skin.buttonRadius.value_or(0));
    // One pixel each side besides the border: the room the runtime fits captions into.
    rest << QStringLiteral("padding: 0px 1px");
    const QString hover = skin.buttonHover ? cssFill(*skin.buttonHover) : face;
    const QString pressed = skin.buttonPressed ? cssFill(*skin.buttonPressed) : face;
    return rule("QPushButton", rest) + rule("QPushButton:hover", {QStringLiteral("background: ") + hover}) +
           rule("QPushButton:pressed", {QStringLiteral("background: ") + pressed});
}

QString editSheet(const SkinDescription& skin)
{
    QStringList rest;
    if (skin.editText) {
        rest << QStringLiteral("color: ") + cssColour(*skin.editText);
    }
    if (skin.editText && skin.editBackground) {
        // Selected text in reverse: readable with any two colours that are
        // readable together. The caret takes the text colour.
        rest << QStringLiteral("selection-background-color: ") + cssColour(*skin.editText);
        rest << QStringLiteral("selection-color: ") + cssColour(*skin.editBackground);
    }
    if (!skin.editBackground && !skin.editBorder) {
        return rule("QLineEdit", rest);
    }
    rest << QStringLiteral("background: ") +
                (skin.editBackground ? cssColour(*skin.editBackground) : QStringLiteral("palette(base)"));
    rest << QStringLiteral("border: 1px solid ") +
                (skin.editBorder ? cssColour(*skin.editBorder) : QStringLiteral("palette(mid)"));
    rest << QStringLiteral("border-radius: 2px");
    rest << QStringLiteral("padding: 0px 2px");
    QString sheet = rule("QLineEdit", rest);
    if (skin.editBorder) {
        // The box being typed into stands out by a brighter rim.
        const QColor rim = toQColor(*skin.editBorder);
        const QColor lit = rim.lightness() > 200 ? rim.darker(150) : rim.lighter(150);
        sheet += rule("QLineEdit:focus", {QStringLiteral("border-color: ") + lit.name(QColor::HexRgb)});
    }
    return sheet;
}

// Paints the window's client area before anything else on it: the controls
// are drawn over it and the labels, which fill nothing, let it show through.
class WindowBackground final : public QObject {
public:
    explicit WindowBackground(QObject* parent) : QObject(parent) {}

    void setFill(std::optional<SkinFill> fill) { fill_ = fill; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && fill_ && watched == parent()) {
            auto* window = static_cast<QWidget*>(watched);
            QPainter painter(window);
            painter.setClipRegion(static_cast<QPaintEvent*>(event)->region());
            painter.fillRect(window->rect(), brush(QRectF(window->rect())));
        }
        return false;
    }

private:
    [[nodiscard]] QBrush brush(const QRectF& area) const
    {
        if (fill_->kind == FillKind::solid) {
            return toQColor(fill_->first);
        }
        const QPointF end = fill_->kind == FillKind::vertical ? area.bottomLeft() : area.topRight();
        QLinearGradient gradient(area.topLeft(), end);
        gradient.setColorAt(0.0, toQColor(fill_->first));
        gradient.setColorAt(1.0, toQColor(fill_->second));
        return gradient;
    }

    std::optional<SkinFill> fill_;
};

// The platform's font for the control, `delta` pixels taller.
QFont defaultFontFor(const QWidget& widget, int delta)
{
    QFont font = QApplication::font(&widget);
    if (delta != 0) {
        constexpr int smallestPixels = 6;
        font.setPixelSize(std::max(QFontInfo(font).pixelSize() + delta, smallestPixels));
    }
    return font;
}

} // namespace

QtSkin::QtSkin(QtRuntime& runtime) : runtime_(runtime) {}

QtSkin::~QtSkin() = default;

void QtSkin::applySkinFile(const std::string& path)
{
    // Whatever lies at the path is the skin, even when it is not the one the
    // program carries; what is not a skin changes nothing. Only a regular file
    // is read: a FIFO there would hold the window until a writer came.
    std::error_code error;
    const std::u8string utf8(path.begin(), path.end());
    if (!std::filesystem::is_regular_file(std::filesystem::path(utf8), error)) {
        return;
    }
    if (const std::optional<SkinDescription> skin = loadSkinFile(path)) {
        apply(*skin);
    }
}

void QtSkin::apply(const SkinDescription& skin)
{
    QWidget* window = runtime_.window();
    if (window == nullptr) {
        return;
    }

    auto* painter = static_cast<WindowBackground*>(background_.data());
    if (painter == nullptr || painter->parent() != window) {
        // The window takes the painter over and deletes it with itself.
        painter = std::make_unique<WindowBackground>(window).release();
        window->installEventFilter(painter);
        background_ = painter;
    }
    painter->setFill(skin.windowBackground);

    const QString buttons = buttonSheet(skin);
    const QString edits = editSheet(skin);
    const int delta = skin.fontSizeDelta.value_or(0);
    runtime_.forEachDrawnControl([&](ControlKind kind, const ControlStyle& style, QWidget& widget) {
        switch (kind) {
        case ControlKind::label:
            // A decorated label keeps its own colours: they belong to its decoration.
            if (style.decorationCode == 0) {
                QPalette palette = widget.palette();
                palette.setColor(QPalette::WindowText, toQColor(skin.labelText.value_or(style.textColour)));
                widget.setPalette(palette);
            }
            break;
        case ControlKind::button:
            widget.setStyleSheet(buttons);
            break;
        case ControlKind::editBox:
            widget.setStyleSheet(edits);
            break;
        case ControlKind::window:
        case ControlKind::timer:
            return;
        }
        // A control with a font of its own, the clock, keeps it.
        if (!style.font) {
            runtime_.setBaseFont(widget, defaultFontFor(widget, delta));
        }
    });
    window->update();
}

} // namespace tarvolin
