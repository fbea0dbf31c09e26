// SPDX-License-Identifier: GPL-3.0-or-later
// The runtime's services apart from the window's events: the folder, the file
// write, the clock and property changes on controls that do not take them.

#include "tests/qt/trainer_window.h"

#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "ui/window_description.h"

#include <QApplication>
#include <QDateTime>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;

// Calls QtRuntime directly to pin down where its folder lies, what a file write does or refuses,
// what its clock returns, and which controls accept which property. A data home given to the
// constructor decides the folder first, then an absolute XDG_DATA_HOME, then HOME. The folder
// cases hold paths relative to a scratch directory; the parameterised test puts the real base in
// front and sets the environment before it builds the runtime. The folder is only named at first
// and comes into being with the first write.
struct FolderCase {
    // Becomes the end of the test's name, so it has to be unique within the suite and made of
    // letters, digits or underscores.
    const char* what;
    // Relative to the test's folder; nullopt: unset; "" stays empty.
    std::optional<std::string> xdgDataHome;
    std::string expected; // below the test's folder
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// FolderCase; otherwise a failure prints the raw bytes of the struct.
void PrintTo(const FolderCase& folderCase, std::ostream* out)
{
    *out << folderCase.what;
}

class RuntimeFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(RuntimeFolderTest, FollowsXdgDataHomeElseHome)
{
    const TempDir dir;
    const std::string base = dir.path().string();
    std::optional<std::string> xdg = GetParam().xdgDataHome;
    // Only a value with a leading slash gets the scratch base: /xdg turns into base + /xdg. A
    // relative or unset value is passed on unchanged, because the fallback to HOME is what those
    // cases test.
    if (xdg && !xdg->empty() && xdg->front() == '/') {
        xdg = base + *xdg;
    }
    // Set for each case, so the fallback lands in base/home/.local/share/tarvolin/ and not in the
    // home of whoever runs the tests.
    const ScopedEnv home("HOME", base + "/home");
    const ScopedEnv data("XDG_DATA_HOME", xdg);

    QtRuntime runtime;
    const std::string folder = runtime.runtimeFolder();
    EXPECT_EQ(folder, base + GetParam().expected);
    // File names are appended directly, as in folder + "1.skn" below, so the closing slash is part
    // of what runtimeFolder promises.
    EXPECT_EQ(folder.back(), '/');
    // Named, and made only when the first file goes there.
    EXPECT_FALSE(fs::exists(folder));
    // In the fallback cases several levels are missing at once, home and .local among them, and
    // the write has to make them all.
    EXPECT_TRUE(runtime.writeBytesToFile(folder + "1.skn", std::array{std::byte{'A'}}));
    EXPECT_TRUE(fs::is_directory(folder)) << "made when missing";
    EXPECT_EQ(fileText(folder + "1.skn"), "A");
}

INSTANTIATE_TEST_SUITE_P(Environment, RuntimeFolderTest,
                         testing::Values(FolderCase{"Absolute", "/xdg", "/xdg/tarvolin/"},
                                         FolderCase{"Unset", std::nullopt, "/home/.local/share/tarvolin/"},
                                         FolderCase{"Empty", "", "/home/.local/share/tarvolin/"},
                                         FolderCase{"RelativeIsIgnored", "relative/data",
                                                    "/home/.local/share/tarvolin/"}),
                         [](const testing::TestParamInfo<FolderCase>& p) { return std::string(p.param.what); });

TEST(RuntimeServicesTest, GivenDataHomeWinsOverTheEnvironment)
{
    const TempDir dir;
    const ScopedEnv data("XDG_DATA_HOME", dir.path().string() + "/xdg");
    // The argument is a data home and not the finished folder: tarvolin/ is still appended, and
    // the slash already at its end is not doubled.
    QtRuntime runtime(dir.path().string() + "/mine/");
    EXPECT_EQ(runtime.runtimeFolder(), dir.path().string() + "/mine/tarvolin/");
    EXPECT_FALSE(fs::exists(dir.path() / "xdg"));
}

TEST(RuntimeServicesTest, WriteGivesTheFileExactlyTheBytes)
{
    const TempDir dir;
    QtRuntime runtime(dir.path().string());
    const std::string path = runtime.runtimeFolder() + "1.skn";
    // Zero bytes, 0xFF and a newline reveal a write that stops at a terminator or treats the data
    // as text.
    const std::array<std::byte, 5> bytes{std::byte{0}, std::byte{0xFF}, std::byte{'\n'}, std::byte{0}, std::byte{'A'}};

    fs::create_directories(fs::path(path).parent_path());
    // Far longer than the five bytes that follow, so a write that did not truncate would leave a
    // tail of z.
    std::ofstream(path) << std::string(10'000, 'z');
    ASSERT_TRUE(runtime.writeBytesToFile(path, bytes));
    // The explicit length is needed: built from the literal alone, the string would end at its
    // first zero byte.
    EXPECT_EQ(fileText(path), std::string("\0\xFF\n\0A", 5));

    // Writing no bytes counts as success and still cuts the old content down to nothing.
    ASSERT_TRUE(runtime.writeBytesToFile(path, {}));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(RuntimeServicesTest, WriteThatCannotBeDoneFailsQuietly)
{
    const TempDir dir;
    QtRuntime runtime(dir.path().string());
    const std::array<std::byte, 1> bytes{std::byte{1}};
    EXPECT_FALSE(runtime.writeBytesToFile(dir.path().string(), bytes)) << "a directory";
    // A missing folder makes the write fail here, unlike the runtime's own folder, which is made
    // on demand.
    EXPECT_FALSE(runtime.writeBytesToFile(dir.path().string() + "/missing/1.skn", bytes));
    EXPECT_FALSE(runtime.writeBytesToFile("", bytes));
    // A FIFO nobody reads: the write gives up at once instead of waiting.
    const std::string fifo = (dir.path() / "fifo.skn").string();
    // Mode 0600 lets the owner open the FIFO, so what stops the write is the missing reader and
    // not the permissions.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(runtime.writeBytesToFile(fifo, bytes));
    EXPECT_TRUE(fs::is_fifo(fifo));
    // No message box may appear. The list covers the whole application, so windows of earlier
    // tests must be gone by now too.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST(RuntimeServicesTest, CurrentDateTimeIsLocalTimeNow)
{
    QtRuntime runtime;
    // DateTime has no milliseconds, so a result can lie just before an unshifted start; the second
    // of slack on each side covers that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const DateTime now = runtime.currentDateTime();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QDateTime given(QDate(now.year, now.month, now.day), QTime(now.hour, now.minute, now.second));
    EXPECT_GE(given, before);
    EXPECT_LE(given, after);
}

TEST(RuntimeServicesTest, PropertiesReachOnlyControlsThatTakeThem)
{
    const ProcRoot nothing;
    const TempDir data;
    TrainerWindow trainer(nothing.path(), data.path().string());
    trainer.open();
    QtRuntime& runtime = trainer.runtime();

    // The test never waits for a tick, because a cycle sets the button captions itself and would
    // replace the one given here.
    runtime.setControlProperty("标签69", propertyText, "文字");
    EXPECT_EQ(toUtf8(trainer.label("标签69").text()), "文字");
    runtime.setControlProperty("按钮22", propertyCaption, "按下");
    EXPECT_EQ(toUtf8(trainer.button("按钮22").text()), "按下");
    // For a timer the number propertyText stands for the interval in milliseconds, while for a
    // label it stands for the text. The timer keeps running through the change.
    runtime.setControlProperty(refreshTimerName, propertyText, 250);
    EXPECT_EQ(trainer.timer(refreshTimerName).interval(), 250);
    EXPECT_TRUE(trainer.timer(refreshTimerName).isActive());

    // Wrong property numbers, wrong kinds and unknown names change nothing.
    runtime.setControlProperty("标签69", propertyCaption, "不对");
    runtime.setControlProperty("按钮22", propertyText, "不对");
    runtime.setControlProperty("编辑框22", propertyText, "不对");
    // The property number fits a label, but the value is an integer where the label takes text, so
    // the call is ignored.
    runtime.setControlProperty("标签69", propertyText, 7);
    runtime.setControlProperty(refreshTimerName, 9, 5);
    runtime.setControlProperty("标签999", propertyText, "不对");
    runtime.setControlProperty("", propertyText, "不对");
    EXPECT_EQ(toUtf8(trainer.label("标签69").text()), "文字");
    EXPECT_EQ(toUtf8(trainer.button("按钮22").text()), "按下");
    EXPECT_EQ(trainer.editBox("编辑框22").text(), QString());
    EXPECT_EQ(trainer.timer(refreshTimerName).interval(), 250);
}

} // namespace
} // namespace tarvolin::test
