// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which characters the window draws in which font, the rule both programs
// check their fonts by: a control with a font of its own (the clock) draws
// its texts in that font, the others in the platform's default for their
// kind. Where a platform's fonts cannot draw one of a group's characters,
// that group is drawn with the face the program carries.

#include "runtime/window_types.h"
#include "ui/shown_texts.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

struct FontNeed {
    ControlKind kind = ControlKind::label;
    std::optional<FontDescriptor> font; // none: the platform's default font
    std::u32string characters;          // each once, in the order first shown; no blanks
};

// The texts of controls the description holds, grouped by the font they are
// drawn in; texts of controls it lacks are left out.
std::vector<FontNeed> fontNeeds(std::span<const ControlDescriptor> description, std::span<const ShownText> texts);

// The group `control`'s texts are drawn in, or null.
const FontNeed* needOf(std::span<const FontNeed> needs, const ControlDescriptor& control);

// The code points of a UTF-8 text; a byte that starts no valid sequence
// stands for U+FFFD.
std::u32string codePoints(std::string_view utf8);

} // namespace tarvolin
