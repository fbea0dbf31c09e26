// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt/qt_skin.h"

#include "app/qt/qt_colour.h"
#include "app/qt/qt_decorated_label.h"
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
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace tarvolin {
namespace {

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

QString faceFill(const std::optional<SkinFill>& face)
{
    return face ? cssFill(*face) : QStringLiteral("palette(button)");
}

QString buttonSheet(const ButtonLook& button)
{
    QStringList rest;
    if (button.text) {
        rest << QStringLiteral("color: ") + cssColour(*button.text);
    }
    if (!button.paintsFace) {
        return rule("QPushButton", rest);
    }
    rest << QStringLiteral("background: ") + faceFill(button.face(ButtonState::rest));
    rest << QStringLiteral("border: 1px solid ") +
                (button.border ? cssColour(*button.border) : QStringLiteral("palette(mid)"));
    rest << QStringLiteral("border-radius: %1px").arg(button.radius);
    // One pixel each side besides the border: the room the runtime fits captions into.
    rest << QStringLiteral("padding: 0px 1px");
    return rule("QPushButton", rest) +
           rule("QPushButton:hover", {QStringLiteral("background: ") + faceFill(button.face(ButtonState::hover))}) +
           rule("QPushButton:pressed", {QStringLiteral("background: ") + faceFill(button.face(ButtonState::pressed))});
}

QString editSheet(const EditLook& edit)
{
    QStringList rest;
    if (edit.text) {
        rest << QStringLiteral("color: ") + cssColour(*edit.text);
    }
    if (edit.text && edit.background) {
        // Selected text in reverse: readable with any two colours that are
        // readable together. The caret takes the text colour.
        rest << QStringLiteral("selection-background-color: ") + cssColour(*edit.text);
        rest << QStringLiteral("selection-color: ") + cssColour(*edit.background);
    }
    // A style sheet background takes the platform's frame away: a box with
    // the skin's background gets a plain frame even without a border colour.
    if (!edit.background && !edit.border) {
        return rule("QLineEdit", rest);
    }
    rest << QStringLiteral("background: ") +
                (edit.background ? cssColour(*edit.background) : QStringLiteral("palette(base)"));
    rest << QStringLiteral("border: 1px solid ") +
                (edit.border ? cssColour(*edit.border) : QStringLiteral("palette(mid)"));
    rest << QStringLiteral("border-radius: 2px");
    rest << QStringLiteral("padding: 0px 2px");
    QString sheet = rule("QLineEdit", rest);
    if (edit.focusBorder) {
        sheet += rule("QLineEdit:focus", {QStringLiteral("border-color: ") + cssColour(*edit.focusBorder)});
    }
    return sheet;
}

// Paints the window's client area before anything else on it: the controls
// are drawn over it and the labels, which fill nothing, let it show through.
// The fill is drawn once into a picture at the device pixel ratio, and again
// only when the window's size, its scale or the fill changes; a repaint of a
// label copies the part under it.
class WindowBackground final : public QObject {
public:
    explicit WindowBackground(QObject* parent) : QObject(parent) {}

    void setFill(std::optional<SkinFill> fill)
    {
        fill_ = fill;
        picture_ = QPixmap();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && fill_ && watched == parent()) {
            auto* window = static_cast<QWidget*>(watched);
            const QPixmap& picture = pictureFor(*window);
            const qreal ratio = picture.devicePixelRatio();
            QPainter painter(window);
            // Only the parts asked for: the raster engine shares a copy out
            // among Qt's pooled threads by the size of the picture drawn.
            for (const QRect& part : static_cast<QPaintEvent*>(event)->region()) {
                painter.drawPixmap(part, picture, QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
            }
        }
        return false;
    }

private:
    const QPixmap& pictureFor(const QWidget& window)
    {
        const qreal ratio = window.devicePixelRatioF();
        if (!picture_.isNull() && picture_.deviceIndependentSize() == QSizeF(window.size()) &&
            picture_.devicePixelRatio() == ratio) {
            return picture_;
        }
        picture_ = QPixmap(window.size() * ratio);
        picture_.setDevicePixelRatio(ratio);
        QPainter painter(&picture_);
        painter.fillRect(window.rect(), brush(QRectF(window.rect())));
        return picture_;
    }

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
    QPixmap picture_;
};

// The platform's font for the control, in the size the skin gives it.
QFont defaultFontFor(const QWidget& widget, const SkinLook& look)
{
    QFont font = QApplication::font(&widget);
    if (const std::optional<int> pixels = look.fontPixels(QFontInfo(font).pixelSize())) {
        font.setPixelSize(*pixels);
    }
    return font;
}

} // namespace

QtSkin::QtSkin(QtRuntime& runtime) : runtime_(runtime) {}

QtSkin::~QtSkin() = default;

void QtSkin::applySkinFile(const std::string& path)
{
    // Whatever lies at the path is the skin, even when it is not the one the
    // program carries; what is not a skin changes nothing.
    if (const std::optional<SkinDescription> skin = loadSkinFile(path)) {
        apply(lookOf(*skin));
    }
}

void QtSkin::apply(const SkinLook& look)
{
    QWidget* window = runtime_.window();
    if (window == nullptr) {
        return;
    }
    paintBackground(*window, look.windowBackground);
    const QString buttons = buttonSheet(look.button);
    const QString edits = editSheet(look.edit);
    runtime_.forEachDrawnControl([&](const ControlDescriptor& descriptor, QWidget& widget) {
        switch (descriptor.kind) {
        case ControlKind::label: {
            QPalette palette = widget.palette();
            palette.setColor(QPalette::WindowText, toQColor(labelTextColour(look, descriptor.style)));
            widget.setPalette(palette);
            // A label that keeps a picture of the background under it draws it again.
            if (auto* decorated = dynamic_cast<DecoratedLabel*>(&widget)) {
                decorated->backgroundChanged();
            }
            break;
        }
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
        if (takesSkinFont(descriptor.style)) {
            runtime_.setBaseFont(widget, defaultFontFor(widget, look));
        }
    });
    window->update();
}

void QtSkin::paintBackground(QWidget& window, const std::optional<SkinFill>& fill)
{
    auto* painter = static_cast<WindowBackground*>(background_.data());
    if (painter == nullptr || painter->parent() != &window) {
        // The window takes the painter over and deletes it with itself.
        painter = std::make_unique<WindowBackground>(&window).release();
        window.installEventFilter(painter);
        background_ = painter;
    }
    painter->setFill(fill);
}

} // namespace tarvolin
