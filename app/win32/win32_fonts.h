// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The face tarvolin.exe carries for systems whose fonts cannot draw the
// window's texts, and the test of whether a font can: a font is used as it is
// wherever the way a control draws with it (DrawTextW, with the system's font
// linking and fallbacks) gives each character a glyph of its own.

#include "platform/win32/gdi.h"

#include <windows.h>

#include <string_view>

namespace tarvolin {

// The carried face (a font resource of this module), added for this process
// alone while the object lives. Not loaded where the module has none.
class CarriedFace {
public:
    CarriedFace();
    ~CarriedFace();
    CarriedFace(const CarriedFace&) = delete;
    CarriedFace& operator=(const CarriedFace&) = delete;

    [[nodiscard]] bool loaded() const { return handle_ != nullptr; }
    // `font` in the carried face: its height, weight and style kept.
    [[nodiscard]] win32::UniqueFont like(HFONT font) const;

private:
    HANDLE handle_ = nullptr;
};

// Whether DrawTextW with `font` draws every one of `characters` otherwise
// than it draws a character that no font has, which is the missing glyph
// (a box, or nothing).
bool drawsEveryCharacter(HFONT font, std::u32string_view characters);

} // namespace tarvolin
