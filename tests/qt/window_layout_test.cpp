// SPDX-License-Identifier: GPL-3.0-or-later
// The window as the description lays it out, and how its texts look.

#include "tests/qt/trainer_window.h"

#include "memory/cheat_table.h"
#include "tests/support/temp_dir.h"
#include "ui/window_description.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QRawFont>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace tarvolin::test {
namespace {

// Checks an open trainer window against the description it was built from: places, texts, timers,
// title, icon and fonts. Each test gets a fresh window from the fixture, which opens it and waits
// until it is exposed. Some tests walk the description and look up the live control by name, while
// others pin fixed sizes, colours and counts. The font tests measure the texts with the fonts the
// widgets really hold, so their results depend on the fonts installed.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The trainer takes the paths of the two members before it, so it must stay declared after them;
// it is then also destroyed first.
class WindowLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        trainer.open();
        // A fatal failure in SetUp keeps the test body from running, so no test measures a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
    }

    ProcRoot noProcesses;
    TempDir data;
    // No skin: the look the description itself gives (the skin tests cover the rest).
    TrainerWindow trainer{noProcesses.path(), data.path().string(), {}};
};

TEST_F(WindowLayoutTest, EveryControlStandsAtItsPlaceWithItsText)
{
    // Counts only the widgets met in the description. Timers are left out because a QTimer is no
    // QWidget and would not appear in the child search after the loop.
    int widgets = 0;
    for (const ControlDescriptor& d : windowDescription()) {
        SCOPED_TRACE(std::string(d.name));
        const QRect place(d.left, d.top, d.width, d.height);
        switch (d.kind) {
        case ControlKind::window:
            // The window is not its own child, so it has no accessor here; this goes on with the
            // next descriptor of the loop.
            continue;
        case ControlKind::label: {
            // The accessors throw when no direct child has both this name and this type, so a
            // missing control ends the test at once.
            const QLabel& label = trainer.label(d.name);
            EXPECT_EQ(label.geometry(), place);
            EXPECT_EQ(label.text(), qs(d.text));
            // Left to itself a QLabel guesses the format, and text that looks like markup would be
            // drawn as rich text.
            EXPECT_EQ(label.textFormat(), Qt::PlainText);
            EXPECT_TRUE(label.isVisible());
            EXPECT_TRUE(label.isEnabled());
            ++widgets;
            break;
        }
        case ControlKind::editBox: {
            const QLineEdit& edit = trainer.editBox(d.name);
            EXPECT_EQ(edit.geometry(), place);
            EXPECT_TRUE(edit.text().isEmpty());
            EXPECT_TRUE(edit.isVisible());
            EXPECT_TRUE(edit.isEnabled());
            EXPECT_FALSE(edit.isReadOnly());
            ++widgets;
            break;
        }
        case ControlKind::button: {
            const QPushButton& button = trainer.button(d.name);
            EXPECT_EQ(button.geometry(), place);
            EXPECT_EQ(button.text(), qs(d.text));
            EXPECT_TRUE(button.isVisible());
            EXPECT_TRUE(button.isEnabled());
            ++widgets;
            break;
        }
        case ControlKind::timer: {
            const QTimer& timer = trainer.timer(d.name);
            EXPECT_EQ(timer.interval(), d.interval);
            EXPECT_TRUE(timer.isActive());
            break;
        }
        }
    }
    // Nothing drawn that the description does not name.
    EXPECT_EQ(trainer.window().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), widgets);
    // The check above compares the window only with the description, so a control dropped from the
    // description would pass it; the fixed number catches that.
    EXPECT_EQ(widgets, 62);
}

TEST_F(WindowLayoutTest, WindowHasItsTitleAFixedClientAreaAndACloseButton)
{
    QWidget& window = trainer.window();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("TarvolinV1.3《" TARVOLIN_CONTACT_NUMBER "》"));
    EXPECT_EQ(window.size(), QSize(356, 745));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window.minimumSize(), QSize(356, 745));
    EXPECT_EQ(window.maximumSize(), QSize(356, 745));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.isVisible());
    // No window manager under the test server: the frame is the window.
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(50, 50));
    // The controls reach 344 x 720; all of them must lie inside.
    EXPECT_TRUE(window.rect().contains(QRect(0, 0, 344, 720)));
}

TEST_F(WindowLayoutTest, IconIsTheSixteenColourChip)
{
    const QIcon icon = trainer.window().windowIcon();
    ASSERT_FALSE(icon.isNull());
    // QIcon gives a smaller pixmap rather than scaling one up, so getting the full size back shows
    // that the picture is not a smaller one.
    EXPECT_EQ(icon.pixmap(32, 32).size(), QSize(32, 32));

    const QImage picture = chipIcon().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(32, 32));
    QSet<QRgb> colours;
    int transparent = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qAlpha(pixel) == 0) {
                ++transparent;
            } else {
                // A pixel is either fully clear or fully solid; a half-transparent edge fails
                // here.
                EXPECT_EQ(qAlpha(pixel), 255);
                // The alpha byte is masked off, so a solid 0xFF808080 is stored as 0x808080, the
                // form the checks below look for.
                colours.insert(pixel & 0xFFFFFFu);
            }
        }
    }
    EXPECT_LE(colours.size(), 16);
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "the ground is transparent";
    EXPECT_GT(transparent, 200);
    EXPECT_TRUE(colours.contains(0x000000u)) << "black chip";
    EXPECT_TRUE(colours.contains(0xFFFFFFu)) << "white stroke";
    EXPECT_TRUE(colours.contains(0xFFFF00u)) << "yellow pins";
    EXPECT_TRUE(colours.contains(0x808080u) || colours.contains(0xC0C0C0u)) << "grey sides";
}

TEST_F(WindowLayoutTest, ClockLabelHasItsOwnBoldBlueFontCentred)
{
    const QLabel& clock = trainer.label(clockLabelName);
    const QFont font = clock.font();
    // Asks for at least one fallback behind the two families checked next, and stops before at()
    // could run past the end of a shorter list.
    ASSERT_GE(font.families().size(), 3);
    EXPECT_EQ(font.families().at(0), QString::fromUtf8("宋体"));
    EXPECT_EQ(font.families().at(1), QStringLiteral("SimSun"));
    // QFontInfo tells what the matched font really is, while QFont only tells what was asked for.
    // Bold and the pixel size must therefore hold for the face in use.
    const QFontInfo info(font);
    EXPECT_TRUE(info.bold());
    EXPECT_EQ(info.pixelSize(), 14);
    EXPECT_FALSE(info.italic());
    EXPECT_FALSE(font.underline());
    EXPECT_FALSE(font.strikeOut());
    EXPECT_EQ(clock.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(clock.alignment(), Qt::AlignCenter);

    // Where SimSun is missing, the face put in its place has every letter.
    const QRawFont chinese = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
    ASSERT_TRUE(chinese.isValid());
    // The loop runs over the literal's array, which includes its closing zero; the test inside
    // skips that one.
    for (const char32_t c : U"北京时间：年月日") {
        if (c != 0) {
            EXPECT_TRUE(chinese.supportsCharacter(static_cast<uint>(c))) << static_cast<uint>(c);
        }
    }
}

TEST_F(WindowLayoutTest, NoteLabelShowsAllOfItsTextInLinesWithinItsBox)
{
    const QLabel& note = trainer.label(noteLabelName);
    EXPECT_TRUE(note.wordWrap());
    EXPECT_EQ(note.alignment(), Qt::AlignCenter);
    EXPECT_EQ(note.font(), QApplication::font());
    EXPECT_EQ(note.palette().color(QPalette::WindowText), QColor(0, 0, 0));
    ASSERT_EQ(note.size(), QSize(304, 88));

    // Asks the label itself how high the wrapped text becomes at its present width; the font
    // metrics below measure the same text independently.
    EXPECT_LE(note.heightForWidth(note.width()), note.height());
    const QFontMetrics metrics(note.font());
    const QRect room = note.contentsRect();
    // The rectangle returned may reach outside the room when the text is too large, which is what
    // makes the containment check able to fail.
    const QRect used = metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, note.text());
    EXPECT_TRUE(room.contains(used)) << "text needs " << used.width() << " x " << used.height();
    // Shows at least three lines: with a line spacing of 15 and no leading, two lines take 30 and
    // fail, three take 45 and pass.
    EXPECT_GT(used.height(), 2 * metrics.lineSpacing()) << "broken into lines";
}

TEST_F(WindowLayoutTest, RowTextsUseTheDefaultFaceAndFitTheirBoxes)
{
    // Resolved through QFontInfo here and below, so that the families actually matched are
    // compared, not the names requested.
    const QString defaultFamily = QFontInfo(QApplication::font()).family();
    for (const ControlDescriptor& d : windowDescription()) {
        SCOPED_TRACE(std::string(d.name));
        // The clock and the note are centred and have tests of their own, so the left-aligned rule
        // leaves them out.
        if (d.kind == ControlKind::label && d.name != clockLabelName && d.name != noteLabelName) {
            const QLabel& label = trainer.label(d.name);
            EXPECT_EQ(label.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
            EXPECT_FALSE(label.wordWrap());
            EXPECT_EQ(QFontInfo(label.font()).family(), defaultFamily);
            EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.contentsRect().width());
        } else if (d.kind == ControlKind::button) {
            const QPushButton& button = trainer.button(d.name);
            EXPECT_EQ(QFontInfo(button.font()).family(), defaultFamily);
            // Four pixels of the width are kept free of text: a button 60 wide may hold a text of
            // at most 56.
            EXPECT_LE(QFontMetrics(button.font()).horizontalAdvance(button.text()), button.width() - 4);
        } else if (d.kind == ControlKind::editBox) {
            EXPECT_EQ(trainer.editBox(d.name).font(), QApplication::font());
        }
    }
}

TEST_F(WindowLayoutTest, ChineseTextsHaveAFaceThatDrawsThem)
{
    // Every Chinese letter the window shows, in the font it is shown in.
    for (const ControlDescriptor& d : windowDescription()) {
        if (d.kind != ControlKind::label && d.kind != ControlKind::button) {
            continue;
        }
        // Looked up as a plain QWidget because labels and buttons both come through here and only
        // the font is needed.
        const QWidget* widget = trainer.window().findChild<QWidget*>(qs(d.name));
        ASSERT_NE(widget, nullptr);
        const QRawFont chinese = QRawFont::fromFont(widget->font(), QFontDatabase::SimplifiedChinese);
        ASSERT_TRUE(chinese.isValid()) << d.name;
        // UCS-4 gives whole code points, so a character stored as a surrogate pair in the QString
        // is checked as one.
        for (const uint c : qs(d.text).toUcs4()) {
            // Lower code points, such as Latin letters and digits, are passed over: A is 0x41 and
            // skipped, while 北 is 0x5317 and checked.
            if (c >= 0x2E80) {
                EXPECT_TRUE(chinese.supportsCharacter(c)) << d.name << " U+" << std::hex << c;
            }
        }
    }
}

} // namespace
} // namespace tarvolin::test
