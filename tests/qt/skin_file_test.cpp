// SPDX-License-Identifier: GPL-3.0-or-later
// The skin file the window's creation writes, and a folder that refuses it.

#include "tests/qt/trainer_window.h"

#include "app/embedded_skin.h"
#include "tests/support/bytes.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "ui/window_description.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;

// Checks the skin file that opening the window writes to tarvolin/1.skn below its data home, and
// that the window works on when this file cannot be written. Each test gives the window a process
// view without an emulator and a scratch data home, prepares or blocks the path, opens the window
// and then looks at the disk. The blocked cases also count the visible top-level windows, so that
// an error box would be noticed, and run cycles to show that the refresh does not depend on the
// file. The last test runs the real message loop until the window closes.
int visibleTopLevelWindows()
{
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        count += widget->isVisible() ? 1 : 0;
    }
    return count;
}

TEST(SkinFileTest, CreationReplacesABiggerFileWithExactlyTheEmbeddedBytes)
{
    const ProcRoot nothing;
    const TempDir data;
    const fs::path skin = data.path() / "tarvolin" / "1.skn";
    fs::create_directories(skin.parent_path());
    {
        std::ofstream old(skin, std::ios::binary);
        // Longer than the embedded skin by 40,000 bytes, so writing without truncation would leave
        // a tail of x. The inner block closes the stream before the window opens, which puts the
        // old content on disk first.
        old << std::string(embeddedSkin().size() + 40'000, 'x');
    }
    TrainerWindow trainer(nothing.path(), data.path().string());
    trainer.open();
    // Written by the creation handler, before any cycle.
    EXPECT_EQ(trainer.ticks(), 0);
    EXPECT_EQ(fileText(skin), textOf(embeddedSkin()));
}

TEST(SkinFileTest, CreationMakesTheMissingFolder)
{
    const ProcRoot nothing;
    const TempDir data;
    // Three missing levels, with tarvolin as a fourth below them.
    const fs::path home = data.path() / "not" / "there" / "yet";
    TrainerWindow trainer(nothing.path(), home.string());
    trainer.open();
    EXPECT_EQ(fileText(home / "tarvolin" / "1.skn"), textOf(embeddedSkin()));
}

// A case of something standing where the folder or the file should go. layOut is a plain function
// pointer, so the lambdas given for it cannot capture anything.
struct Blocker {
    const char* what;
    // Lays something in the way and gives the data home to use.
    fs::path (*layOut)(const fs::path& dir);
};

void PrintTo(const Blocker& blocker, std::ostream* out)
{
    *out << blocker.what;
}

class BlockedSkinFileTest : public testing::TestWithParam<Blocker> {};

TEST_P(BlockedSkinFileTest, WindowOpensAndTheCycleRuns)
{
    const ProcRoot nothing;
    const TempDir data;
    // What comes back need not be a folder: in the first case the data home is itself a regular
    // file, so nothing can be made below it.
    const fs::path home = GetParam().layOut(data.path());
    TrainerWindow trainer(nothing.path(), home.string());
    trainer.open();
    EXPECT_TRUE(trainer.window().isVisible());
    trainer.waitForTicks(2);
    EXPECT_TRUE(trainer.label(clockLabelName).text().startsWith(QString::fromUtf8("北京时间：")));
    EXPECT_EQ(toUtf8(trainer.label("标签68").text()), "-1");
    // This caption differs from the one the button opens with, so it shows that a cycle has run.
    EXPECT_EQ(toUtf8(trainer.button("按钮24").text()), "秒boss1");
    // Nothing told the user.
    EXPECT_EQ(visibleTopLevelWindows(), 1);
    // False in both cases: a path that leads through a regular file counts as not found, and in
    // the other case 1.skn is a directory.
    EXPECT_FALSE(fs::is_regular_file(home / "tarvolin" / "1.skn"));
}

INSTANTIATE_TEST_SUITE_P(InTheWay, BlockedSkinFileTest,
                         testing::Values(Blocker{"FolderUnderARegularFile",
                                                 [](const fs::path& dir) {
                                                     // The temporary stream closes at the end of this
                                                     // statement, so the file is complete before its path
                                                     // is returned.
                                                     std::ofstream(dir / "plain-file") << "not a folder";
                                                     return dir / "plain-file";
                                                 }},
                                         Blocker{"DirectoryNamedLikeTheSkin",
                                                 [](const fs::path& dir) {
                                                     // Here the folder can be used and only the file's
                                                     // own name is taken, so it is the opening of 1.skn
                                                     // for writing that fails.
                                                     fs::create_directories(dir / "tarvolin" / "1.skn");
                                                     return dir;
                                                 }}),
                         [](const testing::TestParamInfo<Blocker>& p) { return std::string(p.param.what); });

TEST(SkinFileTest, MessageLoopEndsWhenTheWindowIsClosedAndTheFileStays)
{
    const ProcRoot nothing;
    const TempDir data;
    TrainerWindow trainer(nothing.path(), data.path().string());
    trainer.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
    // Closed from inside the loop, as a click on the close button would.
    QTimer::singleShot(2500, &trainer.window(), [&] { trainer.window().close(); });
    // Blocks until the window is closed, so the closing has to be scheduled before this call. The
    // 2500 ms leave room for the one-second refresh to tick at least once, as the check below
    // expects.
    trainer.runtime().runMessageLoop();
    EXPECT_FALSE(trainer.window().isVisible());
    EXPECT_GE(trainer.ticks(), 1);
    EXPECT_EQ(fileText(data.path() / "tarvolin" / "1.skn"), textOf(embeddedSkin()));
}

} // namespace
} // namespace tarvolin::test
