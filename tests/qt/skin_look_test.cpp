// The window as the skin layer draws it: colours found in a grab of the real
// window, skins written by each test into its own folder, broken skins that
// must leave the plain look or just their good part, and the shipped skin.

#include "tests/qt/trainer_window.h"

#include "app/embedded_skin.h"
#include "app/skin_file.h"
#include "app/skin_look.h"
#include "ui/window_description.h"

#include <QApplication>
#include <QColor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;

// Every part in a colour of its own, far from any platform colour.
constexpr std::string_view testSkin = "TARVOLIN-SKIN 1\n"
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

constexpr const char* firstButton = "按钮22";
constexpr const char* firstEdit = "编辑框22";
constexpr const char* firstCaption = "标签69";
constexpr const char* firstReadout = "标签68";

// The program keeps a view of its skin: the text must outlive the window.
std::span<const std::byte> bytesOf(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

fs::path writeFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

QImage shot(QWidget& window)
{
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor at(const QImage& image, QPoint point)
{
    return image.pixelColor(point);
}

int distance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Compares colours channel by channel within `tolerance`, and says which they are.
testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    if (distance(actual, expected) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << actual.name().toStdString() << " where " << expected.name().toStdString()
                                       << " was expected";
}

QColor qcolour(Rgb c)
{
    return {c.r, c.g, c.b};
}

QColor between(Rgb from, Rgb to, double t)
{
    const auto mix = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

// How many pixels of `area` lie within a few steps of `colour`.
int pixelsLike(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 12)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += distance(image.pixelColor(x, y), colour) <= tolerance ? 1 : 0;
        }
    }
    return count;
}

// The colour most of `area` has.
QColor mostOf(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    }
    return QColor::fromRgb(best);
}

// The clock's wash between its frame and its text.
testing::AssertionResult paleRow(const QImage& image, const QRect& clock)
{
    const int y = clock.top() + 5;
    for (int x = clock.left() + 10; x <= clock.right() - 10; ++x) {
        if (image.pixelColor(x, y).lightness() < 220) {
            return testing::AssertionFailure() << image.pixelColor(x, y).name().toStdString() << " at " << x;
        }
    }
    return testing::AssertionSuccess();
}

// Points on a button's face above its caption, and below it.
QPoint faceTop(const QRect& button)
{
    return {button.center().x(), button.top() + 2};
}
QPoint faceBottom(const QRect& button)
{
    return {button.center().x(), button.bottom() - 2};
}

// The left margin halfway between the first two rows: no control there.
constexpr QPoint betweenRows{4, 44};

class SkinLookTest : public testing::Test {
protected:
    ProcView noProcesses;
    TempDir data;
};

TEST_F(SkinLookTest, TestSkinColoursEveryPartOfTheWindow)
{
    TrainerWindow trainer(noProcesses.root(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    const QImage image = shot(trainer.window());

    EXPECT_TRUE(near(at(image, betweenRows), QColor(0x10, 0x20, 0x30)));
    EXPECT_TRUE(near(at(image, {0, 0}), QColor(0x10, 0x20, 0x30)));
    EXPECT_TRUE(near(at(image, {355, 744}), QColor(0x10, 0x20, 0x30)));
    // Labels fill nothing: an empty readout is all background.
    const QRect readout = trainer.label(firstReadout).geometry();
    EXPECT_EQ(pixelsLike(image, readout, QColor(0x10, 0x20, 0x30), 0), readout.width() * readout.height());

    for (const char* label : {firstCaption, "标签46", noteLabelName.data()}) {
        SCOPED_TRACE(label);
        const QLabel& widget = trainer.label(label);
        EXPECT_EQ(widget.palette().color(QPalette::WindowText), QColor(0xF0, 0xE0, 0x00));
        EXPECT_GT(pixelsLike(image, widget.geometry(), QColor(0xF0, 0xE0, 0x00)), 3) << "no text in the label colour";
    }

    const QRect button = trainer.button(firstButton).geometry();
    EXPECT_TRUE(near(at(image, faceTop(button)), QColor(0x00, 0xA0, 0x00)));
    EXPECT_TRUE(near(mostOf(image, button.adjusted(1, 1, -1, -1)), QColor(0x00, 0xA0, 0x00)));
    EXPECT_TRUE(near(at(image, {button.left(), button.center().y()}), QColor(0xFF, 0x00, 0xFF))) << "border";
    EXPECT_TRUE(near(at(image, button.topLeft()), QColor(0xFF, 0x00, 0xFF))) << "square corner";
    EXPECT_GT(pixelsLike(image, button, QColor(0xFF, 0xFF, 0xFF)), 3) << "no caption in the text colour";

    const QRect edit = trainer.editBox(firstEdit).geometry();
    EXPECT_TRUE(near(mostOf(image, edit.adjusted(1, 1, -1, -1)), QColor(0x30, 0x00, 0x30)));
    EXPECT_TRUE(near(at(image, {edit.left(), edit.center().y()}), QColor(0xFF, 0x80, 0x00))) << "edit border";

    // The clock keeps its own blue text over its pale wash.
    const QLabel& clock = trainer.label(clockLabelName);
    EXPECT_EQ(clock.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(paleRow(image, clock.geometry()));
}

TEST_F(SkinLookTest, TypedTextTakesTheEditTextColour)
{
    TrainerWindow trainer(noProcesses.root(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
    QLineEdit& edit = trainer.editBox(firstEdit);
    QTest::keyClicks(&edit, QStringLiteral("88888"));
    ASSERT_EQ(edit.text(), QStringLiteral("88888"));
    const QImage image = shot(trainer.window());
    EXPECT_GT(pixelsLike(image, edit.geometry(), QColor(0x00, 0xFF, 0xFF)), 15);
    // Selected, the text is drawn in reverse.
    edit.selectAll();
    const QImage selected = shot(trainer.window());
    EXPECT_GT(pixelsLike(selected, edit.geometry().adjusted(2, 2, -2, -2), QColor(0x00, 0xFF, 0xFF), 0), 60);
    EXPECT_GT(pixelsLike(selected, edit.geometry(), QColor(0x30, 0x00, 0x30)), 15);
}

TEST_F(SkinLookTest, TheBoxBeingTypedIntoStandsOutByItsRim)
{
    TrainerWindow trainer(noProcesses.root(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    trainer.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&trainer.window()));
    QLineEdit& edit = trainer.editBox(firstEdit);
    edit.setFocus();
    ASSERT_TRUE(waitUntil([&] { return edit.hasFocus(); }));
    const QImage image = shot(trainer.window());
    const auto leftEdge = [](const QRect& box) { return QPoint(box.left(), box.center().y()); };
    EXPECT_TRUE(near(at(image, leftEdge(edit.geometry())), qcolour(focusRim({0xFF, 0x80, 0x00}))));
    EXPECT_TRUE(near(at(image, leftEdge(trainer.editBox("编辑框26").geometry())), QColor(0xFF, 0x80, 0x00)))
        << "the other boxes keep the skin's border";
}

TEST_F(SkinLookTest, ButtonTakesTheHoverFaceUnderTheMouseAndThePressedFaceHeldDown)
{
    TrainerWindow trainer(noProcesses.root(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
    QPushButton& button = trainer.button(firstButton);
    const QRect place = button.geometry();

    QTest::mouseMove(&button, button.rect().center());
    EXPECT_TRUE(waitUntil([&] { return near(at(shot(trainer.window()), faceTop(place)), QColor(0x00, 0xC0, 0xC0)); }))
        << "hover face not shown";
    // The other buttons stay at rest.
    EXPECT_TRUE(
        near(at(shot(trainer.window()), faceTop(trainer.button("按钮26").geometry())), QColor(0x00, 0xA0, 0x00)));

    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(button.isDown());
    EXPECT_TRUE(near(at(shot(trainer.window()), faceTop(place)), QColor(0xA0, 0x00, 0x00))) << "pressed face";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_FALSE(button.isDown());

    QTest::mouseMove(&trainer.window(), betweenRows);
    EXPECT_TRUE(waitUntil([&] { return near(at(shot(trainer.window()), faceTop(place)), QColor(0x00, 0xA0, 0x00)); }))
        << "face not back at rest";
}

TEST_F(SkinLookTest, GradientsRunAcrossTheWholeAreaTheyFill)
{
    const std::string skin = "TARVOLIN-SKIN 1\n"
                             "window.background = horizontal #000080 #800000\n"
                             "button.face = vertical #00FF00 #0000FF\n"
                             "button.radius = 6\n";
    TrainerWindow trainer(noProcesses.root(), data.path().string(), bytesOf(skin));
    trainer.open();
    const QImage image = shot(trainer.window());
    const int right = image.width() - 1;
    for (const int y : {0, 44, 744}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(near(at(image, {0, y}), QColor(0x00, 0x00, 0x80)));
        EXPECT_TRUE(near(at(image, {right, y}), QColor(0x80, 0x00, 0x00)));
        EXPECT_TRUE(near(at(image, {right / 2, y}), between({0, 0, 0x80}, {0x80, 0, 0}, 0.5), 3));
    }
    const QRect button = trainer.button(firstButton).geometry();
    const auto along = [&](int y) { return static_cast<double>(y - button.top()) / (button.height() - 1); };
    EXPECT_TRUE(near(at(image, faceTop(button)), between({0, 255, 0}, {0, 0, 255}, along(faceTop(button).y())), 12));
    EXPECT_TRUE(
        near(at(image, faceBottom(button)), between({0, 255, 0}, {0, 0, 255}, along(faceBottom(button).y())), 12));
    // Round corners: the window shows at the very corner of the button.
    EXPECT_TRUE(near(at(image, button.topLeft()), at(image, button.topLeft() - QPoint(2, 0)), 12));
}

TEST_F(SkinLookTest, AppliesTheFileAtTheGivenPathNotTheSkinTheProgramCarries)
{
    TrainerWindow trainer(noProcesses.root(), data.path().string());
    trainer.open();
    const fs::path ownSkin = data.path() / "tarvolin" / "1.skn";
    const TempDir elsewhere;
    const fs::path other = writeFile(elsewhere.path() / "other.skn", testSkin);

    trainer.skin().applySkinFile(other.string());
    const QImage image = shot(trainer.window());
    EXPECT_TRUE(near(at(image, {0, 0}), QColor(0x10, 0x20, 0x30)));
    EXPECT_TRUE(near(at(image, faceTop(trainer.button(firstButton).geometry())), QColor(0x00, 0xA0, 0x00)));
    EXPECT_GT(pixelsLike(image, trainer.label(firstCaption).geometry(), QColor(0xF0, 0xE0, 0x00)), 3);
    // The file the program wrote was neither read in its place nor rewritten.
    const auto carried = embeddedSkin();
    EXPECT_EQ(readWholeFile(ownSkin), std::string(reinterpret_cast<const char*>(carried.data()), carried.size()));
}

TEST_F(SkinLookTest, WhatIsNoFileAtThePathIsNotReadAndLeavesTheLook)
{
    TrainerWindow trainer(noProcesses.root(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    const QImage before = shot(trainer.window());
    const TempDir elsewhere;
    // Opening a FIFO to read would wait for a writer that never comes.
    const fs::path fifo = elsewhere.path() / "fifo.skn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    trainer.skin().applySkinFile(fifo.string());
    trainer.skin().applySkinFile(elsewhere.path().string());
    trainer.skin().applySkinFile((elsewhere.path() / "absent.skn").string());
    trainer.skin().applySkinFile("");
    EXPECT_EQ(shot(trainer.window()), before);
}

TEST_F(SkinLookTest, TheProgramShowsWhateverSkinItCarries)
{
    // The creation handler writes these bytes as 1.skn and the layer reads them back from there.
    TrainerWindow trainer(noProcesses.root(), data.path().string(), bytesOf(testSkin));
    trainer.open();
    EXPECT_EQ(readWholeFile(data.path() / "tarvolin" / "1.skn"), testSkin);
    EXPECT_TRUE(near(at(shot(trainer.window()), betweenRows), QColor(0x10, 0x20, 0x30)));
}

TEST_F(SkinLookTest, ASecondSkinReplacesTheFirstAndWhatItLacksTurnsPlain)
{
    const std::string labelsOnly = "TARVOLIN-SKIN 1\nlabel.text = #F0E000\n";
    const TempDir elsewhere;
    TrainerWindow twice(noProcesses.root(), data.path().string(), bytesOf(testSkin));
    twice.open();
    twice.skin().applySkinFile(writeFile(elsewhere.path() / "labels.skn", labelsOnly).string());

    const TempDir otherData;
    TrainerWindow once(noProcesses.root(), otherData.path().string(), bytesOf(labelsOnly));
    once.open();
    EXPECT_EQ(shot(twice.window()), shot(once.window()));
}

struct FontCase {
    const char* name;
    int delta;
};

void PrintTo(const FontCase& c, std::ostream* out)
{
    *out << c.name;
}

class SkinFontTest : public testing::TestWithParam<FontCase> {};

TEST_P(SkinFontTest, DefaultFontsGrowOrShrinkAndTextsStillFitButTheClockKeepsItsFont)
{
    const ProcView noProcesses;
    const TempDir data;
    const std::string skin = "TARVOLIN-SKIN 1\nfont.size = " + std::to_string(GetParam().delta) + "\n";
    TrainerWindow trainer(noProcesses.root(), data.path().string(), bytesOf(skin));
    trainer.open();
    trainer.waitForTicks(1);

    const int plain = QFontInfo(QApplication::font()).pixelSize();
    const int wanted = plain + GetParam().delta;
    EXPECT_EQ(QFontInfo(trainer.label(noteLabelName).font()).pixelSize(), wanted) << "plain " << plain;
    EXPECT_EQ(QFontInfo(trainer.editBox(firstEdit).font()).pixelSize(), wanted);
    // "-1": short enough to be drawn at the skin's size.
    EXPECT_EQ(QFontInfo(trainer.label(firstReadout).font()).pixelSize(), wanted);
    EXPECT_EQ(QFontInfo(trainer.label(clockLabelName).font()).pixelSize(), 14);
    EXPECT_TRUE(QFontInfo(trainer.label(clockLabelName).font()).bold());

    for (const ControlDescriptor& d : windowDescription()) {
        SCOPED_TRACE(std::string(d.name));
        if (d.kind == ControlKind::label && d.style.placement == TextPlacement::rowLabel) {
            const QLabel& label = trainer.label(d.name);
            EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.contentsRect().width());
            EXPECT_LE(QFontInfo(label.font()).pixelSize(), wanted);
        } else if (d.kind == ControlKind::button) {
            const QPushButton& button = trainer.button(d.name);
            EXPECT_LE(QFontMetrics(button.font()).horizontalAdvance(button.text()), button.width() - 4);
            EXPECT_LE(QFontInfo(button.font()).pixelSize(), wanted);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Delta, SkinFontTest, testing::Values(FontCase{"Larger", 4}, FontCase{"Smaller", -4}),
                         [](const testing::TestParamInfo<FontCase>& p) { return std::string(p.param.name); });

// A skin that is broken somehow, beside the clean skin it must look like.
struct BrokenSkin {
    const char* name;
    std::optional<std::string> bytes; // none: the file cannot even be written
    std::string looksLike;            // empty: the plain look
};

void PrintTo(const BrokenSkin& c, std::ostream* out)
{
    *out << c.name;
}

std::string oversized()
{
    std::string text(testSkin);
    text += "# " + std::string(maxSkinFileSize, 'x') + "\n";
    return text;
}

class BrokenSkinTest : public testing::TestWithParam<BrokenSkin> {};

TEST_P(BrokenSkinTest, LeavesThePlainLookOrJustItsGoodPartAndTheProgramRunsOn)
{
    const BrokenSkin& broken = GetParam();
    const ProcView noProcesses;
    const TempDir data;
    fs::path home = data.path();
    if (!broken.bytes) {
        // A regular file where the folder should be: no 1.skn can be written.
        home = writeFile(data.path() / "in-the-way", "not a folder");
    }
    const std::string bytes = broken.bytes.value_or(std::string());
    TrainerWindow trainer(noProcesses.root(), home.string(), bytesOf(bytes));
    trainer.open();
    const QImage image = shot(trainer.window());

    const TempDir cleanData;
    TrainerWindow clean(noProcesses.root(), cleanData.path().string(), bytesOf(broken.looksLike));
    clean.open();
    EXPECT_EQ(image, shot(clean.window()));
    if (!broken.looksLike.empty()) {
        // The good part shows: it is not the plain look.
        const TempDir plainData;
        TrainerWindow plain(noProcesses.root(), plainData.path().string(), {});
        plain.open();
        EXPECT_NE(image, shot(plain.window()));
    }

    trainer.waitForTicks(1);
    EXPECT_TRUE(trainer.label(clockLabelName).text().startsWith(QString::fromUtf8("北京时间：")));
    EXPECT_EQ(toUtf8(trainer.button("按钮24").text()), "秒boss1");
    // Nothing told the user: only the two trainer windows are up.
    int visible = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        visible += widget->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(visible, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSkinTest,
    testing::Values(BrokenSkin{"MissingFile", std::nullopt, ""}, BrokenSkin{"EmptyFile", std::string(), ""},
                    BrokenSkin{"WrongMagic", "TARVOLIN-SKINS 1\nwindow.background = #102030\n", ""},
                    BrokenSkin{"OtherVersion", "TARVOLIN-SKIN 2\nwindow.background = #102030\n", ""},
                    BrokenSkin{"CutInTheMagicLine", "TARVOLIN-SK", ""}, BrokenSkin{"Oversized", oversized(), ""},
                    BrokenSkin{"BinaryGarbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ""},
                    BrokenSkin{"CutInTheLastLine", "TARVOLIN-SKIN 1\nlabel.text = #F0E000\nbutton.face = #00A0",
                               "TARVOLIN-SKIN 1\nlabel.text = #F0E000\n"},
                    BrokenSkin{"BadValuesBesideGoodOnes",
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
                               "TARVOLIN-SKIN 1\nbutton.border = #FF00FF\nedit.background = #300030\n"}),
    [](const testing::TestParamInfo<BrokenSkin>& p) { return std::string(p.param.name); });

TEST(ShippedSkinTest, TheProgramShowsMidnightVioletAndTheClockStaysBlue)
{
    const std::optional<SkinDescription> skin = parseSkin(embeddedSkin());
    ASSERT_TRUE(skin.has_value());
    ASSERT_TRUE(skin->windowBackground && skin->labelText && skin->buttonFace && skin->editBackground);

    const ProcView noProcesses;
    const TempDir data;
    TrainerWindow trainer(noProcesses.root(), data.path().string());
    trainer.open();
    trainer.waitForTicks(1);
    const QImage image = shot(trainer.window());

    EXPECT_TRUE(near(at(image, {0, 0}), QColor(0x14, 0x1B, 0x4D), 8)) << "night blue at the top";
    const SkinFill& ground = *skin->windowBackground;
    const double bottom = ground.kind == FillKind::vertical ? 1.0 : 0.0;
    EXPECT_TRUE(near(at(image, {0, 744}), between(ground.first, ground.second, bottom), 3));
    EXPECT_TRUE(near(at(image, {0, 372}), between(ground.first, ground.second, bottom / 2), 3));

    EXPECT_GT(pixelsLike(image, trainer.label(firstCaption).geometry(), qcolour(*skin->labelText)), 3);
    EXPECT_GT(pixelsLike(image, trainer.label(noteLabelName).geometry(), qcolour(*skin->labelText)), 100);

    const QRect button = trainer.button(firstButton).geometry();
    const SkinFill& face = *skin->buttonFace;
    const double top = face.kind == FillKind::vertical ? 2.0 / 23.0 : 0.5;
    EXPECT_TRUE(near(at(image, faceTop(button)), between(face.first, face.second, top), 12));
    EXPECT_TRUE(near(mostOf(image, trainer.editBox(firstEdit).geometry().adjusted(2, 2, -2, -2)),
                     qcolour(*skin->editBackground)));

    // Blue date and time over the clock's pale wash.
    const QRect clock = trainer.label(clockLabelName).geometry();
    EXPECT_EQ(trainer.label(clockLabelName).palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_GT(pixelsLike(image, clock, QColor(0, 0, 255), 40), 40) << "no blue text";
    EXPECT_TRUE(paleRow(image, clock)) << "no pale wash";
}

} // namespace
} // namespace tarvolin::test
