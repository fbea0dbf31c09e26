// SPDX-License-Identifier: GPL-3.0-or-later
// The texts the window shows, the characters each font of it draws, and the
// UTF-8 they are written in.

#include "app/font_needs.h"
#include "memory/cheat_table.h"
#include "ui/shown_texts.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

// The bytes may be malformed on purpose, which is why the case is printed by its name and not by
// its content.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string expected;
};

void PrintTo(const Utf8Case& c, std::ostream* out)
{
    *out << c.name;
}

class CodePoints : public testing::TestWithParam<Utf8Case> {};

TEST_P(CodePoints, DecodeAsUtf8SaysAndMarkWhatIsNot)
{
    EXPECT_EQ(codePoints(GetParam().bytes), GetParam().expected);
}

// Each byte that is not part of a valid sequence gives one U+FFFD. E5 8C lacks its third byte and
// gives two; C0 AF would be "/" (0x2F) written in two bytes and gives two; ED A0 80 would be the
// surrogate U+D800 and gives three. After a bad byte decoding goes on, so the "z" in the last case
// survives.
INSTANTIATE_TEST_SUITE_P(Texts, CodePoints,
                         testing::Values(Utf8Case{"Ascii", "-1 boss", U"-1 boss"},
                                         Utf8Case{"Chinese", "北京时间：", U"北京时间："},
                                         Utf8Case{"FourBytes", "\xF0\x9F\x98\x80!", U"\U0001F600!"},
                                         Utf8Case{"CutShort", "\xE5\x8C", U"\uFFFD\uFFFD"},
                                         Utf8Case{"Overlong", "\xC0\xAF", U"\uFFFD\uFFFD"},
                                         Utf8Case{"Surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
                                         Utf8Case{"LoneContinuation", "a\x80z", U"a\uFFFDz"}),
                         [](const testing::TestParamInfo<Utf8Case>& param) { return std::string(param.param.name); });

// Control and text must match in the same entry; a text shown by another control does not count.
bool shows(std::string_view control, std::string_view text)
{
    const std::vector<ShownText> texts = shownTexts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const ShownText& t) { return t.control == control && t.text == text; });
}

TEST(ShownTexts, HoldEveryLabelsAndButtonsTextsAndEveryCaptionALockGives)
{
    for (const ControlDescriptor& d : windowDescription()) {
        // Controls of other kinds, and labels or buttons that start without a text, are not
        // required to appear.
        if ((d.kind == ControlKind::label || d.kind == ControlKind::button) && !d.text.empty()) {
            EXPECT_TRUE(shows(d.name, d.text)) << d.name;
        }
    }
    // These texts come up while the program runs: a button changes between its off caption and the
    // locked one, and a readout shows -1 when its value cannot be read.
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_TRUE(shows(entry.button, entry.offCaption)) << entry.button;
        EXPECT_TRUE(shows(entry.button, lockedCaption)) << entry.button;
        EXPECT_TRUE(shows(entry.readoutLabel, "-1")) << entry.readoutLabel;
    }
    // The title is drawn by the window manager, not in a font of the window's.
    EXPECT_FALSE(shows("", windowTitle));
}

TEST(FontNeeds, TheClocksFontDrawsItsPrefixItsDateWordsAndEveryDigit)
{
    const std::vector<ShownText> texts = shownTexts();
    const std::vector<FontNeed> needs = fontNeeds(windowDescription(), texts);
    const ControlDescriptor* clock = findControl(clockLabelName);
    // The pointer is dereferenced next, so a missing clock must end the test here.
    ASSERT_NE(clock, nullptr);
    const FontNeed* need = needOf(needs, *clock);
    ASSERT_NE(need, nullptr);
    ASSERT_TRUE(need->font);
    EXPECT_EQ(need->font->face, "宋体");
    for (const char32_t c : U"北京时间：年月日:0123456789") {
        // A range for over a string literal also visits its closing NUL, which is not a character
        // to draw.
        if (c != 0) {
            // The cast prints the code point as a number, since a char32_t cannot be written to a
            // narrow stream in C++20.
            EXPECT_NE(need->characters.find(c), std::u32string::npos) << static_cast<std::uint32_t>(c);
        }
    }
    EXPECT_EQ(need->characters.find(U' '), std::u32string::npos) << "a blank needs no glyph";
}

TEST(FontNeeds, LabelsAndButtonsInTheDefaultFontAreGroupsOfTheirOwnEachCharacterOnce)
{
    const std::vector<ShownText> texts = shownTexts();
    const std::vector<FontNeed> needs = fontNeeds(windowDescription(), texts);
    ASSERT_EQ(needs.size(), 3u); // the clock, the other labels, the buttons
    const ControlDescriptor* button = findControl(cheatTable[0].button);
    const ControlDescriptor* readout = findControl(cheatTable[0].readoutLabel);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(readout, nullptr);
    const FontNeed* buttons = needOf(needs, *button);
    const FontNeed* labels = needOf(needs, *readout);
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(labels, nullptr);
    // An empty font stands for the default one. Both groups have it, so the kind of control must
    // be what keeps them apart.
    EXPECT_FALSE(buttons->font);
    EXPECT_FALSE(labels->font);
    EXPECT_NE(buttons->characters.find(U'消'), std::u32string::npos); // 取消锁定
    // The character occurs in the caption of a locked button; finding it here would mean that
    // button texts leak into the labels' group.
    EXPECT_EQ(labels->characters.find(U'消'), std::u32string::npos);
    EXPECT_NE(labels->characters.find(U'-'), std::u32string::npos);
    for (const FontNeed& need : needs) {
        // Sorting a copy brings equal characters side by side, so adjacent_find reaching the end
        // proves that none occurs twice.
        std::u32string sorted = need.characters;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
}

TEST(FontNeeds, TextsOfControlsTheDescriptionLacksAreLeftOut)
{
    // The first control name is unknown and the second is in the description. One group must
    // result: the unknown control adds none, and neither do the described controls that have no
    // text in this list.
    const std::vector<ShownText> texts{{"nobody", "人"}, {"标签69", "人"}};
    const std::vector<FontNeed> needs = fontNeeds(windowDescription(), texts);
    ASSERT_EQ(needs.size(), 1u);
    EXPECT_EQ(needs[0].characters, U"人");
}

} // namespace
} // namespace tarvolin
