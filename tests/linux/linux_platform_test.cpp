// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux platform against real processes: the simulator, and the kernel's
// refusals.
#include "memory/linux/access_hint.h"
#include "memory/linux/linux_process_platform.h"
#include "memory/process_lookup.h"
#include "memory/process_memory.h"
#include "tests/support/child_process.h"
#include "tests/support/proc_root.h"
#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace tarvolin {
namespace {

using test::privateSimArgs;
using test::ProcRoot;
using test::SimProcess;

// Checks process lookup, memory reads and writes, and resource limits by playing two views of a
// live process against each other: the platform reads or writes from outside, and the simulator
// sets or reports the same cell from within. Process walks run on the real /proc or on a made-up
// root that shows chosen entries. Tests that must give up rights or change limits do so in a
// forked child, which answers by exit code. The two cells here lie 0x2788 bytes apart, both below
// 0x2C33A000, where reads start to fail.
constexpr std::uint32_t health = 0x2C335FAC;
constexpr std::uint32_t boss9 = 0x2C338734;

TEST(LinuxPlatform, FindsTheSimulatorByItsNameInTheRealProcessList)
{
    // A name of its own, so simulators of other tests cannot answer instead.
    const std::string name = "demul.exe" + std::to_string(getpid() % 100000);
    // The remainder keeps at most five digits, so pid 1234567 gives demul.exe34567. That is 14
    // characters, and even with the x added below the name fits the 15 that Linux keeps of a
    // process name.
    SimProcess sim({"--mode", "still", "--quiet", "--name", name});
    LinuxProcessPlatform platform;
    EXPECT_EQ(findProcessByName(platform, name), sim.pid());
    std::string upper = name;
    for (char& c : upper) {
        // toupper is undefined for a negative char, hence the step through unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(findProcessByName(platform, upper), sim.pid());
    // A longer name must not match on its beginning; 0 stands for no process found.
    EXPECT_EQ(findProcessByName(platform, name + "x"), 0u);
}

TEST(LinuxPlatform, WalkSkipsWhatIsNotAProcessAndWhatEndedMeanwhile)
{
    SimProcess sim;
    ProcRoot root;
    // Neither folder is a pid: one has no digits, and the kernel never writes a pid with a leading
    // zero.
    root.addFolder("self-like");
    root.addFolder("0123");
    root.showGone(1);
    root.show(sim.pid());
    LinuxProcessPlatform platform(root.path());
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), sim.pid());

    const auto snapshot = platform.snapshotProcesses();
    ASSERT_NE(snapshot, nullptr);
    ProcessEntry entry;
    ASSERT_TRUE(snapshot->next(entry));
    EXPECT_EQ(entry.id, sim.pid());
    EXPECT_EQ(entry.exeFile, "demul.exe");
    EXPECT_FALSE(snapshot->next(entry));
}

// The kernel threads /proc lists now, by the flag in their stat.
std::set<std::uint32_t> kernelThreadsNow()
{
    std::set<std::uint32_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The name stands in parentheses and may itself hold spaces or a closing parenthesis, so
        // only the last one marks its end. A process that ended before the read leaves the text
        // empty and is passed over.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long flags = 0;
        // Skips state, ppid, pgrp, session, tty_nr and tpgid, so the next field read is flags. In
        // "2 (name) S 0 0 0 0 -1 2129984 ..." that is 2129984, or 0x208040, which has the bit
        // tested below.
        for (int i = 0; i < 6 && fields >> field; ++i) {
        }
        if (fields >> flags && (flags & 0x00200000) != 0) {
            found.insert(static_cast<std::uint32_t>(std::stoul(name)));
        }
    }
    return found;
}

// A kernel thread is never the emulator: the walk marks each one it meets and
// never lists it, walk after walk, on the host's own list.
TEST(LinuxPlatform, KernelThreadsAreMarkedAndNeverListed)
{
    const std::set<std::uint32_t> before = kernelThreadsNow();
    if (before.empty()) {
        GTEST_SKIP() << "this process list shows no kernel thread (a process namespace of its own)";
    }
    LinuxProcessPlatform platform;
    std::vector<std::uint32_t> listed;
    // Both walks use one platform, so the second meets threads the first has already marked.
    for (int walk = 0; walk < 2; ++walk) {
        const auto snapshot = platform.snapshotProcesses();
        ASSERT_NE(snapshot, nullptr);
        ProcessEntry entry;
        while (snapshot->next(entry)) {
            listed.push_back(entry.id);
        }
    }
    // Those that stayed all along; kernel workers come and go meanwhile.
    std::set<std::uint32_t> stayed;
    const std::set<std::uint32_t> after = kernelThreadsNow();
    // Needs both ranges sorted, which std::set gives. With {2, 3, 40} before and {2, 3, 57} after,
    // only 2 and 3 are held against the walks.
    std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                          std::inserter(stayed, stayed.end()));
    for (const std::uint32_t pid : listed) {
        EXPECT_FALSE(stayed.contains(pid)) << "kernel thread " << pid << " listed";
    }
    // At least, not equal: a worker that was marked and then ended is missing from the set.
    EXPECT_GE(platform.markedKernelThreads(), stayed.size());
    // With nothing listed, the loop above would pass without checking anything.
    EXPECT_GT(listed.size(), 0u);
}

TEST(LinuxPlatform, NoProcessListGivesNoSnapshot)
{
    LinuxProcessPlatform platform("/nonexistent/proc");
    EXPECT_EQ(platform.snapshotProcesses(), nullptr);
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 0u);
}

TEST(LinuxPlatform, ReadsWhatTheSimulatorHoldsAndWritesLand)
{
    SimProcess sim(privateSimArgs());
    LinuxProcessPlatform platform;
    // -1 is also what a failed read returns, so only the other values prove that the read went
    // through.
    for (const std::int32_t value : {0, 1234, -1, INT32_MIN, INT32_MAX}) {
        sim.set(health, value);
        EXPECT_EQ(readProcessInt(platform, sim.pid(), health), value);
    }
    EXPECT_EQ(writeProcessInt(platform, sim.pid(), boss9, 0), 1);
    EXPECT_EQ(sim.get(boss9), 0);
    EXPECT_EQ(writeProcessInt(platform, sim.pid(), health, 9999), 1);
    EXPECT_EQ(sim.get(health), 9999);
}

TEST(LinuxPlatform, UnmappedAddressesAndAbsentProcessesFail)
{
    SimProcess sim(privateSimArgs());
    LinuxProcessPlatform platform;
    sim.set(health, 77);
    // The last cell of the reserved pages is readable; the next page is not.
    EXPECT_EQ(readProcessInt(platform, sim.pid(), 0x2C33A000), -1);
    // Four bytes from 0x2C339FFE end at 0x2C33A001: two inside the mapping, two past it. The read
    // must fail as a whole and not return half a value.
    EXPECT_EQ(readProcessInt(platform, sim.pid(), 0x2C339FFE), -1) << "a transfer that crosses out of the mapping";
    EXPECT_EQ(writeProcessInt(platform, sim.pid(), 0x2C33A000, 1), 0);
    EXPECT_EQ(readProcessInt(platform, 0, health), -1);
    EXPECT_EQ(writeProcessInt(platform, 0, health, 1), 0);
    const std::uint32_t gone = sim.pid();
    sim.kill();
    // The last argument replaces -1 as the result of a failed read.
    EXPECT_EQ(readProcessInt(platform, gone, health, 5), 5);
    EXPECT_EQ(writeProcessInt(platform, gone, health, 1), 0);
}

TEST(LinuxPlatform, NothingStaysOpenAndTheTargetIsNeverStopped)
{
    SimProcess sim;
    ProcRoot root;
    root.show(sim.pid());
    LinuxProcessPlatform platform(root.path());
    // Counted after the platform is built, so whatever its constructor opens is in both counts.
    const std::size_t before = test::openFdCount();
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t pid = findProcessByName(platform, "demul.exe");
        ASSERT_EQ(pid, sim.pid());
        writeProcessInt(platform, pid, health, i);
        ASSERT_EQ(readProcessInt(platform, pid, health), i);
        // Takes the failing path in each round as well, so a descriptor leaked there would show in
        // the count.
        readProcessInt(platform, pid, 0x10);
    }
    EXPECT_EQ(test::openFdCount(), before);
    EXPECT_EQ(test::statusField(sim.pid(), "TracerPid"), "0");
    // Both stopped states hold a small t, "T (stopped)" and "t (tracing stop)"; running, sleeping
    // and disk sleep do not.
    EXPECT_EQ(test::statusField(sim.pid(), "State").find('t'), std::string::npos);
    EXPECT_TRUE(sim.running());
}

// Reading a process the system does not let us at: -1, and one line naming the
// fix, only once however often it happens.
TEST(LinuxPlatform, RefusedAccessGivesMinusOneAndOneHint)
{
    const test::TempFile hint;
    // Giving up root cannot be undone, so a child does it and the test process keeps its rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root may read anything; an unprivileged user may not read init.
        if (getuid() == 0 && setuid(65534) != 0) {
            _exit(3);
        }
        LinuxProcessPlatform platform("/proc", hint.get());
        int result = 0;
        // Three rounds of a read and a write make six refusals, which must still leave a single
        // line.
        for (int i = 0; i < 3; ++i) {
            if (readProcessInt(platform, 1, health) != -1 || writeProcessInt(platform, 1, health, 1) != 0) {
                result = 4;
            }
        }
        if (!platform.accessHintShown()) {
            result = 5;
        }
        // _exit does not flush stdio, so a hint still in the buffer would never reach the file the
        // parent reads.
        std::fflush(hint.get());
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::string text = hint.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    const std::optional<int> scope = yamaPtraceScope("/proc");
    // The hint quotes the setting found on this machine, so the expected text is built from it: a
    // scope of 1 gives "(kernel.yama.ptrace_scope=1)".
    EXPECT_NE(text.find(scope ? "(kernel.yama.ptrace_scope=" + std::to_string(*scope) + ")"
                              : std::string("(this kernel has no Yama)")),
              std::string::npos)
        << text;
    // Init is no plain process of this user: no helper is asked about it, and
    // the hint says why; no install of the trainer would change that.
    EXPECT_NE(text.find("that demul.exe is not a plain process of this user: it is another user's (uid 0); run "
                        "tarvolin as the user who runs demul.exe"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("make install"), std::string::npos) << text;
    EXPECT_EQ(text.find("setcap"), std::string::npos) << text;
}

// How many names the platform keeps follows from the open-file limit, which it
// raises toward the hard one as far as that needs and never lowers.
struct OpenFileLimit {
    // Also the test's name suffix, so it must be unique and hold only letters and digits.
    const char* what;
    rlim_t soft;
    rlim_t hard;
    std::size_t kept;
    rlim_t softAfter;
};

// Googletest finds this by argument lookup, so it must stay in the namespace of the type; without
// it a failure prints raw bytes.
void PrintTo(const OpenFileLimit& limit, std::ostream* out)
{
    *out << limit.what;
}

class CommCacheBound : public testing::TestWithParam<OpenFileLimit> {};

TEST_P(CommCacheBound, FollowsFromTheOpenFileLimit)
{
    const OpenFileLimit& limit = GetParam();
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // A lowered hard limit cannot be raised again without privilege, so the change stays in a
    // child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit given{limit.soft, limit.hard};
        if (setrlimit(RLIMIT_NOFILE, &given) != 0) {
            // EPERM means the row's hard limit is above the one this process may set; code 3 turns
            // that into a skip, not a failure.
            _exit(errno == EPERM ? 3 : 4);
        }
        const LinuxProcessPlatform platform("/proc", nullptr);
        rlimit after{};
        getrlimit(RLIMIT_NOFILE, &after);
        const std::string text =
            std::to_string(platform.commCacheBound()) + " " + std::to_string(after.rlim_cur) + "\n";
        _exit(write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    // The parent's copy of the write end must go first, or the read below would wait forever when
    // the child exits without writing.
    close(report[1]);
    char buffer[64] = {};
    // One byte is left unread in the zeroed buffer, so the text stays terminated.
    const ssize_t n = read(report[0], buffer, sizeof buffer - 1);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 3) {
        GTEST_SKIP() << "the system does not let this test set the hard limit to " << limit.hard;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer), std::to_string(limit.kept) + " " + std::to_string(limit.softAfter) + "\n");
}

// In these rows the kept count is the hard limit less 256, at most 4096, and the soft limit ends
// at the kept count plus 256 unless it was higher already. A hard limit of 3000 gives 2744 and
// 3000; 8192 gives 4096 and 4352; 256 leaves 0.
INSTANTIATE_TEST_SUITE_P(Limits, CommCacheBound,
                         testing::Values(OpenFileLimit{"DesktopDefaultsRaiseTheSoftLimit", 1024, 524288, 4096, 4352},
                                         OpenFileLimit{"SoftLimitBelowWhatItNeedsIsRaised", 1024, 8192, 4096, 4352},
                                         OpenFileLimit{"SoftLimitAtTheHardOne", 1024, 1024, 768, 1024},
                                         OpenFileLimit{"HardLimitBelowWhatTheMostNeed", 1024, 3000, 2744, 3000},
                                         OpenFileLimit{"PlentyIsNotLowered", 20000, 20000, 4096, 20000},
                                         OpenFileLimit{"NoRoomLeftForAny", 256, 256, 0, 256}),
                         [](const testing::TestParamInfo<OpenFileLimit>& p) { return std::string(p.param.what); });

} // namespace
} // namespace tarvolin
