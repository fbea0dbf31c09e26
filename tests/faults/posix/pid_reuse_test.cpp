// SPDX-License-Identifier: GPL-3.0-or-later
// Linux only: the emulator ends and another process is started under exactly
// its identifier. The lookup is fresh every cycle, so the new process is
// simply found and nothing of the old one is kept.

#include "tests/faults/harness.h"
#include "tests/faults/posix/demul_in_a_folder.h"
#include "tests/faults/trainer.h"

#include "memory/linux/linux_process_platform.h"
#include "memory/process_memory.h"
#include "sim/game.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvolin::test {
namespace {

// A simulator started under exactly the identifier `pid`: clone3's set_tid
// takes that one identifier and leaves the kernel's choice of the next one
// alone for every other process. Needs CAP_SYS_ADMIN. Spoken to only through
// its memory; killed and reaped on destruction.
class SimUnderPid {
public:
    SimUnderPid(pid_t pid, const std::filesystem::path& folder, const std::string& name)
    {
        std::vector<std::string> words{simulatorPath(), "--mode", "still", "--quiet", "--name", name};
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        char* const envp[] = {nullptr};
        const std::string where = folder.string();
        const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull < 0) {
            return;
        }
        const pid_t got = forkUnderPid(pid);
        if (got == 0) {
            // The child: only async-signal-safe calls up to execve.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && chdir(where.c_str()) == 0 && dup2(devNull, 0) == 0 &&
                dup2(devNull, 1) == 1 && dup2(devNull, 2) == 2) {
                execve(argv[0], argv.data(), envp);
            }
            _exit(127);
        }
        error_ = errno;
        close(devNull);
        pid_ = got > 0 ? got : -1;
    }
    ~SimUnderPid() { kill(); }
    SimUnderPid(const SimUnderPid&) = delete;
    SimUnderPid& operator=(const SimUnderPid&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] int error() const { return error_; }
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int error_ = 0;
};

// Polls until the game's start values are in place.
bool waitForGame(ProcessPlatform& platform, std::uint32_t pid)
{
    const auto end = std::chrono::steady_clock::now() + defaultDeadline;
    while (readProcessInt(platform, pid, sim::scoreAddress) != sim::startScore) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return true;
}

TEST(EmulatorComesAndGoes, NewProcessUnderTheOldIdentifierIsSimplyFound)
{
    // The case's list shows the first emulator through its working folder, so
    // a process given its identifier again is listed by the entry it had.
    FaultSystem system;
    Trainer trainer(system.platform());
    trainer.state().flag(LockFlagId::lockHealth) = 1;

    std::uint32_t pid = 0;
    {
        const auto first = system.startEmulator();
        pid = first->id();
        first->set(sim::healthAddress, 111);
        first->set(sim::scoreAddress, 1);
        trainer.cycle();
        EXPECT_EQ(trainer.readout(0), "111");
        EXPECT_EQ(first->get(sim::healthAddress), 9999);
        first->kill();
    }
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), std::vector<std::string>(12, "-1"));

    // Another emulator, in a folder of its own, under the same identifier.
    const TempDir folder;
    std::ofstream(folder.path() / "comm") << "demul.exe\n";
    std::ofstream(folder.path() / "status") << plainStatusText(pid);
    SimUnderPid second(static_cast<pid_t>(pid), folder.path(), uniqueProcessName("tvr"));
    if (!second.started()) {
        GTEST_SKIP() << "the system does not let this test choose identifier " << pid << ": "
                     << std::strerror(second.error());
    }
    LinuxProcessPlatform direct("/nonexistent", nullptr);
    ASSERT_TRUE(waitForGame(direct, pid));
    ASSERT_EQ(writeProcessInt(direct, pid, sim::healthAddress, 222), 1);
    trainer.cycle();
    EXPECT_EQ(trainer.readout(0), "222");
    EXPECT_EQ(trainer.readout(1), std::to_string(sim::startScore)) << "nothing of the first process was kept";
    EXPECT_EQ(trainer.state().targetProcessId, pid);
    EXPECT_EQ(readProcessInt(direct, pid, sim::healthAddress), 9999);
}

} // namespace
} // namespace tarvolin::test
