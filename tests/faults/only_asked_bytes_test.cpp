// Many refresh cycles against the real simulator through the real Linux
// platform: the trainer changes the twelve values its locks write and not one
// byte beside them, and nothing at all while no lock is on.

#include "tests/faults/fault_support.h"

#include "memory/linux/linux_process_platform.h"
#include "memory/process_memory.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

constexpr int cycles = 200;

struct Setup {
    const char* mode;
};

void PrintTo(const Setup& setup, std::ostream* out)
{
    *out << setup.mode;
}

class OnlyTheAskedBytes : public testing::TestWithParam<Setup> {};

TEST_P(OnlyTheAskedBytes, EveryLockOnWritesTheTwelveCellsAndNothingElse)
{
    Emulator emulator({"--mode", GetParam().mode, "--quiet", "--pattern"});
    ProcRoot root;
    root.showThroughWorkingFolder(emulator.pid());
    LinuxProcessPlatform platform(root.path(), nullptr);
    Trainer trainer(platform);
    trainer.lockAll();

    ASSERT_EQ(emulator.sim().command("check"), "0");
    trainer.cycle(cycles);
    EXPECT_EQ(emulator.sim().command("check"), "0") << "bytes beside the twelve values changed";

    if (std::string(GetParam().mode) == "still") {
        // Nothing else moves them: each holds what its lock writes, and the
        // readouts show what the previous cycle left.
        for (std::size_t i = 0; i < 12; ++i) {
            const std::uint32_t address = readoutAddresses()[i];
            EXPECT_EQ(emulator.sim().get(address), lockedValueAt(address)) << std::hex << address;
            EXPECT_EQ(trainer.readout(i), std::to_string(lockedValueAt(address))) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, OnlyTheAskedBytes, testing::Values(Setup{"still"}, Setup{"game"}),
                         [](const testing::TestParamInfo<Setup>& p) { return std::string(p.param.mode); });

TEST(OnlyTheAskedBytes, EveryLockOffChangesNothingAtAll)
{
    Emulator emulator({"--mode", "still", "--quiet", "--pattern"});
    ProcRoot root;
    root.showThroughWorkingFolder(emulator.pid());
    LinuxProcessPlatform platform(root.path(), nullptr);
    Trainer trainer(platform);

    // Values of every kind, the lock values among them, so a write of one
    // would not go unseen.
    const std::vector<std::int32_t> values{1, -1, 9998, 1000000000, 12, 1, 2, 3, 4, 5, -2147483647 - 1, 2147483647};
    for (std::size_t i = 0; i < 12; ++i) {
        emulator.sim().set(readoutAddresses()[i], values[i]);
    }
    trainer.cycle(cycles);
    EXPECT_EQ(emulator.sim().command("check"), "0");
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(emulator.sim().get(readoutAddresses()[i]), values[i]) << i;
        EXPECT_EQ(trainer.readout(i), std::to_string(values[i])) << i;
    }
}

// The check itself sees a stray write of the kind the trainer makes, so the
// zeros above mean something.
TEST(OnlyTheAskedBytes, CheckSeesAWriteBesideACell)
{
    Emulator emulator({"--mode", "still", "--quiet", "--pattern"});
    LinuxProcessPlatform platform("/nonexistent", nullptr);
    ASSERT_EQ(writeProcessInt(platform, emulator.pid(), sim::healthAddress + 4, 0x11223344), 1);
    EXPECT_EQ(emulator.sim().command("check"), "4");
    // 9999 is 0F 27 00 00: its first two bytes land before the cell.
    ASSERT_EQ(writeProcessInt(platform, emulator.pid(), sim::healthAddress - 2, 9999), 1);
    const int beside = (sim::patternByte(sim::healthAddress - 2) != std::byte{0x0F} ? 1 : 0) +
                       (sim::patternByte(sim::healthAddress - 1) != std::byte{0x27} ? 1 : 0);
    EXPECT_EQ(emulator.sim().command("check"), std::to_string(4 + beside));
    EXPECT_EQ(beside, 2);
}

} // namespace
} // namespace tarvolin::test
