// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the look tests of both programs show the window with, and what the
// window must look like then: the test skin and its colours, broken skins
// beside the clean skin each must look like, the font cases, and the checks
// on a picture of the whole client area that both suites make alike. Each
// suite adds what only its toolkit can show.

#include "tests/skin/picture.h"
#include "tests/support/named_case.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {

// Every part in a colour of its own, far from any platform colour.
inline constexpr std::string_view testSkin = "TARVOLIN-SKIN 1\n"
                                             "window.background = #102030\n"
                                             "label.text = #F0E000\n"
                                             "button.face = #00A000\n"
                                             "button.hover = #00C0C0\n"
                                             "button.pressed = #A00000\n"
                                             "button.border = #FF00FF\n"
                                             "button.text = #FFFFFF\n"
                                             "button.radius = 0\n"
                                             "edit.background = #300030\n"
                                             "edit.text = #00FFFF\n"
                                             "edit.border = #FF8000\n";

// The colours it gives each part.
struct ButtonColours {
    Rgb face, hover, pressed, border, caption;
};
struct EditColours {
    Rgb background, text, border;
};
inline constexpr Rgb testBackground{0x10, 0x20, 0x30};
inline constexpr Rgb testLabel{0xF0, 0xE0, 0x00};
inline constexpr ButtonColours testButton{.face = {0x00, 0xA0, 0x00},
                                          .hover = {0x00, 0xC0, 0xC0},
                                          .pressed = {0xA0, 0x00, 0x00},
                                          .border = {0xFF, 0x00, 0xFF},
                                          .caption = {0xFF, 0xFF, 0xFF}};
inline constexpr EditColours testEditBox{
    .background = {0x30, 0x00, 0x30}, .text = {0x00, 0xFF, 0xFF}, .border = {0xFF, 0x80, 0x00}};

// The shipped skin: night blue at the top of the window, and its edit boxes'
// well, set near the end of the file.
inline constexpr Rgb nightBlue{0x14, 0x1B, 0x4D};
inline constexpr Rgb shippedEditWell{0x0C, 0x12, 0x30};
// The clock's text under any skin.
inline constexpr Rgb clockBlue{0, 0, 255};

// The first row's controls, and others further down.
inline constexpr std::string_view firstButton = "按钮22";
inline constexpr std::string_view otherButton = "按钮26";
inline constexpr std::string_view firstEdit = "编辑框22";
inline constexpr std::string_view otherEdit = "编辑框26";
inline constexpr std::string_view firstCaption = "标签69";
inline constexpr std::string_view firstReadout = "标签68";
// Labels the test skin's label colour shows in: captions and the note.
inline constexpr std::array<std::string_view, 3> skinnedLabels{firstCaption, "标签46", noteLabelName};
// The left margin halfway between the first two rows: no control there.
inline constexpr Spot betweenRows{4, 44};

// Only the label colour: what a second skin of just that leaves.
inline constexpr std::string_view labelsOnlySkin = "TARVOLIN-SKIN 1\nlabel.text = #F0E000\n";

// Gradients across the window and down the buttons, with round corners.
inline constexpr std::string_view gradientSkin = "TARVOLIN-SKIN 1\n"
                                                 "window.background = horizontal #000080 #800000\n"
                                                 "button.face = vertical #00FF00 #0000FF\n"
                                                 "button.radius = 6\n";

// A skin that is broken somehow, beside the clean skin it must look like.
struct BrokenSkin {
    const char* name;
    std::optional<std::string> bytes; // none: the file cannot even be written
    std::string looksLike;            // empty: the plain look
    bool held = false;                // the file is held open, shared with nobody
};
void PrintTo(const BrokenSkin& skin, std::ostream* out);
// Those that both programs meet alike.
const std::vector<BrokenSkin>& brokenSkins();

// The skin's font size delta: the default fonts grow or shrink by it.
struct FontCase {
    const char* name;
    int delta;
};
void PrintTo(const FontCase& c, std::ostream* out);
const std::vector<FontCase>& fontCases();

// Channel by channel within `tolerance`, saying which colours they are.
testing::AssertionResult closeTo(Rgb actual, Rgb expected, int tolerance = 2);
// The clock's wash between its frame and its text, a row across it.
testing::AssertionResult paleRow(const Picture& picture, const Box& clock);

// The window with the test skin: background, labels, button and edit box.
void expectTestSkinLook(const Picture& picture);
// The window with the gradient skin. The toolkits smooth a button's
// gradient and its round corners each its own way: `faceTolerance`.
void expectGradientLook(const Picture& picture, int faceTolerance);
// The window with the shipped skin, once the clock shows the time.
void expectShippedLook(const Picture& picture, int faceTolerance);

} // namespace tarvolin::test
