// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux trainer's platform against demul.exe running under Wine.

#include "memory/linux/linux_process_platform.h"
#include "memory/process_lookup.h"
#include "memory/process_memory.h"
#include "sim/game.h"
#include "tests/support/child_process.h"
#include "tests/support/proc_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests the Linux process platform against a Windows demul.exe running under Wine, by comparing
// what the platform finds, reads and writes with the simulator's own answers. For each test the
// fixture prepares the Wine prefix, starts a session through the Wine script and walks /proc for
// the demul.exe below it, whose pid becomes the expected result. The tests then hand the session's
// pids to a ProcRoot and point the platform at its path. Where the build, Wine or Xvfb is absent
// the tests are skipped.
const std::string wineRun = TARVOLIN_WINE_RUN;
const fs::path windowsBuild = TARVOLIN_WINDOWS_BUILD;

// Tries each PATH entry in turn for a file this user may execute. An unset PATH gives false, and
// empty entries are passed over.
bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const fs::path dir = rest.substr(0, colon);
        if (!dir.empty() && access((dir / program).c_str(), X_OK) == 0) {
            return true;
        }
        // The last entry has no colon, so the rest becomes empty and the loop ends.
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

// Gives 0 when the process has ended or its line cannot be parsed, which ends the climb in
// descendantsOf.
std::uint32_t parentOf(std::uint32_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    char state = 0;
    std::uint32_t parent = 0;
    // Scanning starts after the closing parenthesis: "7 (a b) S 5" leaves " S 5", so the parent is
    // 5.
    if (std::sscanf(text.c_str() + close + 1, " %c %u", &state, &parent) != 2) {
        return 0;
    }
    return parent;
}

// Every process below `root`, found through the parents /proc gives.
std::vector<std::uint32_t> descendantsOf(std::uint32_t root)
{
    std::vector<std::uint32_t> all;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names in /proc are processes; others, such as "self", would make stoul
        // throw.
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            all.push_back(static_cast<std::uint32_t>(std::stoul(name)));
        }
    }
    std::vector<std::uint32_t> below;
    for (const std::uint32_t pid : all) {
        // Climbs from the parent, so root itself is not in the result. With root 50, 60 under 50
        // and 70 under 60, pid 70 climbs 60, then 50, and is kept. Reaching 1 or 0 means root is
        // not above it.
        for (std::uint32_t up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == root) {
                below.push_back(pid);
                break;
            }
        }
    }
    return below;
}

class WineSimulator : public testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        demul_ = windowsBuild / "demul.exe";
        if (!fs::exists(demul_)) {
            GTEST_SKIP() << demul_ << " is not built: cmake --preset windows && cmake --build --preset windows";
        }
        if (!onPath("wine") || !onPath("Xvfb")) {
            GTEST_SKIP() << "Wine or Xvfb is not installed: scripts/install-deps windows";
        }
        prefix_ = (windowsBuild / "wineprefix").string();
        // The first use makes the prefix, which takes longer than the wait
        // for the simulator's ready line.
        const test::ProgramResult init = test::runProgram(wineRun, {"--prefix", prefix_, "--init"}, 180s);
        ASSERT_EQ(init.exitCode, 0) << init.errorOutput;
        sim_.emplace(wineRun,
                     std::vector<std::string>{"--prefix", prefix_, demul_.string(), "--mode", "still", "--quiet"});

        for (const std::uint32_t pid : descendantsOf(sim_->pid())) {
            if (test::processName(pid) == "demul.exe") {
                // A second match would leave the expected pid to the order of the walk, so it
                // fails the test.
                ASSERT_EQ(wineDemul_, 0u) << "two demul.exe in one session";
                wineDemul_ = pid;
            }
        }
        ASSERT_NE(wineDemul_, 0u) << "no process named demul.exe below the Wine session";
    }

    void TearDown() override
    {
        // Empty when SetUp stopped before starting the simulator.
        if (sim_) {
            EXPECT_EQ(sim_->quit(), 0);
        }
    }

    fs::path demul_;
    std::string prefix_;
    std::optional<test::SimProcess> sim_;
    // Zero until SetUp finds the process.
    std::uint32_t wineDemul_ = 0;
};

// The second lookup shows that the name is matched without regard to case.
TEST_F(WineSimulator, LinuxPlatformFindsItByItsExeNameAmongTheWineProcesses)
{
    const std::vector<std::uint32_t> session = descendantsOf(sim_->pid());
    EXPECT_GT(session.size(), 1u) << "Wine runs helper processes beside the program";
    test::ProcRoot root(session);
    LinuxProcessPlatform platform(root.path());
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), wineDemul_);
    EXPECT_EQ(findProcessByName(platform, "DEMUL.EXE"), wineDemul_);
}

// Checks both directions: a value written through the platform must be seen by the simulator, and
// platform reads must equal the simulator's.
TEST_F(WineSimulator, LocksLandAndReadsMatch)
{
    test::ProcRoot root(descendantsOf(sim_->pid()));
    LinuxProcessPlatform platform(root.path());
    const std::uint32_t pid = findProcessByName(platform, "demul.exe");
    ASSERT_EQ(pid, wineDemul_);

    EXPECT_EQ(writeProcessInt(platform, pid, 0x2C335FAC, 9999), 1);
    EXPECT_EQ(sim_->get(0x2C335FAC), 9999);
    EXPECT_EQ(readProcessInt(platform, pid, 0x2C335FAC), 9999);

    for (const CheatEntry& entry : cheatTable) {
        SCOPED_TRACE(entry.number);
        const std::uint32_t readout = sim::addressFromText(entry.readoutAddress);
        // The two reads come one after the other, so the value must not change between them; the
        // simulator is started in its "still" mode.
        EXPECT_EQ(readProcessInt(platform, pid, readout), sim_->get(readout));
        const std::uint32_t lock = sim::addressFromText(entry.lockAddress);
        EXPECT_EQ(writeProcessInt(platform, pid, lock, entry.lockValue), 1);
        EXPECT_EQ(sim_->get(lock), entry.lockValue);
    }
    // A failed read is expected to give -1, which a stored -1 would also give.
    EXPECT_EQ(readProcessInt(platform, pid, 0x2C33A000), -1) << "past the simulator's pages";
}

} // namespace
} // namespace tarvolin
