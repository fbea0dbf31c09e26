// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window's pixels as a test sees them, whichever toolkit drew them, and the
// questions the look tests ask of them. Portable: the Qt suite turns a grab
// into one, the Win32 suite a device context's bits.

#include "runtime/window_types.h"

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace tarvolin::test {

struct Spot {
    int x = 0;
    int y = 0;
};

// A rectangle of pixels; right and bottom lie just outside it.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] int height() const { return bottom - top; }
    [[nodiscard]] int area() const { return width() * height(); }
    [[nodiscard]] Box inset(int by) const { return {left + by, top + by, right - by, bottom - by}; }
    [[nodiscard]] Spot topLeft() const { return {left, top}; }
    [[nodiscard]] Spot bottomRight() const { return {right - 1, bottom - 1}; }
    // The middle of its left edge.
    [[nodiscard]] Spot leftEdge() const { return {left, (top + bottom) / 2}; }
    [[nodiscard]] Spot centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
    // A button's face above its caption, and below it.
    [[nodiscard]] Spot faceTop() const { return {(left + right) / 2, top + 2}; }
    [[nodiscard]] Spot faceBottom() const { return {(left + right) / 2, bottom - 3}; }
};

// Where the window description puts a control in the client area; an empty
// box for a name it does not have.
Box placeOf(std::string_view control);

// Top row first, each pixel 0x00RRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // Throws std::out_of_range outside the picture.
    [[nodiscard]] Rgb at(int x, int y) const;
    [[nodiscard]] Rgb at(Spot spot) const { return at(spot.x, spot.y); }
    [[nodiscard]] Spot bottomRight() const { return {width - 1, height - 1}; }
    friend bool operator==(const Picture&, const Picture&) = default;
};

// Only the size: a picture's pixels are too many to print.
void PrintTo(const Picture& picture, std::ostream* out);

std::uint32_t packed(Rgb colour);

// The largest difference in any one channel.
int distance(Rgb a, Rgb b);
// As in HSL, 0 to 255.
int lightness(Rgb colour);
// `t` of the way from `from` to `to`, rounded.
Rgb between(Rgb from, Rgb to, double t);

// How many pixels of `area` lie within `tolerance` of `colour`.
int pixelsLike(const Picture& picture, const Box& area, Rgb colour, int tolerance = 12);
// The colour most of `area` has.
Rgb mostOf(const Picture& picture, const Box& area);

} // namespace tarvolin::test
