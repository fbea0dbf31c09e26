// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a skin makes of the window, worked out once for both programs: which
// parts the skin paints and in which colours, the font sizes, the focus rim and
// the pale wash. The Qt and Win32 painters only render a SkinLook.

#include "app/skin_file.h"
#include "runtime/window_types.h"

#include <array>
#include <optional>

namespace tarvolin {

// No text of the window is drawn smaller than this, in pixels of character
// height: not for a skin's smaller font, not to fit a text into its box.
inline constexpr int smallestFontPixels = 6;

enum class ButtonState { rest, hover, pressed };

struct ButtonLook {
    // The skin paints the whole button, face, border and corners; otherwise
    // the platform's button shows, with at most the caption's colour.
    bool paintsFace = false;
    std::optional<SkinFill> rest;    // none: the platform's face colour
    std::optional<SkinFill> hover;   // none: the platform's face colour
    std::optional<SkinFill> pressed; // none: the platform's face colour
    std::optional<Rgb> border;       // none: the platform's outline colour
    int radius = 0;                  // corner radius in pixels
    std::optional<Rgb> text;         // none: the platform's caption colour

    [[nodiscard]] const std::optional<SkinFill>& face(ButtonState state) const;
    friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

struct EditLook {
    std::optional<Rgb> background; // none: the platform's
    std::optional<Rgb> text;       // none: the platform's
    // The skin draws the box's one-pixel frame in this colour; none: the
    // platform's frame stays.
    std::optional<Rgb> border;
    std::optional<Rgb> focusBorder; // the frame of the box being typed into
    friend bool operator==(const EditLook&, const EditLook&) = default;
};

struct SkinLook {
    std::optional<SkinFill> windowBackground; // none: the platform's window colour
    std::optional<Rgb> labelText;             // none: each label's own colour
    ButtonLook button;
    EditLook edit;
    int fontSizeDelta = 0; // pixels added to the default font's character height

    // Whether the skin changes the size of the default font at all.
    [[nodiscard]] bool changesFonts() const { return fontSizeDelta != 0; }
    // The character height a control drawn in the platform's default font of
    // `platformPixels` gets; none when the skin leaves fonts alone.
    [[nodiscard]] std::optional<int> fontPixels(int platformPixels) const;
    friend bool operator==(const SkinLook&, const SkinLook&) = default;
};

// The look of `skin`; an empty skin gives the plain look everywhere.
SkinLook lookOf(const SkinDescription& skin);

// The colour a label's text is drawn in: a decorated label keeps its own,
// every other label takes the skin's label colour where there is one.
Rgb labelTextColour(const SkinLook& look, const ControlStyle& style);

// A control with a font of its own (the clock) keeps it under any skin.
bool takesSkinFont(const ControlStyle& style);

// `t` of the way from `a` to `b`, 0 to 1.
Rgb mix(Rgb a, Rgb b, double t);

// The colour of `fill` at x, y of the `width` by `height` area it spans.
Rgb fillAt(const SkinFill& fill, int x, int y, int width, int height);

// A rim that stands out against `border`: lighter, or darker for a light one.
Rgb focusRim(Rgb border);

// A pale copy of a colour: dark text on it stays readable.
Rgb pale(Rgb colour);

// The wash under a decorated label's text: pale copies of its three
// decoration colours, graded from the left edge through the middle to the right.
std::array<Rgb, 3> decorationWash(const ControlStyle& style);
// The wash's colour at column x of a label `width` pixels wide.
Rgb washAt(const std::array<Rgb, 3>& wash, int x, int width);

} // namespace tarvolin
