// SPDX-License-Identifier: GPL-3.0-or-later
// The window as the skin layer draws it: colours found in a grab of the real
// window, skins written by each test into its own folder, broken skins that
// must leave the plain look or just their good part, and the shipped skin.
// What both programs' windows must show is checked by the shared
// expectations; this suite adds what only the Qt widgets show.

#include "tests/qt/trainer_window.h"

#include "app/embedded_skin.h"
#include "app/skin_look.h"
#include "tests/skin/expected_look.h"
#include "tests/support/bytes.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "ui/window_description.h"

#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;

// Checks how the window looks under a skin by turning it into a Picture and comparing spots, areas
// or the whole image with expected colours. Most tests hand skin bytes to TrainerWindow, whose
// creation handler writes them as 1.skn for the skin layer to read back; others call applySkinFile
// with a path of their own. Broken and replaced skins are judged against a second window opened
// with the skin they should resemble. Such whole-image comparisons are made without waiting for a
// tick, since a cycle puts the time into the clock label and the pictures would differ.
fs::path writeFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Renders the widget and its children instead of copying the screen, so other windows in front do
// not matter. Pixels are stored row by row from the top left: in a picture 356 wide, the pixel at
// x 10, y 2 has index 2 * 356 + 10 = 722.
Picture shot(QWidget& window)
{
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    Picture picture{image.width(), image.height(), {}};
    picture.pixels.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // QImage gives each pixel with alpha in the top byte; the mask drops it, so 0xFF102030
            // is stored as 0x102030.
            picture.pixels.push_back(image.pixel(x, y) & 0xFFFFFFu);
        }
    }
    return picture;
}

QColor qcolour(Rgb c)
{
    return {c.r, c.g, c.b};
}

// The colour a widget's palette gives its text.
QColor textColour(const QWidget& widget)
{
    // WindowText is the palette role in which a QLabel draws plain text.
    return widget.palette().color(QPalette::WindowText);
}

// Holds no window, because the skin is a constructor argument of TrainerWindow and differs between
// tests. A window built in a test is destroyed before these two members, whose paths it uses.
class SkinLookTest : public testing::Test {
protected:
    ProcRoot noProcesses;
    TempDir data;
};

TEST_F(SkinLookTest, TestSkinColoursEveryPartOfTheWindow)
{
    TrainerWindow trainer(noProcesses.path(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    expectTestSkinLook(shot(trainer.window()));

    for (const std::string_view label : skinnedLabels) {
        SCOPED_TRACE(std::string(label));
        // The palette gives the exact colour, where the pixels of smoothed glyphs are partly
        // blends with the background.
        EXPECT_EQ(textColour(trainer.label(label)), qcolour(testLabel));
    }
    // The clock keeps its own blue text.
    EXPECT_EQ(textColour(trainer.label(clockLabelName)), qcolour(clockBlue));
}

TEST_F(SkinLookTest, TypedTextTakesTheEditTextColour)
{
    TrainerWindow trainer(noProcesses.path(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
    QLineEdit& edit = trainer.editBox(firstEdit);
    // The key events go straight to the edit box, so the text arrives without a click on it first.
    QTest::keyClicks(&edit, QStringLiteral("88888"));
    ASSERT_EQ(edit.text(), QStringLiteral("88888"));
    const Box place = placeOf(firstEdit);
    // Counts pixels near the text colour instead of testing one spot, because where the glyph
    // strokes fall depends on the font.
    EXPECT_GT(pixelsLike(shot(trainer.window()), place, testEditBox.text), 15);
    // Selected, the text is drawn in reverse.
    edit.selectAll();
    const Picture selected = shot(trainer.window());
    // In a selection the text colour fills the area behind the glyphs, hence the higher count than
    // for the strokes alone. The inset keeps the rim of the box out of it; the next check finds
    // the glyphs in the background colour.
    EXPECT_GT(pixelsLike(selected, place.inset(2), testEditBox.text, 0), 60);
    EXPECT_GT(pixelsLike(selected, place, testEditBox.background), 15);
}

TEST_F(SkinLookTest, TheBoxBeingTypedIntoStandsOutByItsRim)
{
    TrainerWindow trainer(noProcesses.path(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    trainer.window().activateWindow();
    // A widget has keyboard focus only while its window is the active one, so this wait must come
    // before the focus is set and checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&trainer.window()));
    QLineEdit& edit = trainer.editBox(firstEdit);
    edit.setFocus();
    ASSERT_TRUE(waitUntil([&] { return edit.hasFocus(); }));
    const Picture image = shot(trainer.window());
    EXPECT_TRUE(closeTo(image.at(placeOf(firstEdit).leftEdge()), focusRim(testEditBox.border)));
    EXPECT_TRUE(closeTo(image.at(placeOf(otherEdit).leftEdge()), testEditBox.border))
        << "the other boxes keep the skin's border";
}

TEST_F(SkinLookTest, ButtonTakesTheHoverFaceUnderTheMouseAndThePressedFaceHeldDown)
{
    TrainerWindow trainer(noProcesses.path(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
    QPushButton& button = trainer.button(firstButton);
    const Spot face = placeOf(firstButton).faceTop();
    // Grabs the window anew on each call; a picture kept from earlier would not show the face
    // change.
    const auto faceShows = [&](Rgb colour) { return closeTo(shot(trainer.window()).at(face), colour); };

    QTest::mouseMove(&button, button.rect().center());
    // Polled, because the hover state reaches the button through the event loop and may need a few
    // turns.
    EXPECT_TRUE(waitUntil([&] { return faceShows(testButton.hover); })) << "hover face not shown";
    // The other buttons stay at rest.
    EXPECT_TRUE(closeTo(shot(trainer.window()).at(placeOf(otherButton).faceTop()), testButton.face));

    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(button.isDown());
    // Checked while the button is still held, since the release below ends the pressed face.
    EXPECT_TRUE(faceShows(testButton.pressed)) << "pressed face";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_FALSE(button.isDown());

    // Moves the mouse to a spot off the buttons. After the release it is still over the button, so
    // only this move ends the hover and brings the resting face back.
    QTest::mouseMove(&trainer.window(), QPoint(betweenRows.x, betweenRows.y));
    EXPECT_TRUE(waitUntil([&] { return faceShows(testButton.face); })) << "face not back at rest";
}

TEST_F(SkinLookTest, GradientsRunAcrossTheWholeAreaTheyFill)
{
    TrainerWindow trainer(noProcesses.path(), data.path().string(), bytesOf(gradientSkin));
    trainer.open();
    // Qt smooths the face's gradient and its round corners more loosely.
    expectGradientLook(shot(trainer.window()), 12);
}

TEST_F(SkinLookTest, AppliesTheFileAtTheGivenPathNotTheSkinTheProgramCarries)
{
    TrainerWindow trainer(noProcesses.path(), data.path().string());
    trainer.open();
    const fs::path ownSkin = data.path() / "tarvolin" / "1.skn";
    const TempDir elsewhere;
    // Lies outside the data home, so a layer that looked in the program's own folder would show
    // the wrong skin.
    const fs::path other = writeFile(elsewhere.path() / "other.skn", testSkin);

    trainer.skin().applySkinFile(other.string());
    const Picture image = shot(trainer.window());
    // Samples the background, a button face and a caption, so the new skin must have reached
    // different kinds of parts and not the window's background alone.
    EXPECT_TRUE(closeTo(image.at(0, 0), testBackground));
    EXPECT_TRUE(closeTo(image.at(placeOf(firstButton).faceTop()), testButton.face));
    EXPECT_GT(pixelsLike(image, placeOf(firstCaption), testLabel), 3);
    // The file the program wrote was neither read in its place nor rewritten.
    EXPECT_EQ(fileText(ownSkin), textOf(embeddedSkin()));
}

TEST_F(SkinLookTest, WhatIsNoFileAtThePathIsNotReadAndLeavesTheLook)
{
    TrainerWindow trainer(noProcesses.path(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    // The reference is the window in testSkin and not the plain look, so a refused path that reset
    // the skin would show as a difference.
    const Picture before = shot(trainer.window());
    const TempDir elsewhere;
    // Opening a FIFO to read would wait for a writer that never comes.
    const fs::path fifo = elsewhere.path() / "fifo.skn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    trainer.skin().applySkinFile(fifo.string());
    // A directory exists at its path but is no regular file, and the path after it leads to
    // nothing; both must be turned down like the FIFO.
    trainer.skin().applySkinFile(elsewhere.path().string());
    trainer.skin().applySkinFile((elsewhere.path() / "absent.skn").string());
    trainer.skin().applySkinFile("");
    EXPECT_EQ(shot(trainer.window()), before);
}

TEST_F(SkinLookTest, TheProgramShowsWhateverSkinItCarries)
{
    // The creation handler writes these bytes as 1.skn and the layer reads them back from there.
    TrainerWindow trainer(noProcesses.path(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    // Confirms the first half of the way, from the given bytes to the disk; the colour below
    // confirms that they were read and applied.
    EXPECT_EQ(fileText(data.path() / "tarvolin" / "1.skn"), testSkin);
    EXPECT_TRUE(closeTo(shot(trainer.window()).at(betweenRows), testBackground));
}

TEST_F(SkinLookTest, ASecondSkinReplacesTheFirstAndWhatItLacksTurnsPlain)
{
    const TempDir elsewhere;
    TrainerWindow twice(noProcesses.path(), data.path().string(), bytesOf(testSkin));
    twice.open();
    // The second skin sets only labels. Whatever testSkin gave the background, buttons and edit
    // boxes has to go, or this window would differ from one that never had testSkin.
    twice.skin().applySkinFile(writeFile(elsewhere.path() / "labels.skn", labelsOnlySkin).string());

    const TempDir otherData;
    // Needs a data home of its own, since both windows are open at once and each writes a 1.skn.
    TrainerWindow once(noProcesses.path(), otherData.path().string(), bytesOf(labelsOnlySkin));
    once.open();
    EXPECT_EQ(shot(twice.window()), shot(once.window()));
}

class SkinFontTest : public testing::TestWithParam<FontCase> {};

TEST_P(SkinFontTest, DefaultFontsGrowOrShrinkAndTextsStillFitButTheClockKeepsItsFont)
{
    const ProcRoot noProcesses;
    const TempDir data;
    // The value is a change and not a size. to_string writes the sign of a negative delta, so -2
    // gives the line font.size = -2.
    const std::string skin = "TARVOLIN-SKIN 1\nfont.size = " + std::to_string(GetParam().delta) + "\n";
    TrainerWindow trainer(noProcesses.path(), data.path().string(), bytesOf(skin));
    trainer.open();
    // Fills the readouts, the clock and the renamed buttons, so the sizes and widths below are
    // measured on real texts.
    trainer.waitForTicks(1);

    const int plain = QFontInfo(QApplication::font()).pixelSize();
    // Expected relative to the application's font, which depends on the machine: a plain size of
    // 13 with a delta of 2 gives 15.
    const int wanted = plain + GetParam().delta;
    // QFontInfo reports the font really in use, in pixels, even where the font was asked for in
    // points.
    EXPECT_EQ(QFontInfo(trainer.label(noteLabelName).font()).pixelSize(), wanted) << "plain " << plain;
    EXPECT_EQ(QFontInfo(trainer.editBox(firstEdit).font()).pixelSize(), wanted);
    // "-1": short enough to be drawn at the skin's size.
    EXPECT_EQ(QFontInfo(trainer.label(firstReadout).font()).pixelSize(), wanted);
    // Stays at 14 and bold whatever the delta, because the clock has its own font and does not use
    // the default one.
    EXPECT_EQ(QFontInfo(trainer.label(clockLabelName).font()).pixelSize(), 14);
    EXPECT_TRUE(QFontInfo(trainer.label(clockLabelName).font()).bold());

    for (const ControlDescriptor& d : windowDescription()) {
        SCOPED_TRACE(std::string(d.name));
        if (d.kind == ControlKind::label && d.style.placement == TextPlacement::rowLabel) {
            const QLabel& label = trainer.label(d.name);
            EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.contentsRect().width());
            // An upper bound and not an exact size: a text too wide for its place may be drawn
            // smaller than the skin asks, but never larger.
            EXPECT_LE(QFontInfo(label.font()).pixelSize(), wanted);
        } else if (d.kind == ControlKind::button) {
            const QPushButton& button = trainer.button(d.name);
            // Buttons are held to a tighter limit than labels: the caption has to end four pixels
            // short of the full width.
            EXPECT_LE(QFontMetrics(button.font()).horizontalAdvance(button.text()), button.width() - 4);
            EXPECT_LE(QFontInfo(button.font()).pixelSize(), wanted);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Delta, SkinFontTest, testing::ValuesIn(fontCases()), caseName);

class BrokenSkinTest : public testing::TestWithParam<BrokenSkin> {};

TEST_P(BrokenSkinTest, LeavesThePlainLookOrJustItsGoodPartAndTheProgramRunsOn)
{
    const BrokenSkin& broken = GetParam();
    const ProcRoot noProcesses;
    const TempDir data;
    fs::path home = data.path();
    if (!broken.bytes) {
        // A regular file where the folder should be: no 1.skn can be written.
        home = writeFile(data.path() / "in-the-way", "not a folder");
    }
    // A case without bytes stands for a file that cannot be written; the window then gets an empty
    // skin to carry as well as a blocked folder.
    const std::string bytes = broken.bytes.value_or(std::string());
    TrainerWindow trainer(noProcesses.path(), home.string(), bytesOf(bytes));
    trainer.open();
    const Picture image = shot(trainer.window());

    const TempDir cleanData;
    // The reference window gets just the part of the skin that should survive, in a folder where
    // writing works, so the two pictures must match pixel for pixel.
    TrainerWindow clean(noProcesses.path(), cleanData.path().string(), bytesOf(broken.looksLike));
    clean.open();
    EXPECT_EQ(image, shot(clean.window()));
    // Needed only when something should survive: a skin ignored as a whole would then equal the
    // plain window. The plain window lives inside this block, so it is gone before the visible
    // windows are counted.
    if (!broken.looksLike.empty()) {
        // The good part shows: it is not the plain look.
        const TempDir plainData;
        TrainerWindow plain(noProcesses.path(), plainData.path().string(), {});
        plain.open();
        EXPECT_NE(image, shot(plain.window()));
    }

    trainer.waitForTicks(1);
    EXPECT_TRUE(trainer.label(clockLabelName).text().startsWith(QString::fromUtf8("北京时间：")));
    // The button opens with another caption, so this text shows that the refresh cycle ran in
    // spite of the broken skin.
    EXPECT_EQ(toUtf8(trainer.button("按钮24").text()), "秒boss1");
    // Nothing told the user: only the two trainer windows are up.
    int visible = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        visible += widget->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(visible, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenSkinTest, testing::ValuesIn(brokenSkins()), caseName);

TEST(ShippedSkinTest, TheProgramShowsMidnightVioletAndTheClockStaysBlue)
{
    const ProcRoot noProcesses;
    const TempDir data;
    // No skin bytes are passed, so the window carries the skin embedded in the program.
    TrainerWindow trainer(noProcesses.path(), data.path().string());
    trainer.open();
    // The look is judged after a cycle, with the readouts, the clock and the boss captions filled
    // in as a user sees them.
    trainer.waitForTicks(1);
    expectShippedLook(shot(trainer.window()), 12);
    EXPECT_EQ(textColour(trainer.label(clockLabelName)), qcolour(clockBlue));
}

} // namespace
} // namespace tarvolin::test
