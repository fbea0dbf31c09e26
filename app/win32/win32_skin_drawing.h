// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Win32 skin's pixel drawing: pictures set pixel by pixel in a DIB
// section, the window's background as a pattern brush, and the button face
// with smooth round corners.

#include "app/skin_look.h"
#include "platform/win32/gdi.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvolin {

COLORREF toColorRef(Rgb c);
// A system colour (COLOR_BTNFACE and the like) as the skin's colour type.
Rgb systemColour(int index);

// A 32-bit top-down DIB section in a memory DC of its own: pixels set one by
// one, GDI drawing on top.
class Canvas {
public:
    Canvas(int width, int height);

    [[nodiscard]] bool ready() const { return bits_ != nullptr; }
    [[nodiscard]] HDC dc() const { return dc_.get(); }

    void set(int x, int y, Rgb c);

    // Pixels and GDI drawing take turns: GDI finishes before pixels are set.
    static void flush() { GdiFlush(); }

    // A brush of the picture; the canvas is done with after that.
    win32::UniqueBrush patternBrush();

private:
    int width_;
    win32::MemoryDc dc_;
    win32::UniqueBitmap bitmap_;
    std::optional<win32::SelectedObject> selected_; // goes first: the bitmap leaves the DC before both die
    std::uint32_t* bits_ = nullptr;
};

// The colour at a pixel, counted from the picture's top left.
using ColourAt = std::function<Rgb(int x, int y)>;

// A picture of `width` by `height` whose pixels `colourAt` gives, as a brush.
win32::UniqueBrush pictureBrush(int width, int height, const ColourAt& colourAt);

// A button of the skin's own drawing over all of `canvas`: border, face and,
// with the focus, a brighter rim between them, with smooth round corners over
// the background that `backgroundAt` gives.
void paintButtonFace(Canvas& canvas, const ButtonLook& look, SIZE size, ButtonState state, bool focused,
                     const ColourAt& backgroundAt);

} // namespace tarvolin
