// SPDX-License-Identifier: GPL-3.0-or-later
// Many refresh cycles against the real simulator through the real platform:
// the trainer changes the twelve values its locks write and not one byte
// beside them, and nothing at all while no lock is on.

#include "tests/faults/harness.h"
#include "tests/faults/trainer.h"

#include "memory/process_memory.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

const SimArgs patterned{"--mode", "still", "--quiet", "--pattern"};

struct Mode {
    const char* name;
};

void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

class OnlyTheAskedBytes : public testing::TestWithParam<Mode> {};

TEST_P(OnlyTheAskedBytes, EveryLockOnWritesTheTwelveCellsAndNothingElse)
{
    const std::string mode = GetParam().name;
    FaultSystem system;
    const auto emulator = system.startEmulator({"--mode", mode, "--quiet", "--pattern"});
    Trainer trainer(system.platform());
    trainer.lockAll();

    ASSERT_EQ(emulator->command("check"), "0");
    trainer.cycle(budget().manyCycles);
    EXPECT_EQ(emulator->command("check"), "0") << "bytes beside the twelve values changed";
    EXPECT_EQ(trainer.state().targetProcessId, emulator->id());

    if (mode == "still") {
        // Nothing else moves them: each holds what its lock writes, and the
        // readouts show what the previous cycle left.
        for (std::size_t i = 0; i < 12; ++i) {
            const std::uint32_t address = readoutAddresses()[i];
            EXPECT_EQ(emulator->get(address), lockedValueAt(address)) << std::hex << address;
            EXPECT_EQ(trainer.readout(i), std::to_string(lockedValueAt(address))) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, OnlyTheAskedBytes, testing::Values(Mode{"still"}, Mode{"game"}),
                         [](const testing::TestParamInfo<Mode>& p) { return std::string(p.param.name); });

TEST(OnlyTheAskedBytes, EveryLockOffChangesNothingAtAll)
{
    FaultSystem system;
    const auto emulator = system.startEmulator(patterned);
    Trainer trainer(system.platform());

    // Values of every kind, the lock values among them, so a write of one
    // would not go unseen.
    const std::vector<std::int32_t> values{1, -1, 9998, 1000000000, 12, 1, 2, 3, 4, 5, -2147483647 - 1, 2147483647};
    for (std::size_t i = 0; i < 12; ++i) {
        emulator->set(readoutAddresses()[i], values[i]);
    }
    trainer.cycle(budget().manyCycles);
    EXPECT_EQ(emulator->command("check"), "0");
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(emulator->get(readoutAddresses()[i]), values[i]) << i;
        EXPECT_EQ(trainer.readout(i), std::to_string(values[i])) << i;
    }
}

// The check sees a stray write of the kind the trainer makes, through the
// same calls, so the zeros above mean something.
TEST(OnlyTheAskedBytes, CheckSeesAWriteBesideACell)
{
    FaultSystem system;
    const auto emulator = system.startEmulator(patterned);
    ProcessPlatform& platform = system.platform();
    ASSERT_EQ(writeProcessInt(platform, emulator->id(), sim::healthAddress + 4, 0x11223344), 1);
    EXPECT_EQ(emulator->command("check"), "4");
    // 9999 is 0F 27 00 00: its first two bytes land before the cell.
    ASSERT_EQ(writeProcessInt(platform, emulator->id(), sim::healthAddress - 2, 9999), 1);
    const int beside = (sim::patternByte(sim::healthAddress - 2) != std::byte{0x0F} ? 1 : 0) +
                       (sim::patternByte(sim::healthAddress - 1) != std::byte{0x27} ? 1 : 0);
    EXPECT_EQ(beside, 2);
    EXPECT_EQ(emulator->command("check"), std::to_string(4 + beside));
}

} // namespace
} // namespace tarvolin::test
