// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt/qt_decorated_label.h"

#include "app/qt/qt_colour.h"
#include "app/skin_look.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QRectF>

#include <cstddef>

namespace tarvolin {

DecoratedLabel::DecoratedLabel(QWidget* parent, const ControlStyle& style)
    : QLabel(parent), colours_(style.decorationColours), wash_(decorationWash(style))
{
}

void DecoratedLabel::paintEvent(QPaintEvent* event)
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
    // The text over it, as any label draws it.
    QLabel::paintEvent(event);
}

} // namespace tarvolin
