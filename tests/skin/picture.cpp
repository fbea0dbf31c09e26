// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/skin/picture.h"

#include "ui/window_description.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tarvolin::test {

// Finds where a control should lie and answers colour questions about a picture. Every pixel is
// read through Picture::at, which checks its bounds, so an area reaching outside the picture
// throws instead of being cut off. The area functions walk a Box row by row, leaving out its right
// and bottom edges.
Box placeOf(std::string_view control)
{
    const ControlDescriptor* d = findControl(control);
    if (d == nullptr) {
        return {};
    }
    return {d->left, d->top, d->left + d->width, d->top + d->height};
}

Rgb Picture::at(int x, int y) const
{
    // Without this check an x equal to the width would read the first pixel of the next row.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        throw std::out_of_range("pixel " + std::to_string(x) + "," + std::to_string(y) + " is outside the picture");
    }
    const std::uint32_t p =
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    // Each cast keeps the low eight bits: 0x102030 gives 0x10, 0x20 and 0x30.
    return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
}

void PrintTo(const Picture& picture, std::ostream* out)
{
    *out << picture.width << "x" << picture.height << " picture";
}

std::uint32_t packed(Rgb colour)
{
    return (static_cast<std::uint32_t>(colour.r) << 16) | (static_cast<std::uint32_t>(colour.g) << 8) | colour.b;
}

// The channels widen to int before subtraction, so differences may be negative.
int distance(Rgb a, Rgb b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

int lightness(Rgb colour)
{
    return (std::max({colour.r, colour.g, colour.b}) + std::min({colour.r, colour.g, colour.b})) / 2;
}

Rgb between(Rgb from, Rgb to, double t)
{
    // Adding a half before the cast cuts off the fraction rounds to nearest: halfway from 0 to 255
    // gives 128. Keep t within 0 and 1, or the result may not fit a byte.
    const auto mix = [t](int a, int b) { return static_cast<std::uint8_t>(a + (b - a) * t + 0.5); };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

int pixelsLike(const Picture& picture, const Box& area, Rgb colour, int tolerance)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            count += distance(picture.at(x, y), colour) <= tolerance ? 1 : 0;
        }
    }
    return count;
}

Rgb mostOf(const Picture& picture, const Box& area)
{
    std::map<std::uint32_t, int> counts;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            ++counts[packed(picture.at(x, y))];
        }
    }
    // On a tie the first maximum wins, which in this ordered map is the smallest packed value.
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // An empty area has no colours to count.
    if (best == counts.end()) {
        return {};
    }
    return {static_cast<std::uint8_t>(best->first >> 16), static_cast<std::uint8_t>(best->first >> 8),
            static_cast<std::uint8_t>(best->first)};
}

} // namespace tarvolin::test
