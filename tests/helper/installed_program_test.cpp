// SPDX-License-Identifier: GPL-3.0-or-later
// The program as `make install` lays it down, started by a player whose
// environment is hostile: a Qt plugin it names runs inside the trainer, and
// must find no capability there, while the installed helper still lets the
// player at his own emulator on a kernel that refuses the trainer itself
// (refuse-process-vm stands in for Yama).
//
// An installed trainer runs only the helper at the path it was configured
// for, so the install goes to that very prefix: in a mount namespace of the
// trainer's own, where a fresh root-owned folder is mounted over the prefix,
// root installs the build there as `sudo make install` does, capability
// included, and the trainer starts from there. The real prefix stays as it is.

#include "install/commands/install_commands.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/refuse_process_vm.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if !defined(TARVOLIN_BUILD_DIR) || !defined(TARVOLIN_INSTALL_PREFIX) || !defined(TARVOLIN_INSTALLED_TRAINER) ||       \
    !defined(TARVOLIN_INSTALLED_HELPER) || !defined(TARVOLIN_HELPER_CAPABILITIES)
#error "the build folder, the prefix it was configured for, its paths there and the helper's capabilities"
#endif

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uid_t player = 47120;
const std::string hint = "tarvolin: the system refused access to demul.exe's memory";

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
            GTEST_SKIP() << "needs root: it installs, mounts, sets the helper's capability and plays another user";
        }
        if (!fs::is_directory(TARVOLIN_INSTALL_PREFIX)) {
            GTEST_SKIP() << "the configured prefix " TARVOLIN_INSTALL_PREFIX " is no folder here to mount over";
        }
        const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(root_.path(), open);
        fs::create_directory(prefix());
        fs::permissions(prefix(), open);
        fs::create_directory(writable());
        fs::permissions(writable(), fs::perms::all);
    }

    // What is mounted over the configured prefix: root's, as the prefix is.
    [[nodiscard]] fs::path prefix() const { return root_.path() / "prefix"; }
    [[nodiscard]] fs::path writable() const { return root_.path() / "home"; }

    // The installed trainer as the player, under a private X server, with
    // every variable an attacker would set, behind the stand-in for a
    // hardened kernel (installed by root, so the helper keeps its capability);
    // in a mount namespace where the build was just installed, as root, into
    // the configured prefix. Without `capability` the helper's is taken away
    // again.
    ChildProcess startTrainer(bool capability)
    {
        const std::string home = writable().string();
        // The checks before the install keep it off the real prefix should
        // the mount not have taken. getcap's answer appears whole, by a
        // rename, since the test reads it as soon as it is there.
        const std::string script = "set -e; mount --bind \"$1\" \"$2\"; "
                                   "[ \"$(stat -c %d:%i \"$1\")\" = \"$(stat -c %d:%i \"$2\")\" ]; "
                                   "cmake --install \"$3\" > \"$4/install.log\" 2>&1; "
                                   "if [ \"$5\" = without ]; then setcap -r \"$6\"; fi; "
                                   "getcap \"$6\" > \"$4/getcap.part\"; mv \"$4/getcap.part\" \"$4/getcap\"; "
                                   "shift 6; exec \"$@\"";
        std::vector<std::string> args{"--mount",
                                      "--propagation",
                                      "private",
                                      "sh",
                                      "-c",
                                      script,
                                      "sh",
                                      prefix().string(),
                                      TARVOLIN_INSTALL_PREFIX,
                                      TARVOLIN_BUILD_DIR,
                                      root_.path().string(),
                                      capability ? "with" : "without",
                                      TARVOLIN_INSTALLED_HELPER};
        const std::vector<std::string> asPlayer =
            setprivAs(player, player,
                      {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home, "XDG_DATA_HOME=" + home, "TMPDIR=" + home,
                       "QT_PLUGIN_PATH=" TARVOLIN_HOSTILE_PLUGINS, "QT_QPA_GENERIC_PLUGINS=capreport",
                       "TARVOLIN_CAP_REPORT=" + (writable() / "caps").string(), "LD_LIBRARY_PATH=" + home,
                       TARVOLIN_WITH_XVFB, TARVOLIN_INSTALLED_TRAINER});
        args.insert(args.end(), {refuseProcessVmPath(), "--", "setpriv"});
        args.insert(args.end(), asPlayer.begin(), asPlayer.end());
        return ChildProcess("unshare", args);
    }

    // What getcap said of the installed helper; the install's log when it never got that far.
    std::string helperCapabilities(ChildProcess& trainer)
    {
        const auto end = Clock::now() + 60s;
        while (!fs::exists(root_.path() / "getcap") && Clock::now() < end && trainer.running()) {
            std::this_thread::sleep_for(50ms);
        }
        if (!fs::exists(root_.path() / "getcap")) {
            return "(not installed) " + fileText(root_.path() / "install.log") + trainer.errorOutput();
        }
        return fileText(root_.path() / "getcap");
    }

    TempDir root_;
};

TEST_F(InstalledProgram, APluginFromTheEnvironmentFindsNoCapabilityAndTheHelperStillReads)
{
    SimProcess sim("setpriv", setprivAs(player, player, {simulatorPath(), "--mode", "still", "--quiet"}));
    ChildProcess trainer = startTrainer(true);
    // The install gave the helper exactly its capabilities, there.
    ASSERT_EQ(helperCapabilities(trainer),
              std::string(TARVOLIN_INSTALLED_HELPER " " TARVOLIN_HELPER_CAPABILITIES "\n"));

    const fs::path caps = writable() / "caps";
    const auto end = Clock::now() + 20s;
    while (fileText(caps).find("CapAmb") == std::string::npos && Clock::now() < end && trainer.running()) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string report = fileText(caps);
    ASSERT_NE(report, "") << "the plugin never ran: " << trainer.errorOutput();
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_EQ(statusFieldIn(report, field), "0000000000000000") << field << " in the trainer:\n" << report;
    }
    // Three cycles beside the emulator: the kernel refused the trainer (it
    // started its helper), and the helper answered every time (no hint).
    std::this_thread::sleep_for(3500ms);
    ASSERT_TRUE(trainer.running()) << trainer.errorOutput();
    EXPECT_TRUE(helperRunning()) << "the trainer never needed its helper: did it find the emulator?";
    EXPECT_EQ(trainer.errorOutput().find(hint), std::string::npos) << trainer.errorOutput();
}

TEST_F(InstalledProgram, WithoutTheHelpersCapabilityTheHintSaysSo)
{
    // The same install, its capability taken away: the contrast that shows
    // the test above was reading through the helper. The hint names the
    // cause and the install that gives the capability, and no setcap.
    if (!kernelRefusesUnrelatedTracers()) {
        GTEST_SKIP() << "without Yama nothing on this kernel refuses a helper without its capability its user's "
                        "dumpable emulator (/proc/<pid>/mem); the stand-in refuses only the trainer's own calls";
    }
    SimProcess sim("setpriv", setprivAs(player, player, {simulatorPath(), "--mode", "still", "--quiet"}));
    ChildProcess trainer = startTrainer(false);
    ASSERT_EQ(helperCapabilities(trainer), "");
    const auto end = Clock::now() + 20s;
    while (trainer.errorOutput().find(hint) == std::string::npos && Clock::now() < end && trainer.running()) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string said = trainer.errorOutput();
    ASSERT_NE(said.find(hint), std::string::npos) << said;
    EXPECT_NE(said.find("its helper " TARVOLIN_INSTALLED_HELPER " has no capability"), std::string::npos) << said;
    EXPECT_NE(said.find("(" + installCommands(TARVOLIN_INSTALL_PREFIX) + " in its source tree, or the .deb)"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("setcap"), std::string::npos) << said;
}

} // namespace
} // namespace tarvolin::test
