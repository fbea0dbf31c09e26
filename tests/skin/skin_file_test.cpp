// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/embedded_skin.h"
#include "app/skin_file.h"
#include "tests/skin/skin_text.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// Failures show the description as skin text instead of raw bytes.
void PrintTo(const SkinDescription& skin, std::ostream* out)
{
    *out << '\n' << test::formatSkin(skin);
}

namespace {

using test::bytesOf;

// The header line a skin must open with. Tests of single lines put it in front, so that whatever
// goes wrong comes from the line and not from the header.
constexpr std::string_view head = "TARVOLIN-SKIN 1\n";
constexpr Rgb white{255, 255, 255};
constexpr Rgb marker{0x10, 0x20, 0x30}; // set by a good line after a bad one

// A solid fill carries its colour at both ends. Descriptions are compared field by field, so the
// second colour has to match what the parser gives, and expectLegibleOn reads both ends whatever
// the kind.
SkinFill solid(Rgb c)
{
    return {FillKind::solid, c, c};
}

// An expected nullopt means the whole file is refused. An empty SkinDescription is something else:
// the file is a skin, but none of its lines set a field.
struct Case {
    std::string name;
    std::string text;
    std::optional<SkinDescription> expected;
};

// Sets every field once and mixes the accepted spellings: upper and lower case hex, decimal
// triples, and gradients that combine the two. It must stay in step with the description below,
// since the parsing and loading tests compare them.
const std::string fullText = std::string(head) + "window.background = vertical #141B4D #3A1D63\n"
                                                 "label.text = 234,238,255\n"
                                                 "button.face = horizontal #4b5ad6 44,48,150\n"
                                                 "button.hover = #5563E6\n"
                                                 "button.pressed = vertical #232774 #3A40A8\n"
                                                 "button.border = #A8B2FF\n"
                                                 "button.text = 255,255,255\n"
                                                 "button.radius = 6\n"
                                                 "edit.background = #0C1230\n"
                                                 "edit.text = #F4F6FF\n"
                                                 "edit.border = 108,120,216\n"
                                                 "font.size = -1\n";

// What fullText must parse to. It also serves the round trip through formatSkin, so a field left
// out here would go untested there.
const SkinDescription full{
    .windowBackground = SkinFill{FillKind::vertical, {0x14, 0x1B, 0x4D}, {0x3A, 0x1D, 0x63}},
    .labelText = Rgb{234, 238, 255},
    .buttonFace = SkinFill{FillKind::horizontal, {0x4B, 0x5A, 0xD6}, {44, 48, 150}},
    .buttonHover = solid({0x55, 0x63, 0xE6}),
    .buttonPressed = SkinFill{FillKind::vertical, {0x23, 0x27, 0x74}, {0x3A, 0x40, 0xA8}},
    .buttonBorder = Rgb{0xA8, 0xB2, 0xFF},
    .buttonText = white,
    .buttonRadius = 6,
    .editBackground = Rgb{0x0C, 0x12, 0x30},
    .editText = Rgb{0xF4, 0xF6, 0xFF},
    .editBorder = Rgb{108, 120, 216},
    .fontSizeDelta = -1,
};

// The first group must be refused as a whole, the second accepted with whatever good lines it has.
// HugeVersion is 2^64 + 1, which would wrap round to the valid version 1 in an unchecked 64-bit
// number. NulBytes needs the s suffix, because a plain literal turned into a string would end at
// its first NUL. A lone carriage return ends no line, so there the rest of the text belongs to the
// first value and spoils it.
std::vector<Case> fileCases()
{
    using namespace std::string_literals;
    const std::string bom = "\xEF\xBB\xBF";
    // A good line behind the bad headers, so that the header alone can be the reason for refusal.
    const std::string label = "label.text = #FFFFFF\n";
    return {
        // Not a skin of ours, or not one this reader knows: plain look.
        {"Empty", "", std::nullopt},
        {"OnlyByteOrderMark", bom, std::nullopt},
        {"TruncatedMagic", "TARVOLIN-SK", std::nullopt},
        {"LowerCaseMagic", "tarvolin-skin 1\n" + label, std::nullopt},
        {"LongerMagicWord", "TARVOLIN-SKINS 1\n" + label, std::nullopt},
        {"NoBlankBeforeVersion", "TARVOLIN-SKIN1\n" + label, std::nullopt},
        {"NoVersion", "TARVOLIN-SKIN\n" + label, std::nullopt},
        {"VersionTwo", "TARVOLIN-SKIN 2\n" + label, std::nullopt},
        {"VersionZero", "TARVOLIN-SKIN 0\n" + label, std::nullopt},
        {"DottedVersion", "TARVOLIN-SKIN 1.0\n" + label, std::nullopt},
        {"HugeVersion", "TARVOLIN-SKIN 18446744073709551617\n" + label, std::nullopt},
        {"WordAfterVersion", "TARVOLIN-SKIN 1 beta\n" + label, std::nullopt},
        {"MagicOnSecondLine", "\n"s + std::string(head) + label, std::nullopt},
        {"KeyBeforeMagic", label + std::string(head), std::nullopt},
        {"TwoByteOrderMarks", bom + bom + std::string(head), std::nullopt},

        // A skin, with what is good in it.
        {"MagicOnly", "TARVOLIN-SKIN 1", SkinDescription{}},
        {"ByteOrderMarkCrLfAndTabs", bom + "TARVOLIN-SKIN\t1 \r\n\tlabel.text\t=\t#FFFFFF \r\n",
         SkinDescription{.labelText = white}},
        {"EveryKey", fullText, full},
        {"TabsBetweenWords", std::string(head) + "window.background = horizontal\t#000000\t\t#FFFFFF\n",
         SkinDescription{.windowBackground = SkinFill{FillKind::horizontal, {0, 0, 0}, white}}},
        {"NoBlanksAndLowerCaseHex", std::string(head) + "edit.text=#102030\nlabel.text=#ffffff",
         SkinDescription{.labelText = white, .editText = marker}},
        {"CommentsAndBlankLines",
         std::string(head) + "# label.text = #FFFFFF\n  ; button.text = #FFFFFF\n\n \t \r\nedit.text = #102030\n",
         SkinDescription{.editText = marker}},
        {"MalformedLines", std::string(head) + "label.text #FFFFFF\n= #FFFFFF\nlabel.text\n=\nedit.text = #102030\n",
         SkinDescription{.editText = marker}},
        {"SecondEqualsSign", std::string(head) + "label.text = = #FFFFFF\nedit.text = #102030\n",
         SkinDescription{.editText = marker}},
        {"UnknownKeys",
         std::string(head) + "window.picture = sky.bmp\nLabel.Text = #FFFFFF\nlabel.text.extra = #FFFFFF\n"
                             "button.text = #FFFFFF\n",
         SkinDescription{.buttonText = white}},
        {"DuplicateKeyLastGoodWins", std::string(head) + "label.text = #010101\nlabel.text = #020202\n",
         SkinDescription{.labelText = Rgb{2, 2, 2}}},
        {"DuplicateKeyBadLaterKeepsEarlier", std::string(head) + "label.text = #010101\nlabel.text = #0G0G0G\n",
         SkinDescription{.labelText = Rgb{1, 1, 1}}},
        {"NulBytes", std::string(head) + "label.text = #FF\0FFFF\nbutton\0.text = #FFFFFF\nedit.text = #102030"s,
         SkinDescription{.editText = marker}},
        {"TruncatedLastLine", std::string(head) + label + "edit.text = #10", SkinDescription{.labelText = white}},
        {"LoneCarriageReturnIsNoLineEnd", std::string(head) + "label.text = #FFFFFF\rbutton.text = #FFFFFF\n",
         SkinDescription{}},
        {"LowestBounds", std::string(head) + "button.radius = 0\nfont.size = -4\n",
         SkinDescription{.buttonRadius = 0, .fontSizeDelta = -4}},
        {"HighestBounds", std::string(head) + "button.radius = +12\nfont.size = +4\n",
         SkinDescription{.buttonRadius = 12, .fontSizeDelta = 4}},
        {"HighBytesInComment", std::string(head) + "# 午夜紫 \xFF\xFE\nedit.text = #102030\n",
         SkinDescription{.editText = marker}},
    };
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class SkinFileCase : public testing::TestWithParam<Case> {};

TEST_P(SkinFileCase, ParsesToTheExpectedDescription)
{
    // Both sides are optionals, so a refused file and an accepted but empty skin do not compare
    // equal.
    EXPECT_EQ(parseSkin(bytesOf(GetParam().text)), GetParam().expected);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Skin, SkinFileCase, testing::ValuesIn(fileCases()),
                         [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

// One key with a value that must not be accepted for it. The key itself is known, so a refusal is
// down to the value.
struct WrongValue {
    std::string key;
    std::string value;
};

// Each bad line is followed by a good one: the bad field stays empty and the
// rest of the file still counts.
const std::vector<WrongValue> wrongValues = {
    {"label.text", "300,0,0"},
    {"label.text", "256,0,0"},
    {"label.text", "#GGHHII"},
    {"label.text", "#FFF"},
    {"label.text", "#FFFFFFF"},
    {"label.text", "FFFFFF"},
    {"label.text", "#12345G"},
    {"label.text", "1,2"},
    {"label.text", "1,2,3,4"},
    {"label.text", "1,2,3,"},
    {"label.text", ",1,2"},
    {"label.text", "1,,3"},
    {"label.text", "-1,0,0"},
    {"label.text", "+1,0,0"},
    {"label.text", "1, 2, 3"},
    {"label.text", "0x1,0,0"},
    {"label.text", ""},
    {"label.text", "#FFFFFF #000000"},
    {"label.text", "vertical #000000 #FFFFFF"},
    {"label.text", "1000,2,3"},
    {"window.background", "diagonal #000000 #FFFFFF"},
    {"window.background", "vertical #000000"},
    {"window.background", "vertical #000000 #FFFFFF #FFFFFF"},
    {"window.background", "vertical"},
    {"window.background", "Vertical #000000 #FFFFFF"},
    {"window.background", "#000000 #FFFFFF"},
    {"window.background", "vertical #000000 300,0,0"},
    {"button.face", "horizontal #GG0000 #000000"},
    {"button.face", "a b c d e f"},
    {"button.radius", "13"},
    {"button.radius", "-1"},
    {"button.radius", "4px"},
    {"button.radius", ""},
    {"button.radius", "1.5"},
    {"button.radius", "+"},
    {"button.radius", "99999999999"},
    {"button.radius", "6 6"},
    {"font.size", "5"},
    {"font.size", "-5"},
    {"font.size", "abc"},
    {"font.size", "--1"},
    {"font.size", "+-1"},
};

void PrintTo(const WrongValue& w, std::ostream* out)
{
    *out << w.key << " = " << w.value;
}

class SkinWrongValue : public testing::TestWithParam<WrongValue> {};

TEST_P(SkinWrongValue, IsIgnoredAndTheRestStillCounts)
{
    // The case's line stands between the header and a good line. With label.text and 1,2 the
    // middle line reads "label.text = 1,2".
    const std::string text = std::string(head) + GetParam().key + " = " + GetParam().value + "\nedit.text = #102030\n";
    // The whole description is compared: the bad line may set no field at all, and editText shows
    // that reading went on after it.
    EXPECT_EQ(parseSkin(bytesOf(text)), SkinDescription{.editText = marker}) << text;
}

// Test names: the key without its dot and the case's number, "labeltext_0".
INSTANTIATE_TEST_SUITE_P(Skin, SkinWrongValue, testing::ValuesIn(wrongValues),
                         [](const testing::TestParamInfo<WrongValue>& param) {
                             // Keys repeat in the table, so the index is what keeps the names
                             // apart.
                             std::string name = param.param.key + "_" + std::to_string(param.index);
                             std::erase(name, '.');
                             return name;
                         });

// A skin of exactly `size` bytes: the magic, one label line, then comment padding.
std::string skinOfSize(std::size_t size)
{
    // These two lines take 37 bytes, so that is the shortest text this can give; a smaller size
    // still yields 37.
    std::string text = std::string(head) + "label.text = #FFFFFF\n";
    while (text.size() < size) {
        // Each pass adds at most 80 bytes, its line end included, and never more than are missing.
        // For a size of 200 the 163 missing bytes come as 80, 80 and 3; a single missing byte
        // becomes a bare line end.
        text += std::string(std::min<std::size_t>(size - text.size(), 80) - 1, '#') + "\n";
    }
    return text;
}

TEST(Skin, LargestAcceptedFileIsOneMebibyte)
{
    const std::string largest = skinOfSize(maxSkinFileSize);
    // Checked first, since the limit is tested to the byte and a text of another length would
    // prove nothing.
    ASSERT_EQ(largest.size(), maxSkinFileSize);
    EXPECT_EQ(parseSkin(bytesOf(largest)), SkinDescription{.labelText = white});

    // A blank line is allowed in a skin, so only the one extra byte can cause the refusal.
    const std::string tooLarge = largest + "\n";
    EXPECT_EQ(parseSkin(bytesOf(tooLarge)), std::nullopt);
}

// The two extremes, every field set and none set, must both survive being written as text and read
// again.
TEST(Skin, WrittenDescriptionParsesBackTheSame)
{
    EXPECT_EQ(parseSkin(bytesOf(test::formatSkin(full))), full);
    EXPECT_EQ(parseSkin(bytesOf(test::formatSkin(SkinDescription{}))), SkinDescription{});
}

// WCAG relative luminance and contrast ratio; 4.5 is the bar for normal text.
double luminance(Rgb c)
{
    // Undoes the sRGB curve for one channel: a straight line near black, a power above it. 0 gives
    // 0 and 255 gives 1.
    const auto channel = [](std::uint8_t v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast(Rgb a, Rgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter and the ratio
    // is at least 1. Black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Measures the text against both end colours of the fill; for a solid fill these are the same
// colour.
void expectLegibleOn(Rgb text, const SkinFill& fill, const char* what)
{
    EXPECT_GE(contrast(text, fill.first), 4.5) << what << " at " << test::colourText(fill.first);
    EXPECT_GE(contrast(text, fill.second), 4.5) << what << " at " << test::colourText(fill.second);
}

TEST(ShippedSkin, SetsEveryField)
{
    const auto skin = parseSkin(embeddedSkin());
    // Stops the test here if the skin was refused, because the lines below reach into the
    // optional.
    ASSERT_TRUE(skin.has_value());
    EXPECT_TRUE(skin->windowBackground);
    EXPECT_TRUE(skin->labelText);
    EXPECT_TRUE(skin->buttonFace);
    EXPECT_TRUE(skin->buttonHover);
    EXPECT_TRUE(skin->buttonPressed);
    EXPECT_TRUE(skin->buttonBorder);
    EXPECT_TRUE(skin->buttonText);
    // Asks whether the field is present, not for its value: a radius or font size delta of 0
    // counts as set.
    EXPECT_TRUE(skin->buttonRadius);
    EXPECT_TRUE(skin->editBackground);
    EXPECT_TRUE(skin->editText);
    EXPECT_TRUE(skin->editBorder);
    EXPECT_TRUE(skin->fontSizeDelta);
}

TEST(ShippedSkin, KeepsEveryTextLegibleAndTheButtonStatesDistinct)
{
    const auto skin = parseSkin(embeddedSkin());
    // Every field dereferenced below has to be listed here, since reading an empty optional is
    // undefined.
    ASSERT_TRUE(skin && skin->windowBackground && skin->labelText && skin->buttonText && skin->buttonFace &&
                skin->buttonHover && skin->buttonPressed && skin->editText && skin->editBackground);
    expectLegibleOn(*skin->labelText, *skin->windowBackground, "label text");
    expectLegibleOn(*skin->buttonText, *skin->buttonFace, "button text at rest");
    expectLegibleOn(*skin->buttonText, *skin->buttonHover, "button text under the mouse");
    expectLegibleOn(*skin->buttonText, *skin->buttonPressed, "button text held down");
    EXPECT_GE(contrast(*skin->editText, *skin->editBackground), 4.5);
    // Whole fills are compared, so a difference in kind or in either colour is enough to tell two
    // states apart.
    EXPECT_NE(*skin->buttonHover, *skin->buttonFace);
    EXPECT_NE(*skin->buttonPressed, *skin->buttonFace);
    EXPECT_NE(*skin->buttonPressed, *skin->buttonHover);
}

using test::TempDir;

// Writes `bytes` to `name` in the folder and gives the file's path as UTF-8.
std::string writeIn(const TempDir& dir, const std::u8string& name, std::string_view bytes)
{
    // A path built from char8_t text is read as UTF-8 on every platform, which the Chinese file
    // name below relies on.
    const std::filesystem::path file = dir.path() / name;
    // Binary mode keeps Windows from turning line ends into two bytes, which would upset the exact
    // sizes tested below. The unnamed stream closes at the end of this statement, so the file is
    // complete before anyone reads it.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::u8string utf8 = file.u8string();
    // char8_t text does not convert to std::string by itself, so it is copied unit by unit.
    return {utf8.begin(), utf8.end()};
}

TEST(SkinFileReading, GivesEveryByteOfTheFile)
{
    TempDir dir;
    std::string all;
    // 76800 bytes with each byte value 300 times, among them NUL, carriage return and line feed,
    // which a text-mode or string-based read could change or stop at.
    for (int i = 0; i < 256 * 300; ++i) {
        all += static_cast<char>(i % 256);
    }
    const std::string path = writeIn(dir, u8"bytes.bin", all);
    // The cap equals the file's size, so this also shows that a file exactly at the cap is read.
    const auto read = readFileCapped(path, all.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(std::ranges::equal(*read, bytesOf(all)));
}

TEST(SkinFileReading, RefusesAFileLargerThanTheCap)
{
    TempDir dir;
    const std::string path = writeIn(dir, u8"big.bin", std::string(40000, 'x'));
    // One byte under the file's size is refused, while the exact size on the next line is
    // accepted.
    EXPECT_EQ(readFileCapped(path, 39999), std::nullopt);
    EXPECT_EQ(readFileCapped(path, 40000)->size(), 40000u);
    // An empty file is a result with no bytes, even with a cap of 0, and not a failure.
    EXPECT_EQ(readFileCapped(writeIn(dir, u8"empty.bin", ""), 0)->size(), 0u);
}

TEST(SkinFileReading, GivesNothingForAMissingFileOrAFolder)
{
    TempDir dir;
    const std::u8string folder = dir.path().u8string();
    EXPECT_EQ(readFileCapped(std::string(folder.begin(), folder.end()) + "/missing.skn", 100), std::nullopt);
    EXPECT_EQ(loadSkinFile(std::string(folder.begin(), folder.end()) + "/missing.skn"), std::nullopt);
    // On Linux a folder can be opened for reading and only the read itself fails, so a successful
    // open is not enough to go by.
    EXPECT_EQ(readFileCapped(std::string(folder.begin(), folder.end()), 100), std::nullopt);
}

TEST(SkinFileLoading, LoadsASkinFromAPathWithChineseLetters)
{
    TempDir dir;
    // The name holds letters outside ASCII and is handed over as UTF-8, so loading has to treat
    // the path as UTF-8 too.
    const auto path = writeIn(dir, u8"皮肤.skn", fullText);
    EXPECT_EQ(loadSkinFile(path), full);
}

TEST(SkinFileLoading, GivesNothingForAnOversizedFile)
{
    TempDir dir;
    // Apart from its length this is a good skin, so the size alone makes loading give nothing; the
    // next line loads the same kind of text one byte shorter.
    EXPECT_EQ(loadSkinFile(writeIn(dir, u8"1.skn", skinOfSize(maxSkinFileSize + 1))), std::nullopt);
    EXPECT_EQ(loadSkinFile(writeIn(dir, u8"2.skn", skinOfSize(maxSkinFileSize))), SkinDescription{.labelText = white});
}

} // namespace
} // namespace tarvolin
