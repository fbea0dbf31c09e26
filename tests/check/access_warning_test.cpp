// SPDX-License-Identifier: GPL-3.0-or-later
// The window's warning line, as a player's trainer prints it beside his
// emulator on a kernel that refuses the trainer itself (refuse-process-vm
// stands in for Yama): the helper is reached through the trust check and
// the start the window uses, and may be a stand-in that answers as a helper
// without its capability does under Yama, one that hangs, one that ends at
// once, or none; or the emulator is set-uid. Each line names the kernel's
// Yama as it is, the cause, and a fix only where one helps. Root plays the
// player, in a process list of its own.

#include "install/commands/install_commands.h"
#include "memory/linux/access_hint.h"
#include "memory/linux/linux_process_platform.h"
#include "tests/faults/trainer.h"
#include "tests/support/child_process.h"
#include "tests/support/named_case.h"
#include "tests/support/refuse_process_vm.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if !defined(TARVOLIN_HELPER_PATH) || !defined(TARVOLIN_ANSWERING_HELPER) || !defined(TARVOLIN_HELPER_CAPABILITIES) || \
    !defined(TARVOLIN_INSTALL_PREFIX)
#error "the helper, the answering stand-in, the helper's capabilities and the configured prefix"
#endif

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t player = 47170;

void own(const fs::path& path, uid_t owner, mode_t mode)
{
    if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot set up " + path.string());
    }
}

// What the player's trainer printed over three cycles with the helper at
// `helperPath`, the kernel refusing its own transfers.
std::string warningOf(const std::string& helperPath)
{
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
        throw std::runtime_error("no pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (refuseProcessVm() != VmRefusal::capabilitiesKept || !becomeUser(player, player)) {
            _exit(3);
        }
        std::string said;
        {
            const TempFile line;
            LinuxProcessPlatform platform("/proc", line.get(), helperPath);
            Trainer trainer(platform);
            trainer.cycle(3);
            said = line.text();
        } // the helper is gone before the report
        _exit(write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 4);
    }
    close(ends[1]);
    std::string said;
    std::array<char, 4096> buffer{};
    for (ssize_t n = 0; (n = read(ends[0], buffer.data(), buffer.size())) > 0;) {
        said.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the player's trainer did not finish";
    return said;
}

std::string lineFor(const std::string& cause, const std::string& fix)
{
    const std::optional<int> scope = yamaPtraceScope("/proc");
    const std::string kernel =
        scope ? "kernel.yama.ptrace_scope=" + std::to_string(*scope) : std::string("this kernel has no Yama");
    return "tarvolin: the system refused access to demul.exe's memory (" + kernel + "); " + cause +
           (fix.empty() ? "" : "; " + fix) + "\n";
}

const std::string installFix = "run tarvolin as the emulator's user, installed by root into a root-owned prefix (" +
                               installCommands(TARVOLIN_INSTALL_PREFIX) +
                               " in its source tree, or the .deb), where its helper gets the capability it needs";

struct WarningCase {
    const char* name;
    // Lays out the helper in `bin` and may start an emulator of its own;
    // gives the helper's path.
    std::function<std::string(const fs::path& root, std::unique_ptr<SimProcess>& emulator)> make;
    std::string cause; // {bin} and {root} stand for the folders
    std::string fix;
};

void PrintTo(const WarningCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string standIn(const fs::path& root, const std::string& then)
{
    const fs::path bin = root / "bin";
    fs::create_directory(bin);
    own(bin, 0, 0755);
    std::ofstream(bin / "tarvolin-helper") << "#!/bin/sh\n" << then << "\n";
    own(bin / "tarvolin-helper", 0, 0755);
    return (bin / "tarvolin-helper").string();
}

std::string capableHelper(const fs::path& root)
{
    const std::string path = standIn(root, "");
    fs::remove(path);
    fs::copy_file(TARVOLIN_HELPER_PATH, path);
    if (runProgram("setcap", {TARVOLIN_HELPER_CAPABILITIES, path}).exitCode != 0) {
        throw std::runtime_error("setcap");
    }
    return path;
}

std::string substituted(std::string text, const fs::path& root)
{
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"{bin}", (root / "bin").string()}, {"{root}", root.string()}}) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

class AccessWarning : public testing::TestWithParam<WarningCase> {
protected:
    void SetUp() override
    {
        if (getuid() != 0) {
            GTEST_SKIP() << "needs root: it plays the player and gives a copy of the helper its capability";
        }
        fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    }

    TempDir root_;
};

TEST_P(AccessWarning, NamesTheCauseAndAFixOnlyWhereOneHelps)
{
    std::unique_ptr<SimProcess> emulator;
    const std::string helper = GetParam().make(root_.path(), emulator);
    if (!emulator) {
        emulator = std::make_unique<SimProcess>(
            "setpriv",
            setprivAs(player, player, {simulatorPath(), "--mode", "still", "--quiet", "--name", "demul.exe"}));
    }
    const std::string said = warningOf(helper);
    EXPECT_EQ(said, lineFor(substituted(GetParam().cause, root_.path()), substituted(GetParam().fix, root_.path())));
    EXPECT_EQ(said.find("=?"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessWarning,
    testing::Values(
        // What a helper without its capability gets where Yama refuses it,
        // which this kernel need not do.
        WarningCase{"AHelperTheKernelRefuses",
                    [](const fs::path& root, std::unique_ptr<SimProcess>&) {
                        const std::string path =
                            standIn(root, "exec " + (root / "bin" / "answering").string() + " 'ERR 1'");
                        fs::copy_file(TARVOLIN_ANSWERING_HELPER, root / "bin" / "answering");
                        own(root / "bin" / "answering", 0, 0755);
                        return path;
                    },
                    "its helper {bin}/tarvolin-helper has no capability", installFix},
        WarningCase{"AHelperThatHangs",
                    [](const fs::path& root, std::unique_ptr<SimProcess>&) { return standIn(root, "exec sleep 1000"); },
                    "its helper {bin}/tarvolin-helper did not answer in time and was stopped; the next cycle starts "
                    "it again",
                    ""},
        WarningCase{"AHelperThatEndsAtOnce",
                    [](const fs::path& root, std::unique_ptr<SimProcess>&) { return standIn(root, "exit 3"); },
                    "its helper {bin}/tarvolin-helper ended without answering (exit status 3)", ""},
        WarningCase{
            "NoHelper",
            [](const fs::path& root, std::unique_ptr<SimProcess>&) { return (root / "tarvolin-helper").string(); },
            "its helper was not run: {root}/tarvolin-helper: No such file or directory", installFix},
        // Installed by root and capable: only the emulator's privilege is in the way.
        WarningCase{
            "ASetUidEmulatorBesideRootsHelper",
            [](const fs::path& root, std::unique_ptr<SimProcess>& emulator) {
                fs::copy_file(simulatorPath(), root / "set-uid");
                own(root / "set-uid", 0, 04755);
                emulator = std::make_unique<SimProcess>(
                    "setpriv",
                    setprivAs(player, player,
                              {(root / "set-uid").string(), "--mode", "still", "--quiet", "--name", "demul.exe"}));
                return capableHelper(root);
            },
            "that demul.exe is not a plain process of this user: it is set-uid (uid 0 beside its user's 47170), "
            "which the kernel keeps closed to its user and the helper does not reach",
            "start demul.exe from a file without that privilege (sudo chmod u-s {root}/set-uid)"}),
    caseName);

} // namespace
} // namespace tarvolin::test
