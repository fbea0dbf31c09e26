// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/skin/expected_look.h"

#include "app/embedded_skin.h"
#include "app/skin_file.h"
#include "tests/skin/skin_text.h"
#include "ui/window_description.h"

namespace tarvolin::test {

// GoogleTest finds this by the type's namespace and uses it to print a test parameter, so a
// failure shows the short name and not the skin's whole text.
void PrintTo(const BrokenSkin& skin, std::ostream* out)
{
    *out << skin.name;
}

void PrintTo(const FontCase& c, std::ostream* out)
{
    *out << c.name;
}

namespace {

// Past the largest file a skin is read from, in a comment after a good skin.
std::string oversized()
{
    // The file begins with a good skin, so its size is the only reason to refuse it.
    std::string text(testSkin);
    // The run of x alone is as long as the limit, so the total is over it however short the good
    // skin is.
    text += "# " + std::string(maxSkinFileSize, 'x') + "\n";
    return text;
}

} // namespace

// Each case has a name, the file's contents and the text of the skin whose look should result. A
// missing file has no contents at all, unlike an empty one.
const std::vector<BrokenSkin>& brokenSkins()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    // The garbage is given its length because a plain literal would end at its first zero byte. In
    // the last case two lines are good, the button border and the edit background, and just those
    // two are expected to count.
    static const std::vector<BrokenSkin> cases{
        {"MissingFile", std::nullopt, ""},
        {"EmptyFile", std::string(), ""},
        {"WrongMagic", "TARVOLIN-SKINS 1\nwindow.background = #102030\n", ""},
        {"OtherVersion", "TARVOLIN-SKIN 2\nwindow.background = #102030\n", ""},
        {"CutInTheMagicLine", "TARVOLIN-SK", ""},
        {"Oversized", oversized(), ""},
        {"BinaryGarbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ""},
        {"CutInTheLastLine", "TARVOLIN-SKIN 1\nlabel.text = #F0E000\nbutton.face = #00A0", std::string(labelsOnlySkin)},
        {"BadValuesBesideGoodOnes",
         "TARVOLIN-SKIN 1\n"
         "window.background = #10203G\n"
         "label.text = 300,0,0\n"
         "button.face = diagonal #000000 #FFFFFF\n"
         "button.border = #FF00FF\n"
         "button.radius = 13\n"
         "edit.background = #300030\n"
         "edit.text = #0FF\n"
         "font.size = +9\n"
         "no equals sign here\n"
         "window.colour = #FFFFFF\n",
         "TARVOLIN-SKIN 1\nbutton.border = #FF00FF\nedit.background = #300030\n"},
    };
    return cases;
}

const std::vector<FontCase>& fontCases()
{
    static const std::vector<FontCase> cases{{"Larger", 4}, {"Smaller", -4}};
    return cases;
}

// The tolerance is inclusive: a distance equal to it still passes. Returning a result instead of a
// bool puts both colours into the failure message.
testing::AssertionResult closeTo(Rgb actual, Rgb expected, int tolerance)
{
    if (distance(actual, expected) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << colourText(actual) << " where " << colourText(expected) << " was expected";
}

testing::AssertionResult paleRow(const Picture& picture, const Box& clock)
{
    // One row near the top of the clock stands for its wash. Ten pixels are left out at either
    // side, so a clock no wider than 20 pixels would pass without a look at any pixel.
    const int y = clock.top + 5;
    for (int x = clock.left + 10; x < clock.right - 10; ++x) {
        if (lightness(picture.at(x, y)) < 220) {
            return testing::AssertionFailure() << colourText(picture.at(x, y)) << " at " << x;
        }
    }
    return testing::AssertionSuccess();
}

void expectTestSkinLook(const Picture& picture)
{
    EXPECT_TRUE(closeTo(picture.at(betweenRows), testBackground));
    EXPECT_TRUE(closeTo(picture.at(0, 0), testBackground));
    EXPECT_TRUE(closeTo(picture.at(picture.bottomRight()), testBackground));
    // Labels fill nothing of their own: an empty readout is all background.
    const Box readout = placeOf(firstReadout);
    // With a tolerance of 0 every pixel has to be the background exactly, so a label that painted
    // even a slightly different ground would show.
    EXPECT_EQ(pixelsLike(picture, readout, testBackground, 0), readout.area());
    for (const std::string_view label : skinnedLabels) {
        SCOPED_TRACE(std::string(label));
        // A few matching pixels are enough, since smoothed edges of letters blend with the
        // background and do not match.
        EXPECT_GT(pixelsLike(picture, placeOf(label), testLabel), 3) << "no text in the label colour";
    }

    const Box button = placeOf(firstButton);
    EXPECT_TRUE(closeTo(picture.at(button.faceTop()), testButton.face));
    // The inset leaves out the outer ring of pixels, which belongs to the border.
    EXPECT_TRUE(closeTo(mostOf(picture, button.inset(1)), testButton.face));
    EXPECT_TRUE(closeTo(picture.at(button.leftEdge()), testButton.border)) << "border";
    // A rounded button would show the window here; the border colour at the very corner means it
    // is square.
    EXPECT_TRUE(closeTo(picture.at(button.topLeft()), testButton.border)) << "square corner";
    EXPECT_GT(pixelsLike(picture, button, testButton.caption), 3) << "no caption in the text colour";

    const Box edit = placeOf(firstEdit);
    EXPECT_TRUE(closeTo(mostOf(picture, edit.inset(1)), testEditBox.background));
    EXPECT_TRUE(closeTo(picture.at(edit.leftEdge()), testEditBox.border)) << "edit border";

    // The clock keeps its wash under any skin.
    EXPECT_TRUE(paleRow(picture, placeOf(clockLabelName)));
}

void expectGradientLook(const Picture& picture, int faceTolerance)
{
    constexpr Rgb left{0x00, 0x00, 0x80};
    constexpr Rgb right{0x80, 0x00, 0x00};
    const int last = picture.width - 1;
    // The colours run from left to right, so top, middle and bottom rows must all show the same
    // ends.
    for (const int y : {0, 44, picture.height - 1}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(closeTo(picture.at(0, y), left));
        EXPECT_TRUE(closeTo(picture.at(last, y), right));
        // Halving rounds down, so the pixel can lie half a step left of the true middle: with a
        // width of 300, last is 299 and the pixel is 149, not 149.5. The tolerance of 3 allows for
        // that.
        EXPECT_TRUE(closeTo(picture.at(last / 2, y), between(left, right, 0.5), 3));
    }

    constexpr Rgb top{0x00, 0xFF, 0x00};
    constexpr Rgb bottom{0x00, 0x00, 0xFF};
    const Box button = placeOf(firstButton);
    for (const Spot spot : {button.faceTop(), button.faceBottom()}) {
        SCOPED_TRACE(spot.y);
        // Dividing by the height less one makes the first row 0 and the last row 1. In a button 24
        // pixels high, the row 2 below its top is 2/23 of the way.
        const double along = static_cast<double>(spot.y - button.top) / (button.height() - 1);
        EXPECT_TRUE(closeTo(picture.at(spot), between(top, bottom, along), faceTolerance));
    }
    // Round corners: the window shows at the very corner of the button.
    EXPECT_TRUE(closeTo(picture.at(button.topLeft()), picture.at(button.left - 2, button.top), faceTolerance));
}

// Most expected colours are read from the embedded skin itself, so a change of those colours needs
// no change here. The night blue at the top is fixed.
void expectShippedLook(const Picture& picture, int faceTolerance)
{
    const std::optional<SkinDescription> skin = parseSkin(embeddedSkin());
    ASSERT_TRUE(skin.has_value());
    // The four optional parts are dereferenced below, so the test ends here if one is missing.
    ASSERT_TRUE(skin->windowBackground && skin->labelText && skin->buttonFace && skin->editBackground);

    EXPECT_TRUE(closeTo(picture.at(0, 0), nightBlue, 8)) << "night blue at the top";
    const SkinFill& ground = *skin->windowBackground;
    // How far along the fill the bottom left corner lies. A vertical fill has reached its second
    // colour there; any other kind is expected to show its first all down the left edge. Half of
    // this serves for the middle row.
    const double bottom = ground.kind == FillKind::vertical ? 1.0 : 0.0;
    EXPECT_TRUE(closeTo(picture.at(0, picture.height - 1), between(ground.first, ground.second, bottom), 3));
    EXPECT_TRUE(closeTo(picture.at(0, (picture.height - 1) / 2), between(ground.first, ground.second, bottom / 2), 3));

    EXPECT_GT(pixelsLike(picture, placeOf(firstCaption), *skin->labelText), 3);
    EXPECT_GT(pixelsLike(picture, placeOf(noteLabelName), *skin->labelText), 100);

    const SkinFill& face = *skin->buttonFace;
    // The same reckoning as for a row 2 below the top of a button 24 pixels high. A fill that is
    // not vertical is compared at its midpoint.
    const double top = face.kind == FillKind::vertical ? 2.0 / 23.0 : 0.5;
    EXPECT_TRUE(
        closeTo(picture.at(placeOf(firstButton).faceTop()), between(face.first, face.second, top), faceTolerance));
    EXPECT_TRUE(closeTo(mostOf(picture, placeOf(firstEdit).inset(2)), *skin->editBackground));

    // Blue date and time over the clock's pale wash.
    const Box clock = placeOf(clockLabelName);
    // Smoothed letters mix with the pale wash, so shades up to 40 away from the blue are accepted,
    // and more than 40 such pixels are asked for.
    EXPECT_GT(pixelsLike(picture, clock, clockBlue, 40), 40) << "no blue text";
    EXPECT_TRUE(paleRow(picture, clock)) << "no pale wash";
}

} // namespace tarvolin::test
