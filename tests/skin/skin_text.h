// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a skin description back as a skin file: the tests print descriptions
// with it and the fuzzer checks that parsing what it writes gives the same.

#include "app/skin_file.h"

#include <cstdio>
#include <string>

namespace tarvolin::test {

// Turns colours, fills and whole descriptions into the text of a skin file. formatSkin writes the
// header and then one line for each key that is set, using fillText and colourText for the values.
// Unset keys leave no line, which keeps them apart from keys set to zero.
inline std::string colourText(Rgb c)
{
    // Exactly a #, six hex digits and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

inline std::string fillText(const SkinFill& fill)
{
    switch (fill.kind) {
    case FillKind::solid:
        // The second colour of a solid fill is not written, so it does not survive a round trip.
        return colourText(fill.first);
    case FillKind::vertical:
        return "vertical " + colourText(fill.first) + " " + colourText(fill.second);
    case FillKind::horizontal:
        return "horizontal " + colourText(fill.first) + " " + colourText(fill.second);
    }
    // Reached only by a kind outside the enumerators.
    return "?";
}

inline std::string formatSkin(const SkinDescription& skin)
{
    std::string text = "TARVOLIN-SKIN 1\n";
    const auto line = [&text](const char* key, const std::string& value) {
        text += key;
        text += " = ";
        text += value;
        text += '\n';
    };
    if (skin.windowBackground)
        line("window.background", fillText(*skin.windowBackground));
    if (skin.labelText)
        line("label.text", colourText(*skin.labelText));
    if (skin.buttonFace)
        line("button.face", fillText(*skin.buttonFace));
    if (skin.buttonHover)
        line("button.hover", fillText(*skin.buttonHover));
    if (skin.buttonPressed)
        line("button.pressed", fillText(*skin.buttonPressed));
    if (skin.buttonBorder)
        line("button.border", colourText(*skin.buttonBorder));
    if (skin.buttonText)
        line("button.text", colourText(*skin.buttonText));
    // Asks whether a radius is set, not whether it is nonzero: 0 is written as "button.radius =
    // 0".
    if (skin.buttonRadius)
        line("button.radius", std::to_string(*skin.buttonRadius));
    if (skin.editBackground)
        line("edit.background", colourText(*skin.editBackground));
    if (skin.editText)
        line("edit.text", colourText(*skin.editText));
    if (skin.editBorder)
        line("edit.border", colourText(*skin.editBorder));
    if (skin.fontSizeDelta)
        line("font.size", std::to_string(*skin.fontSizeDelta));
    return text;
}

} // namespace tarvolin::test
