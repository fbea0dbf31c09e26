// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fonts of the Qt window: the face a descriptor asks for, with fallbacks
// for the Chinese faces a Linux desktop lacks, and a one-line text squeezed
// into the box it was laid out for.

#include "runtime/window_types.h"

#include <QFont>
#include <QString>

class QWidget;

namespace tarvolin {

// The font a descriptor asks for, with fallbacks that carry its character set.
QFont fontFor(const FontDescriptor& descriptor);

// Space a one-line text has in a control: a button keeps its bevel clear.
int textRoom(const QWidget& widget);

// `base`, condensed and then made smaller as far as it takes for `text` to
// fit `room` pixels, never below smallestFontPixels.
QFont squeezedToFit(const QFont& base, const QString& text, int room);

} // namespace tarvolin
