// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every text the window's controls can show, control by control: what the
// description gives them, every caption a button takes, the clock as the
// refresh cycle writes it and each character a readout's number can hold.
// The glyphs the programs carry are cut from a font for exactly these.

#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

struct ShownText {
    std::string_view control; // a control's name in the window description
    std::string text;         // UTF-8
};

std::vector<ShownText> shownTexts();

} // namespace tarvolin
