// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt/qt_decorated_label.h"

#include "app/qt/qt_colour.h"
#include "app/skin_look.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QRegion>

#include <cstddef>

namespace tarvolin {

DecoratedLabel::DecoratedLabel(QWidget* parent, const ControlStyle& style)
    : QLabel(parent), colours_(style.decorationColours), wash_(decorationWash(style))
{
    // The cached picture covers every pixel, the window's own background
    // included: nothing needs painting under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DecoratedLabel::backgroundChanged()
{
    decoration_ = QPixmap();
    update();
}

const QPixmap& DecoratedLabel::decoration()
{
    const qreal ratio = devicePixelRatioF();
    if (!decoration_.isNull() && decoration_.deviceIndependentSize() == QSizeF(size()) &&
        decoration_.devicePixelRatio() == ratio) {
        return decoration_;
    }
    decoration_ = QPixmap(size() * ratio);
    decoration_.setDevicePixelRatio(ratio);
    // The window's background as the window draws it here, then the frame
    // and the wash over it, as they were once drawn straight onto the window.
    if (QWidget* window = parentWidget()) {
        window->render(&decoration_, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    }
    QPainter painter(&decoration_);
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
    return decoration_;
}

void DecoratedLabel::paintEvent(QPaintEvent* event)
{
    {
        const QPixmap& picture = decoration();
        QPainter painter(this);
        painter.setClipRegion(event->region());
        painter.drawPixmap(0, 0, picture);
    }
    // The text over it, as any label draws it.
    QLabel::paintEvent(event);
}

} // namespace tarvolin
