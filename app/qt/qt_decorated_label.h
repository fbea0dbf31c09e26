// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clock's label on Qt: a frame graded through its three decoration
// colours around a pale wash of the same colours, so the text stays readable.

#include "runtime/window_types.h"

#include <QLabel>
#include <QPixmap>

#include <array>

class QPaintEvent;
class QWidget;

namespace tarvolin {

class DecoratedLabel final : public QLabel {
public:
    DecoratedLabel(QWidget* parent, const ControlStyle& style);

    // The window's background under the label changed: the cached picture
    // that holds it is drawn again at the next paint.
    void backgroundChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& decoration();

    std::array<Rgb, 6> colours_;
    std::array<Rgb, 3> wash_;
    // What lies under the text: the window's background here with the frame
    // and the wash over it, at the device pixel ratio. The text changes every
    // second, this only with the size, the scale or the background.
    QPixmap decoration_;
};

} // namespace tarvolin
