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
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvolin::test {
namespace {

// The simulator's words for running in `folder`: sh changes folder and makes
// way for the simulator in the same process.
std::vector<std::string> simInFolder(const std::filesystem::path& folder, const std::string& name)
{
    return {"-c", "cd \"$0\" && exec \"$@\"", folder.string(), simulatorPath(), "--mode", "still", "--quiet", "--name",
            name};
}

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
    // clone3's set_tid takes that one identifier and leaves the kernel's choice
    // of the next one alone for every other process; it needs CAP_SYS_ADMIN.
    std::optional<ChildProcess> second;
    try {
        second.emplace("/bin/sh", simInFolder(folder.path(), uniqueProcessName("tvr")), static_cast<pid_t>(pid));
    } catch (const std::system_error& refused) {
        GTEST_SKIP() << "the system does not let this test choose identifier " << pid << ": " << refused.what();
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
