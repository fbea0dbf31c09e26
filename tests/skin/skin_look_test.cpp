// SPDX-License-Identifier: GPL-3.0-or-later
// What a skin makes of the window, the rules both painters render: which
// parts the skin paints, the faces of a button's states, the font sizes, the
// focus rim, the pale wash, and reading a skin only from a regular file.

#include "app/embedded_skin.h"
#include "app/skin_look.h"
#include "tests/skin/picture.h"
#include "tests/skin/skin_text.h"
#include "tests/support/bytes.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// Checks how a SkinDescription becomes a SkinLook through lookOf, and which colours, sizes and
// gradients come out of it. Descriptions are built in place with designated initializers, so a key
// that is not named stays unset, and unset is expected to leave the platform's own drawing. The
// last group drives readWholeFile and loadSkin with FakeFile, an in-memory file that counts its
// reads. This printer stands outside the unnamed namespace for GoogleTest to find by
// argument-dependent lookup, so a failed comparison shows a colour as #RRGGBB.
void PrintTo(Rgb c, std::ostream* out)
{
    *out << test::colourText(c);
}

namespace {

constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};
constexpr Rgb red{0xC0, 0x10, 0x10};
constexpr Rgb green{0x10, 0xA0, 0x10};
constexpr Rgb blue{0x10, 0x10, 0xC0};

SkinFill solid(Rgb c)
{
    // Both colours are set alike, so comparing whole fills never depends on a second colour left
    // over.
    return {FillKind::solid, c, c};
}

using test::bytesOf;
using test::copyOf;
using test::distance;
using test::lightness;

const ControlStyle& styleOf(std::string_view name)
{
    const ControlDescriptor* d = findControl(name);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions only work in functions that
    // return void.
    EXPECT_NE(d, nullptr) << name;
    // Static because a reference to it is returned: a wrong name fails the test but gives the
    // caller a style that outlives the call instead of a null dereference.
    static const ControlStyle none{};
    return d != nullptr ? d->style : none;
}

struct FaceCase {
    // Also becomes the end of the test's name, so it must be unique in the suite and hold only
    // letters, digits or underscores.
    const char* name;
    SkinDescription skin;
    bool paintsFace;
};

// Without this GoogleTest would print the raw bytes of the struct.
void PrintTo(const FaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class ButtonFace : public testing::TestWithParam<FaceCase> {};

TEST_P(ButtonFace, TheSkinPaintsTheButtonOnlyWhenItSetsAPartOfItsDrawing)
{
    EXPECT_EQ(lookOf(GetParam().skin).button.paintsFace, GetParam().paintsFace);
}

// The designators must follow the order in which SkinDescription declares its members, or the
// cases do not compile.
INSTANTIATE_TEST_SUITE_P(Keys, ButtonFace,
                         testing::Values(FaceCase{"Nothing", {}, false},
                                         // A caption colour alone keeps the platform's button.
                                         FaceCase{"TextOnly", {.buttonText = white}, false},
                                         FaceCase{"EditsAndLabelsOnly",
                                                  {.labelText = white, .editBackground = red, .editBorder = blue},
                                                  false},
                                         FaceCase{"Face", {.buttonFace = solid(green)}, true},
                                         FaceCase{"HoverOnly", {.buttonHover = solid(green)}, true},
                                         FaceCase{"PressedOnly", {.buttonPressed = solid(green)}, true},
                                         FaceCase{"BorderOnly", {.buttonBorder = red}, true},
                                         // Square corners asked for are corners of the skin's own.
                                         FaceCase{"RadiusZero", {.buttonRadius = 0}, true}),
                         [](const testing::TestParamInfo<FaceCase>& p) { return std::string(p.param.name); });

TEST(ButtonLookTest, HoverAndPressedFallBackToTheFaceAtRestThenToThePlatform)
{
    // A gradient of two different colours, so a fallback that lost the kind or the second colour
    // would show.
    const SkinFill face{FillKind::vertical, green, blue};
    const ButtonLook faceOnly = lookOf({.buttonFace = face}).button;
    EXPECT_EQ(faceOnly.face(ButtonState::rest), face);
    EXPECT_EQ(faceOnly.face(ButtonState::hover), face);
    EXPECT_EQ(faceOnly.face(ButtonState::pressed), face);

    const ButtonLook hoverOnly = lookOf({.buttonHover = solid(red)}).button;
    EXPECT_EQ(hoverOnly.face(ButtonState::rest), std::nullopt);
    EXPECT_EQ(hoverOnly.face(ButtonState::hover), solid(red));
    // Pressed does not borrow from hover: it falls back to the face at rest, and with none set the
    // platform paints it.
    EXPECT_EQ(hoverOnly.face(ButtonState::pressed), std::nullopt);

    const ButtonLook all =
        lookOf({.buttonFace = face, .buttonHover = solid(red), .buttonPressed = solid(black)}).button;
    EXPECT_EQ(all.face(ButtonState::rest), face);
    EXPECT_EQ(all.face(ButtonState::hover), solid(red));
    EXPECT_EQ(all.face(ButtonState::pressed), solid(black));
}

TEST(ButtonLookTest, BorderRadiusAndCaptionComeFromTheSkinOrStayThePlatforms)
{
    const ButtonLook plain = lookOf({}).button;
    EXPECT_EQ(plain.border, std::nullopt);
    // The radius is a plain number, so an unset key and an explicit 0 both read 0 here; paintsFace
    // tells them apart, as the RadiusZero case shows.
    EXPECT_EQ(plain.radius, 0);
    EXPECT_EQ(plain.text, std::nullopt);

    const ButtonLook set = lookOf({.buttonBorder = red, .buttonText = white, .buttonRadius = 7}).button;
    EXPECT_EQ(set.border, red);
    EXPECT_EQ(set.radius, 7);
    EXPECT_EQ(set.text, white);
}

TEST(EditLookTest, OnlyABorderColourFramesTheBoxAndLightsItsRimWhenTyping)
{
    const EditLook background = lookOf({.editBackground = red, .editText = white}).edit;
    EXPECT_EQ(background.background, red);
    EXPECT_EQ(background.text, white);
    EXPECT_EQ(background.border, std::nullopt) << "the platform's frame stays";
    EXPECT_EQ(background.focusBorder, std::nullopt);

    const EditLook framed = lookOf({.editBorder = blue}).edit;
    EXPECT_EQ(framed.border, blue);
    // The rim is worked out from the border colour, so with no border there is nothing to derive
    // it from and it stays empty, as checked above.
    EXPECT_EQ(framed.focusBorder, focusRim(blue));
    EXPECT_EQ(framed.background, std::nullopt);
}

TEST(SkinLookTest, AnEmptySkinIsThePlainLookEverywhere)
{
    EXPECT_EQ(lookOf({}), SkinLook{});
    // An empty result means keep the platform's font, not a size of zero.
    EXPECT_EQ(lookOf({}).fontPixels(11), std::nullopt);
}

TEST(SkinLookTest, TheShippedSkinPaintsTheButtonsAndFramesTheEditBoxes)
{
    const std::optional<SkinDescription> skin = parseSkin(embeddedSkin());
    // Fatal, since the next line dereferences the description.
    ASSERT_TRUE(skin.has_value());
    const SkinLook look = lookOf(*skin);
    EXPECT_TRUE(look.button.paintsFace);
    EXPECT_TRUE(look.edit.border.has_value());
    EXPECT_EQ(look.windowBackground, skin->windowBackground);
    EXPECT_EQ(look.labelText, skin->labelText);
}

struct FontCase {
    const char* name;
    int delta;
    int platform;
    // Empty when the platform's font is to stay as it is.
    std::optional<int> pixels;
};

void PrintTo(const FontCase& c, std::ostream* out)
{
    *out << c.name;
}

class FontSize : public testing::TestWithParam<FontCase> {};

TEST_P(FontSize, TheSkinsDeltaOnThePlatformsFontNeverBelowTheSmallestSize)
{
    // A delta of 0 is passed as a set value, not left unset, and must still leave the font alone.
    const SkinLook look = lookOf({.fontSizeDelta = GetParam().delta});
    EXPECT_EQ(look.fontPixels(GetParam().platform), GetParam().pixels);
}

// The result is the platform's size plus the delta, held at 6 or more: 10 - 4 = 6 passes as it is,
// 9 - 4 = 5 is raised to 6. The floor also holds for a platform font already below it, so 4 - 1 =
// 3 becomes 6 and the font grows despite a negative delta.
INSTANTIATE_TEST_SUITE_P(Deltas, FontSize,
                         testing::Values(FontCase{"NoDeltaKeepsTheFont", 0, 11, std::nullopt},
                                         FontCase{"LargerOnWindows", 4, 11, 15},
                                         FontCase{"SmallerOnWindows", -4, 11, 7}, FontCase{"OnePixelLarger", 1, 13, 14},
                                         FontCase{"SmallerOnQt", -4, 13, 9}, FontCase{"DownToTheSmallest", -4, 10, 6},
                                         FontCase{"HeldAtTheSmallest", -4, 9, 6},
                                         FontCase{"ATinyPlatformFontGrows", -1, 4, 6}),
                         [](const testing::TestParamInfo<FontCase>& p) { return std::string(p.param.name); });

TEST(FontSizeTest, OnlyTheClockKeepsAFontOfItsOwn)
{
    std::vector<std::string_view> own;
    for (const ControlDescriptor& d : windowDescription()) {
        if (!takesSkinFont(d.style)) {
            own.push_back(d.name);
        }
    }
    // Comparing the whole list also fails when a second control starts keeping its own font, not
    // just when the clock stops.
    EXPECT_EQ(own, std::vector<std::string_view>{clockLabelName});
}

TEST(LabelTextTest, LabelsTakeTheSkinsColourButADecoratedLabelKeepsItsOwn)
{
    const ControlStyle& clock = styleOf(clockLabelName);
    const ControlStyle& caption = styleOf("标签69");
    const ControlStyle& note = styleOf(noteLabelName);
    // The clock has to be decorated, or the checks below would not exercise the exception for
    // decorated labels.
    ASSERT_NE(clock.decorationCode, 0);

    const SkinLook skinned = lookOf({.labelText = red});
    EXPECT_EQ(labelTextColour(skinned, caption), red);
    EXPECT_EQ(labelTextColour(skinned, note), red);
    EXPECT_EQ(labelTextColour(skinned, clock), clock.textColour);

    const SkinLook plain = lookOf({});
    EXPECT_EQ(labelTextColour(plain, caption), caption.textColour);
    EXPECT_EQ(labelTextColour(plain, clock), clock.textColour);

    // A copy, because styleOf gives a const reference into the shared description.
    ControlStyle ownColour = caption;
    ownColour.textColour = green;
    EXPECT_EQ(labelTextColour(plain, ownColour), green);
}

TEST(ColourTest, MixGoesFromTheFirstColourToTheSecondAndRounds)
{
    EXPECT_EQ(mix(red, blue, 0.0), red);
    EXPECT_EQ(mix(red, blue, 1.0), blue);
    // The exact middle is 127.5, which rounds up to 128.
    EXPECT_EQ(mix(black, white, 0.5), (Rgb{128, 128, 128}));
    // A quarter of the way: 0 to 100 gives 25, 10 to 0 gives 7.5 and so 8, 200 to 100 gives 175.
    // Channels may rise and fall in the same mix.
    EXPECT_EQ(mix(Rgb{0, 10, 200}, Rgb{100, 0, 100}, 0.25), (Rgb{25, 8, 175}));
}

TEST(ColourTest, FillsRunFromTheFirstColourToTheSecondAcrossTheWholeArea)
{
    // The arguments after the fill are x, y, width and height. The position is taken over the size
    // less one so that the last row reaches the second colour: in a height of 11, row 10 is 10/10
    // and row 5 is 5/10.
    const SkinFill vertical{FillKind::vertical, black, white};
    EXPECT_EQ(fillAt(vertical, 7, 0, 20, 11), black);
    EXPECT_EQ(fillAt(vertical, 7, 10, 20, 11), white);
    EXPECT_EQ(fillAt(vertical, 0, 5, 20, 11), (Rgb{128, 128, 128}));
    EXPECT_EQ(fillAt(vertical, 19, 5, 20, 11), fillAt(vertical, 0, 5, 20, 11)) << "the same along a row";

    const SkinFill horizontal{FillKind::horizontal, red, blue};
    EXPECT_EQ(fillAt(horizontal, 0, 3, 5, 9), red);
    EXPECT_EQ(fillAt(horizontal, 4, 3, 5, 9), blue);
    EXPECT_EQ(fillAt(horizontal, 2, 0, 5, 9), mix(red, blue, 0.5));

    EXPECT_EQ(fillAt(solid(green), 3, 4, 10, 10), green);
    // An area one pixel across shows the first colour.
    EXPECT_EQ(fillAt(vertical, 0, 0, 1, 1), black);
    // Here the size less one is 0, so the position cannot be found by dividing by it.
    EXPECT_EQ(fillAt(horizontal, 0, 0, 1, 1), red);
}

TEST(ColourTest, TheFocusRimIsLighterThanADarkBorderAndDarkerThanALightOne)
{
    // 102 is 40 percent of the way from 0 up to 255.
    EXPECT_EQ(focusRim(black), (Rgb{102, 102, 102}));
    // 171 is 255 x 0.67 = 170.85 rounded, about a third of the way down to black.
    EXPECT_EQ(focusRim(white), (Rgb{171, 171, 171}));
    // The turn is at a lightness of 200.
    EXPECT_GT(lightness(focusRim(Rgb{200, 200, 200})), 200);
    // Raising red alone by 2 is enough to tip the border to the side where the rim darkens.
    EXPECT_LT(lightness(focusRim(Rgb{202, 200, 200})), 200);
    // Whatever the border, the rim stands out from it.
    for (int v = 0; v <= 255; ++v) {
        // The counter is an int because a std::uint8_t never exceeds 255 and the loop would not
        // end.
        const auto c = static_cast<std::uint8_t>(v);
        // Greys, dark to full red, and blue to cyan: the rim must stand out for coloured borders
        // on both sides of the turn too.
        for (const Rgb border : {Rgb{c, c, c}, Rgb{c, 0, 0}, Rgb{0, c, 255}}) {
            ASSERT_GE(distance(focusRim(border), border), 20) << test::colourText(border);
        }
    }
}

TEST(ColourTest, PaleCopiesStayLightAndKeepTheirOrder)
{
    EXPECT_EQ(pale(white), white);
    // A channel at 0 rises to 217, the floor checked below, while one at 255 stays.
    EXPECT_EQ(pale(Rgb{0, 0, 255}), (Rgb{217, 217, 255}));
    // Starts at 1 because each grey is compared with the one before it. Equal neighbours are
    // allowed, since 256 inputs share the few values from 217 to 255.
    for (int v = 1; v <= 255; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        const auto before = static_cast<std::uint8_t>(v - 1);
        ASSERT_GE(pale(Rgb{c, c, c}).r, 217);
        ASSERT_GE(pale(Rgb{c, c, c}).r, pale(Rgb{before, before, before}).r);
    }
}

TEST(ColourTest, TheClocksWashIsPaleAndGradedThroughItsThreeColours)
{
    const ControlStyle& clock = styleOf(clockLabelName);
    const std::array<Rgb, 3> wash = decorationWash(clock);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wash[i], pale(clock.decorationColours[i]));
        // Light enough that the blue text stays readable on it.
        EXPECT_GE(lightness(wash[i]), 220);
    }
    // An odd width puts a pixel exactly on each point tested: the last is 296, the middle colour
    // sits at 148, and the halves of the two stretches are at 74 and 222.
    const int width = 297;
    EXPECT_EQ(washAt(wash, 0, width), wash[0]);
    EXPECT_EQ(washAt(wash, 148, width), wash[1]);
    EXPECT_EQ(washAt(wash, 296, width), wash[2]);
    EXPECT_EQ(washAt(wash, 74, width), mix(wash[0], wash[1], 0.5));
    EXPECT_EQ(washAt(wash, 222, width), mix(wash[1], wash[2], 0.5));
    // A strip one pixel wide has no length to grade over and shows the first colour.
    EXPECT_EQ(washAt(wash, 0, 1), wash[0]);
}

// A file as a platform might give it: in pieces of at most `piece` bytes,
// failing after `failAfter` reads when asked to.
class FakeFile final : public FileToRead {
public:
    FakeFile(std::string bytes, bool regular, std::size_t piece = 7, std::optional<int> failAfter = std::nullopt)
        : bytes_(std::move(bytes)), regular_(regular), piece_(piece), failAfter_(failAfter)
    {
    }

    [[nodiscard]] bool isRegularFile() const override { return regular_; }

    // Gives the number of bytes copied, 0 at the end of the file, and no value for a failed read.
    std::optional<std::size_t> read(std::span<std::byte> out) override
    {
        // Counted before the failure check, so with failAfter 3 the first three reads succeed and
        // the fourth fails, and refused reads count as well.
        ++reads_;
        if (failAfter_ && reads_ > *failAfter_) {
            return std::nullopt;
        }
        // The smallest of the caller's room, the piece size and what is left. at_ never passes the
        // size, so the subtraction cannot wrap, and at the end it gives 0.
        const std::size_t n = std::min({out.size(), piece_, bytes_.size() - at_});
        std::copy_n(reinterpret_cast<const std::byte*>(bytes_.data() + at_), n, out.begin());
        at_ += n;
        return n;
    }

    [[nodiscard]] int reads() const { return reads_; }

private:
    std::string bytes_;
    bool regular_;
    std::size_t piece_;
    std::optional<int> failAfter_;
    std::size_t at_ = 0;
    int reads_ = 0;
};

TEST(OnlyARegularFileTest, WhatIsNoRegularFileIsNeverRead)
{
    // The text is a valid skin, the same that loads in the last test, so only the kind of file can
    // be the reason for refusing it.
    FakeFile fifo("TARVOLIN-SKIN 1\nlabel.text = #FFFFFF\n", false);
    EXPECT_EQ(readWholeFile(fifo, maxSkinFileSize), std::nullopt);
    EXPECT_EQ(loadSkin(fifo), std::nullopt);
    EXPECT_EQ(fifo.reads(), 0);
}

TEST(OnlyARegularFileTest, ARegularFileIsReadWholeHoweverThePlatformCutsIt)
{
    std::string all(40000, '\0');
    // Counts through the byte values again and again, so a piece that is lost, doubled or out of
    // place changes the result.
    std::iota(all.begin(), all.end(), '\0');
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, all.size()}) {
        SCOPED_TRACE(piece);
        FakeFile file(all, true, piece);
        EXPECT_EQ(readWholeFile(file, all.size()), copyOf(bytesOf(all)));
    }
    FakeFile empty("", true);
    // An empty regular file is an empty result, not a failure, even with a cap of 0.
    EXPECT_EQ(readWholeFile(empty, 0), std::vector<std::byte>{});
}

TEST(OnlyARegularFileTest, AFileLargerThanTheCapOrOneThatFailsGivesNothing)
{
    const std::string all(40000, 'x');
    FakeFile atCap(all, true, 5000);
    // The cap is inclusive: 40000 bytes pass a cap of 40000, and one less refuses them.
    EXPECT_EQ(readWholeFile(atCap, 40000)->size(), 40000u);
    FakeFile overCap(all, true, 5000);
    EXPECT_EQ(readWholeFile(overCap, 39999), std::nullopt);
    // Three reads give 15000 bytes before the fourth fails; the part already read must not be
    // returned as if it were the file.
    FakeFile failing(all, true, 5000, 3);
    EXPECT_EQ(readWholeFile(failing, 40000), std::nullopt);
}

TEST(OnlyARegularFileTest, ASkinInARegularFileLoads)
{
    // Pieces of 3 bytes cut through the header, the key and the colour.
    FakeFile file("TARVOLIN-SKIN 1\nlabel.text = #FFFFFF\n", true, 3);
    EXPECT_EQ(loadSkin(file), SkinDescription{.labelText = white});
    // Only the number in the header differs from the text that loads above.
    FakeFile notASkin("TARVOLIN-SKIN 2\nlabel.text = #FFFFFF\n", true);
    EXPECT_EQ(loadSkin(notASkin), std::nullopt);
}

} // namespace
} // namespace tarvolin
