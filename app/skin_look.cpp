// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/skin_look.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarvolin {
namespace {

// Resolves a parsed skin description into the look the painters render, and works out the colours
// they need while drawing. lookOf settles the fallbacks between skin fields once; what the skin
// leaves unset stays empty or zero. Every function here depends on its arguments alone, so calls
// need no order. Gradients, the focus rim and the wash all blend through mix, whose channels are
// rounded and clamped to 0 to 255 here, so an overshoot saturates instead of wrapping.
std::uint8_t channel(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

int lightness(Rgb c)
{
    // Halfway between the strongest and the weakest channel, rounded down: {255, 0, 0} gives 127.
    return (std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b})) / 2;
}

ButtonLook buttonLookOf(const SkinDescription& skin)
{
    ButtonLook look;
    // Any of these asks for a button of the skin's own drawing; a caption
    // colour alone does not.
    look.paintsFace =
        skin.buttonFace || skin.buttonHover || skin.buttonPressed || skin.buttonBorder || skin.buttonRadius;
    look.rest = skin.buttonFace;
    // Hover and pressed each fall back to the resting face, not to each other: a skin with only a
    // hover face leaves rest and pressed empty.
    look.hover = skin.buttonHover ? skin.buttonHover : skin.buttonFace;
    look.pressed = skin.buttonPressed ? skin.buttonPressed : skin.buttonFace;
    look.border = skin.buttonBorder;
    look.radius = skin.buttonRadius.value_or(0);
    look.text = skin.buttonText;
    return look;
}

EditLook editLookOf(const SkinDescription& skin)
{
    EditLook look;
    look.background = skin.editBackground;
    look.text = skin.editText;
    look.border = skin.editBorder;
    if (skin.editBorder) {
        look.focusBorder = focusRim(*skin.editBorder);
    }
    return look;
}

} // namespace

const std::optional<SkinFill>& ButtonLook::face(ButtonState state) const
{
    switch (state) {
    case ButtonState::rest:
        break;
    case ButtonState::hover:
        return hover;
    case ButtonState::pressed:
        return pressed;
    }
    return rest;
}

std::optional<int> SkinLook::fontPixels(int platformPixels) const
{
    if (!changesFonts()) {
        return std::nullopt;
    }
    // The floor applies after the delta: 9 pixels with a delta of -4 gives 6, not 5.
    return std::max(platformPixels + fontSizeDelta, smallestFontPixels);
}

SkinLook lookOf(const SkinDescription& skin)
{
    SkinLook look;
    look.windowBackground = skin.windowBackground;
    look.labelText = skin.labelText;
    look.button = buttonLookOf(skin);
    look.edit = editLookOf(skin);
    look.fontSizeDelta = skin.fontSizeDelta.value_or(0);
    return look;
}

Rgb labelTextColour(const SkinLook& look, const ControlStyle& style)
{
    // A decoration's colours belong together: the skin leaves them alone.
    if (style.decorationCode != 0) {
        return style.textColour;
    }
    return look.labelText.value_or(style.textColour);
}

bool takesSkinFont(const ControlStyle& style)
{
    return !style.font.has_value();
}

Rgb mix(Rgb a, Rgb b, double t)
{
    // The difference is taken as int, so it may be negative: from 200 to 100 at 0.25 gives 175.
    const auto one = [t](std::uint8_t x, std::uint8_t y) { return channel(x + (y - x) * t); };
    return {one(a.r, b.r), one(a.g, b.g), one(a.b, b.b)};
}

Rgb fillAt(const SkinFill& fill, int x, int y, int width, int height)
{
    switch (fill.kind) {
    case FillKind::solid:
        break;
    case FillKind::vertical:
        // Dividing by height - 1 lets the last row reach `second` exactly; a single row would
        // divide by zero, so it takes `first`.
        return height > 1 ? mix(fill.first, fill.second, static_cast<double>(y) / (height - 1)) : fill.first;
    case FillKind::horizontal:
        return width > 1 ? mix(fill.first, fill.second, static_cast<double>(x) / (width - 1)) : fill.first;
    }
    return fill.first;
}

Rgb focusRim(Rgb border)
{
    // White darkens to 171 per channel, black lightens to 102.
    return lightness(border) > 200 ? mix(border, Rgb{0, 0, 0}, 0.33) : mix(border, Rgb{255, 255, 255}, 0.4);
}

Rgb pale(Rgb colour)
{
    // Keeps 3/20 of each channel's distance from white, so results run from 217 to 255.
    const auto one = [](std::uint8_t v) { return static_cast<std::uint8_t>(255 - (255 - v) * 3 / 20); };
    return {one(colour.r), one(colour.g), one(colour.b)};
}

std::array<Rgb, 3> decorationWash(const ControlStyle& style)
{
    const auto& colours = style.decorationColours;
    return {pale(colours[0]), pale(colours[1]), pale(colours[2])};
}

Rgb washAt(const std::array<Rgb, 3>& wash, int x, int width)
{
    // 0 at the left edge, 1 in the middle, 2 at the right edge.
    const double at = width > 1 ? 2.0 * std::clamp(x, 0, width - 1) / (width - 1) : 0.0;
    // Capped at 1 so that stop + 1 stays inside the array: at the right edge, `at` is 2 and the
    // blend from wash[1] runs fully to wash[2].
    const auto stop = static_cast<std::size_t>(std::min(at, 1.0));
    return mix(wash[stop], wash[stop + 1], at - static_cast<double>(stop));
}

} // namespace tarvolin
