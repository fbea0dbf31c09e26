// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win32/win32_skin_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tarvolin {
namespace {

// How much of the pixel at x, y a rounded rectangle covers, 0 to 1, so
// that round corners come out smooth.
double coverage(int x, int y, double left, double top, double right, double bottom, double radius)
{
    if (right <= left || bottom <= top) {
        return 0.0;
    }
    // Callers pass radius - 1 and radius - 2, which go negative for square or barely rounded
    // corners; those become 0, and too large a radius stops at half the shorter side.
    radius = std::clamp(radius, 0.0, std::min(right - left, bottom - top) / 2);
    // qx and qy measure from the pixel's centre to the lines through the corner circles' centres.
    // Both are positive only in a corner's square, where the arc decides.
    const double qx = std::abs(x + 0.5 - (left + right) / 2) - ((right - left) / 2 - radius);
    const double qy = std::abs(y + 0.5 - (top + bottom) / 2) - ((bottom - top) / 2 - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    // This is a signed distance to the edge, negative inside. In a 10 by 10 box of radius 4, pixel
    // (1, 0) has qx 2.5 and qy 3.5, so the distance is about 0.30 and the coverage 0.20.
    const double distance = outside + std::min(std::max(qx, qy), 0.0) - radius;
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

} // namespace

COLORREF toColorRef(Rgb c)
{
    return RGB(c.r, c.g, c.b);
}

Rgb systemColour(int index)
{
    const COLORREF c = GetSysColor(index);
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

Canvas::Canvas(int width, int height) : width_(width), dc_(nullptr)
{
    const BITMAPINFO info = win32::topDownBitmapInfo(width, height);
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // bits_ is set only when bitmap, DC and size are all good, so ready() stays false after any
    // failure and set() must not be called then.
    if (bitmap_ && dc_.get() != nullptr && width > 0 && height > 0) {
        bits_ = static_cast<std::uint32_t*>(bits);
        selected_.emplace(dc_.get(), bitmap_.get());
    }
}

void Canvas::set(int x, int y, Rgb c)
{
    // Each pixel is 0x00RRGGBB, red and blue the other way round from a COLORREF. The position
    // isn't checked, so x and y must lie within the picture.
    bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
        (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b;
}

win32::UniqueBrush Canvas::patternBrush()
{
    GdiFlush();
    // The bitmap leaves the DC before the brush is made from it, so later drawing through dc() no
    // longer reaches the picture.
    selected_.reset();
    return win32::UniqueBrush(bitmap_ ? CreatePatternBrush(bitmap_.get()) : nullptr);
}

win32::UniqueBrush pictureBrush(int width, int height, const ColourAt& colourAt)
{
    Canvas canvas(width, height);
    if (!canvas.ready()) {
        return {};
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            canvas.set(x, y, colourAt(x, y));
        }
    }
    return canvas.patternBrush();
}

void paintButtonFace(Canvas& canvas, const ButtonLook& look, SIZE size, ButtonState state, bool focused,
                     const ColourAt& backgroundAt)
{
    const SkinFill plainFace{FillKind::solid, systemColour(COLOR_BTNFACE), systemColour(COLOR_BTNFACE)};
    const SkinFill face = look.face(state).value_or(plainFace);
    const Rgb border = look.border.value_or(systemColour(COLOR_BTNSHADOW));
    const Rgb rim = focusRim(border);
    const double radius = look.radius;
    const int width = size.cx;
    const int height = size.cy;
    const double w = width;
    const double h = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double outer = coverage(x, y, 0, 0, w, h, radius);
            // Radius and rectangle shrink together, which keeps the border one pixel wide around
            // the corners. A button two pixels wide or less has no inner area and shows only its
            // border.
            const double inner = coverage(x, y, 1, 1, w - 1, h - 1, radius - 1);
            // Layer on layer, each over what lies below by its coverage.
            const Rgb fill = fillAt(face, x, y, width, height);
            Rgb c = backgroundAt(x, y);
            c = mix(c, border, outer);
            if (focused) {
                // With the focus, the rim takes the whole inner area and the face then covers all
                // but its outermost pixel.
                c = mix(c, rim, inner);
                c = mix(c, fill, coverage(x, y, 2, 2, w - 2, h - 2, radius - 2));
            } else {
                c = mix(c, fill, inner);
            }
            canvas.set(x, y, c);
        }
    }
}

} // namespace tarvolin
