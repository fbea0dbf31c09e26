// The program as `make install` lays it down, started by a player whose
// environment is hostile: a Qt plugin it names runs inside the trainer, and
// must find no capability there, while the installed helper still lets the
// player at his own emulator that the kernel closes to him.

#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef TARVOLIN_BUILD_DIR
#error "TARVOLIN_BUILD_DIR names the build folder to install from"
#endif

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* player = "47120";
const std::string hint = "tarvolin: the system refused access to demul.exe's memory";

std::string fileText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string capLine(const std::string& report, const std::string& field)
{
    const std::size_t at = report.find(field + ":\t");
    return at == std::string::npos ? "(none)" : report.substr(at + field.size() + 2, 16);
}

// Whether a process named like the helper runs in this process list.
bool helperRunning()
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        if (fileText(entry.path() / "comm") == "tarvolin-helper\n") {
            return true;
        }
    }
    return false;
}

class InstalledProgram : public testing::Test {
protected:
    void SetUp() override
    {
        if (getuid() != 0) {
            GTEST_SKIP() << "needs root: it installs, sets the helper's capability and plays another user";
        }
        fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory(writable());
        fs::permissions(writable(), fs::perms::all);
        const ProgramResult installed =
            runProgram("cmake", {"--install", TARVOLIN_BUILD_DIR, "--prefix", prefix().string()}, 60s);
        ASSERT_EQ(installed.exitCode, 0) << installed.output << installed.errorOutput;
    }

    [[nodiscard]] fs::path prefix() const { return root_.path() / "usr"; }
    [[nodiscard]] fs::path writable() const { return root_.path() / "home"; }
    [[nodiscard]] fs::path helper() const { return prefix() / "libexec" / "tarvolin" / "tarvolin-helper"; }

    // The installed trainer as the player, under a private X server, with
    // every variable an attacker would set.
    ChildProcess startTrainer()
    {
        const std::string home = writable().string();
        return ChildProcess(
            "setpriv", {std::string("--reuid=") + player, std::string("--regid=") + player, "--clear-groups", "--",
                        "env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home, "XDG_DATA_HOME=" + home, "TMPDIR=" + home,
                        "QT_PLUGIN_PATH=" TARVOLIN_HOSTILE_PLUGINS, "QT_QPA_GENERIC_PLUGINS=capreport",
                        "TARVOLIN_CAP_REPORT=" + (writable() / "caps").string(), "LD_LIBRARY_PATH=" + home,
                        TARVOLIN_WITH_XVFB, (prefix() / "bin" / "tarvolin").string()});
    }

    TempDir root_;
};

TEST_F(InstalledProgram, APluginFromTheEnvironmentFindsNoCapabilityAndTheHelperStillReads)
{
    SimProcess sim("setpriv", {std::string("--reuid=") + player, std::string("--regid=") + player, "--clear-groups",
                               simulatorPath(), "--mode", "still", "--quiet", "--not-dumpable"});
    ChildProcess trainer = startTrainer();

    const fs::path caps = writable() / "caps";
    const auto end = Clock::now() + 20s;
    while (fileText(caps).find("CapAmb") == std::string::npos && Clock::now() < end && trainer.running()) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string report = fileText(caps);
    ASSERT_NE(report, "") << "the plugin never ran: " << trainer.errorOutput();
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_EQ(capLine(report, field), "0000000000000000") << field << " in the trainer:\n" << report;
    }
    // Three cycles beside the closed emulator: the kernel refused the trainer
    // (it started its helper), and the helper answered every time (no hint).
    std::this_thread::sleep_for(3500ms);
    ASSERT_TRUE(trainer.running()) << trainer.errorOutput();
    EXPECT_TRUE(helperRunning()) << "the trainer never needed its helper: did it find the emulator?";
    EXPECT_EQ(trainer.errorOutput().find(hint), std::string::npos) << trainer.errorOutput();
}

TEST_F(InstalledProgram, WithoutTheHelpersCapabilityTheHintSaysSo)
{
    // The same install, its capability taken away: the contrast that shows
    // the test above was reading through the helper.
    ASSERT_EQ(runProgram("setcap", {"-r", helper().string()}).exitCode, 0);
    SimProcess sim("setpriv", {std::string("--reuid=") + player, std::string("--regid=") + player, "--clear-groups",
                               simulatorPath(), "--mode", "still", "--quiet", "--not-dumpable"});
    ChildProcess trainer = startTrainer();
    const auto end = Clock::now() + 20s;
    while (trainer.errorOutput().find(hint) == std::string::npos && Clock::now() < end && trainer.running()) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(trainer.errorOutput().find(hint), std::string::npos) << trainer.errorOutput();
    EXPECT_NE(trainer.errorOutput().find("setcap cap_sys_ptrace=p " + helper().string()), std::string::npos)
        << trainer.errorOutput();
}

} // namespace
} // namespace tarvolin::test
