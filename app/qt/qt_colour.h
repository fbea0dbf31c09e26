// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skin's colour type as Qt's.

#include "runtime/window_types.h"

#include <QColor>

namespace tarvolin {

inline QColor toQColor(Rgb colour)
{
    return {colour.r, colour.g, colour.b};
}

} // namespace tarvolin
