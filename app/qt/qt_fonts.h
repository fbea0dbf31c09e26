// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fonts of the Qt window: the face a descriptor asks for, with fallbacks
// for the Chinese faces a Linux desktop lacks, the face the program carries
// where the system has none for a text, and a one-line text squeezed into the
// box it was laid out for.

#include "runtime/window_types.h"
#include "ui/shown_texts.h"

#include <QFont>
#include <QString>

#include <span>

class QWidget;

namespace tarvolin {

// The font a descriptor asks for, with fallbacks that carry its character set,
// and the carried face last once it is in use.
QFont fontFor(const FontDescriptor& descriptor);

// Where the system's fonts cannot draw a character of `texts` in the font its
// control uses, registers the carried face and puts it last in the families
// of the labels', buttons' and edit boxes' fonts and of fontFor's, so Qt
// draws with it only what the fonts before it lack. Where they can, nothing
// changes. Call once a QApplication exists, before the window is built;
// returns whether the carried face is in use.
bool carryFaceWhereMissing(std::span<const ControlDescriptor> description, std::span<const ShownText> texts);

// The carried face's family while it is in use, else empty.
QString carriedFamily();

// Space a one-line text has in a control: a button keeps its bevel clear.
int textRoom(const QWidget& widget);

// `base`, condensed and then made smaller as far as it takes for `text` to
// fit `room` pixels, never below smallestFontPixels.
QFont squeezedToFit(const QFont& base, const QString& text, int room);

} // namespace tarvolin
