// SPDX-License-Identifier: GPL-3.0-or-later
// The carried face in the real window, under the font sets CTest gives this
// program (tests/qt/CMakeLists.txt, FONTCONFIG_FILE): DejaVu alone, as a
// system without a Chinese font has it, and DejaVu with WenQuanYi Micro Hei.
// Each suite runs under the one its name says.

#include "app/qt/carried_face.h"
#include "app/qt/qt_fonts.h"
#include "tests/qt/trainer_window.h"
#include "tests/support/temp_dir.h"
#include "ui/shown_texts.h"
#include "ui/window_description.h"

#include <QApplication>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarvolin::test {
namespace {

const QString carriedName = QStringLiteral("Tarvolin Micro Hei");
// Unassigned in every Unicode version so far: no font has it.
constexpr char32_t noFontHasIt = 0x0378;

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ofCodePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

QWidget& widgetOf(TrainerWindow& trainer, std::string_view name)
{
    const ControlDescriptor* d = findControl(name);
    if (d != nullptr && d->kind == ControlKind::button) {
        return trainer.button(name);
    }
    return trainer.label(name);
}

// `c` drawn with `font` as a label draws it.
QImage drawn(const QFont& font, char32_t c)
{
    QLabel probe;
    probe.setFont(font);
    probe.setText(ofCodePoint(c));
    probe.resize(4 * QFontMetrics(font).height(), 2 * QFontMetrics(font).height());
    return probe.grab().toImage();
}

bool chineseFontInstalled()
{
    return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
}

TEST(CarriedFace, HasAGlyphForEveryCharacterOfEveryTextTheWindowShows)
{
    const std::span<const std::byte> face = carriedFace();
    const QRawFont font(QByteArray(reinterpret_cast<const char*>(face.data()), static_cast<qsizetype>(face.size())),
                        12);
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName(), carriedName);
    for (const ShownText& shown : shownTexts()) {
        for (const uint c : qs(shown.text).toUcs4()) {
            EXPECT_TRUE(font.supportsCharacter(c)) << shown.text << ": U+" << std::hex << c;
        }
    }
}

class InTheWindow : public testing::Test {
protected:
    ProcRoot noProcesses;
    TempDir data;
    TrainerWindow trainer{noProcesses.path(), data.path().string()};

    void open()
    {
        trainer.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
        trainer.waitForTicks(1);
        // A picture for people to look at, beside the test's output.
        if (const char* folder = std::getenv("TARVOLIN_FONT_SHOTS")) {
            trainer.window().grab().save(QString::fromUtf8(folder) + "/" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        }
    }
};

using WithoutChineseFonts = InTheWindow;

TEST_F(WithoutChineseFonts, EveryWidgetDrawsEveryCharacterOfItsTextsWithAGlyph)
{
    ASSERT_FALSE(chineseFontInstalled()) << "a font with Chinese letters is installed: not the font set this needs";
    open();
    ASSERT_EQ(carriedFamily(), carriedName);
    for (const ShownText& shown : shownTexts()) {
        SCOPED_TRACE(std::string(shown.control) + ": " + shown.text);
        const QFont font = widgetOf(trainer, shown.control).font();
        const QFontMetrics metrics(font);
        const QImage box = drawn(font, noFontHasIt);
        for (const uint c : qs(shown.text).toUcs4()) {
            if (c == ' ') {
                continue;
            }
            EXPECT_TRUE(metrics.inFontUcs4(c)) << "U+" << std::hex << c;
            // Drawn as a label draws it: not the missing glyph's box.
            EXPECT_NE(drawn(font, c), box) << "U+" << std::hex << c;
        }
    }
}

using WithAChineseFont = InTheWindow;

TEST_F(WithAChineseFont, WidgetsKeepTheSystemsFontsAndTheFaceStaysOut)
{
    ASSERT_TRUE(chineseFontInstalled()) << "no font with Chinese letters: not the font set this needs";
    open();
    EXPECT_TRUE(carriedFamily().isEmpty());
    EXPECT_FALSE(QFontDatabase::families().contains(carriedName));
    for (const ShownText& shown : shownTexts()) {
        SCOPED_TRACE(std::string(shown.control) + ": " + shown.text);
        const QFont font = widgetOf(trainer, shown.control).font();
        EXPECT_FALSE(font.families().contains(carriedName));
        QTextLayout layout(qs(shown.text), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            EXPECT_NE(run.rawFont().familyName(), carriedName);
            EXPECT_FALSE(run.glyphIndexes().contains(0)) << qPrintable(run.rawFont().familyName());
        }
    }
}

} // namespace
} // namespace tarvolin::test
