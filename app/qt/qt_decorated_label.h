// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clock's label on Qt: a frame graded through its three decoration
// colours around a pale wash of the same colours, so the text stays readable.

#include "runtime/window_types.h"

#include <QLabel>

#include <array>

class QPaintEvent;
class QWidget;

namespace tarvolin {

class DecoratedLabel final : public QLabel {
public:
    DecoratedLabel(QWidget* parent, const ControlStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<Rgb, 6> colours_;
    std::array<Rgb, 3> wash_;
};

} // namespace tarvolin
