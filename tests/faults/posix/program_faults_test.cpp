// SPDX-License-Identifier: GPL-3.0-or-later
// The whole Linux program, started as a user starts it, under a private X
// server: a skin folder it cannot write, and an emulator it may not read.

#include "tests/qt/x11_windows.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string oldSkin = "an old skin the user keeps\n";

struct InTheWay {
    const char* what;
    bool readOnly;                   // the data folder cannot be written
    void (*layOut)(const fs::path&); // prepares the data folder
    void (*expectAfter)(const fs::path&);
};

void PrintTo(const InTheWay& way, std::ostream* out)
{
    *out << way.what;
}

class SkinFolder : public testing::TestWithParam<InTheWay> {};

// Read-only folders: as root a bind mount made read-only in a mount
// namespace of the program's own (root writes through any mode bits);
// otherwise the mode bits.
ChildProcess startTrainer(const fs::path& dataHome, bool readOnly)
{
    if (readOnly && geteuid() == 0) {
        return ChildProcess("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                                        "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && "
                                        "export XDG_DATA_HOME=\"$0\" && exec \"$1\"",
                                        dataHome.string(), TARVOLIN_PROGRAM});
    }
    if (readOnly) {
        for (const auto& entry : fs::recursive_directory_iterator(dataHome)) {
            fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        }
        fs::permissions(dataHome, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    return ChildProcess("sh",
                        {"-c", "export XDG_DATA_HOME=\"$0\" && exec \"$1\"", dataHome.string(), TARVOLIN_PROGRAM});
}

TEST_P(SkinFolder, ProgramRunsClosesWithZeroAndLeavesWhatIsThere)
{
    const TempDir data;
    GetParam().layOut(data.path());
    ChildProcess trainer = startTrainer(data.path(), GetParam().readOnly);

    X11Connection x11;
    ASSERT_NO_FATAL_FAILURE(closeAfterACoupleOfCycles(x11, trainer, 10s));
    // Nothing about the skin is said anywhere.
    EXPECT_EQ(trainer.errorOutput().find("skn"), std::string::npos) << trainer.errorOutput();
    EXPECT_EQ(trainer.errorOutput().find("tarvolin"), std::string::npos) << trainer.errorOutput();

    // Writable again, for the checks and the clean-up.
    fs::permissions(data.path(), fs::perms::owner_all, fs::perm_options::add);
    if (fs::is_directory(data.path() / "tarvolin")) {
        fs::permissions(data.path() / "tarvolin", fs::perms::owner_all, fs::perm_options::add);
    }
    GetParam().expectAfter(data.path());
}

INSTANTIATE_TEST_SUITE_P(
    InTheWay, SkinFolder,
    testing::Values(InTheWay{"ReadOnlyDataFolder", true, [](const fs::path&) {},
                             [](const fs::path& data) { EXPECT_FALSE(fs::exists(data / "tarvolin")); }},
                    InTheWay{"ReadOnlySkinFolder", true,
                             [](const fs::path& data) { fs::create_directory(data / "tarvolin"); },
                             [](const fs::path& data) { EXPECT_FALSE(fs::exists(data / "tarvolin" / "1.skn")); }},
                    InTheWay{"ReadOnlyFolderWithAnOldSkin", true,
                             [](const fs::path& data) {
                                 fs::create_directory(data / "tarvolin");
                                 std::ofstream(data / "tarvolin" / "1.skn") << oldSkin;
                             },
                             [](const fs::path& data) { EXPECT_EQ(fileText(data / "tarvolin" / "1.skn"), oldSkin); }},
                    // Opening a FIFO to write waits for a reader that never comes.
                    InTheWay{"FifoWhereTheSkinGoes", false,
                             [](const fs::path& data) {
                                 fs::create_directory(data / "tarvolin");
                                 ASSERT_EQ(mkfifo((data / "tarvolin" / "1.skn").c_str(), 0644), 0);
                             },
                             [](const fs::path& data) { EXPECT_TRUE(fs::is_fifo(data / "tarvolin" / "1.skn")); }}),
    [](const testing::TestParamInfo<InTheWay>& p) { return std::string(p.param.what); });

// As root: the program as another user, beside that user's own emulator, on
// a kernel that refuses the program the emulator's memory (refuse-process-vm
// stands in for Yama), both in a process namespace of their own so that the
// program sees only that emulator. The program is a copy with no helper
// beside it: without Yama nothing would stop the build's helper, which has no
// capability, from reading the emulator.
TEST(RefusedTarget, WholeProgramSaysSoOnceOnStandardError)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as another user";
    }
    const TempDir data;
    fs::permissions(data.path(), fs::perms::all);
    const TempDir alone;
    fs::permissions(alone.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    const fs::path program = alone.path() / "tarvolin";
    fs::copy_file(TARVOLIN_PROGRAM, program);
    ChildProcess trainer("unshare", {"--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c",
                                     "setpriv --reuid=65534 --regid=65534 --clear-groups -- \"$0\" --mode still "
                                     "--quiet </dev/null >/dev/null 2>&1 & "
                                     "export XDG_DATA_HOME=\"$2\" && "
                                     "exec \"$3\" -- setpriv --reuid=65534 --regid=65534 --clear-groups -- \"$1\"",
                                     simulatorPath(), program.string(), data.path().string(), refuseProcessVmPath()});
    const std::string hint = "tarvolin: the system refused access to demul.exe's memory";
    const auto end = Clock::now() + 15s;
    while (trainer.errorOutput().find(hint) == std::string::npos && Clock::now() < end && trainer.running()) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(trainer.errorOutput().find(hint), std::string::npos) << trainer.errorOutput();
    // Three more cycles, a second apart, must not repeat it.
    std::this_thread::sleep_for(3500ms);
    ASSERT_TRUE(trainer.running()) << trainer.errorOutput();
    const std::string text = trainer.errorOutput();
    std::size_t count = 0;
    for (std::size_t at = text.find(hint); at != std::string::npos; at = text.find(hint, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << text;
    const std::size_t line = text.find(hint);
    EXPECT_NE(text.find('\n', line), std::string::npos) << "the hint is one whole line";
}

} // namespace
} // namespace tarvolin::test
