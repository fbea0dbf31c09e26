// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Resource identifiers shared by the resource script and the code; plain
// defines, so the resource compiler reads this file too.

#define TARVOLIN_ICON 1
// The carried face, a TrueType font (RCDATA).
#define TARVOLIN_CARRIED_FACE 2
