// Many refresh cycles against demul.exe through the real Windows platform:
// the trainer changes the twelve values its locks write and not one byte
// beside them, and nothing at all while no lock is on.

#include "tests/win32_faults/win32_fault_support.h"

#include "memory/process_memory.h"
#include "memory/win32/win32_process_platform.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolin::winfault {
namespace {

constexpr int cycles = 60;

class OnlyTheAskedBytes : public testing::TestWithParam<const wchar_t*> {};

TEST_P(OnlyTheAskedBytes, EveryLockOnWritesTheTwelveCellsAndNothingElse)
{
    const std::wstring mode = GetParam();
    Emulator emulator({L"--mode", mode, L"--quiet", L"--pattern"});
    Win32ProcessPlatform platform;
    Trainer trainer(platform);
    trainer.lockAll();

    ASSERT_EQ(emulator.command("check"), "0");
    trainer.cycle(cycles);
    EXPECT_EQ(emulator.command("check"), "0") << "bytes beside the twelve values changed";
    EXPECT_EQ(trainer.state().targetProcessId, emulator.id());

    if (mode == L"still") {
        // Nothing else moves them: each holds what its lock writes, and the
        // readouts show what the previous cycle left.
        for (std::size_t i = 0; i < 12; ++i) {
            const std::uint32_t address = readoutAddresses()[i];
            EXPECT_EQ(emulator.get(address), lockedValueAt(address)) << std::hex << address;
            EXPECT_EQ(trainer.readout(i), std::to_string(lockedValueAt(address))) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, OnlyTheAskedBytes, testing::Values(L"still", L"game"),
                         [](const testing::TestParamInfo<const wchar_t*>& p) {
                             return std::wstring(p.param) == L"still" ? std::string("still") : std::string("game");
                         });

TEST(OnlyTheAskedBytes, EveryLockOffChangesNothingAtAll)
{
    Emulator emulator({L"--mode", L"still", L"--quiet", L"--pattern"});
    Win32ProcessPlatform platform;
    Trainer trainer(platform);

    // Values of every kind, the lock values among them, so a write of one
    // would not go unseen.
    const std::vector<std::int32_t> values{1, -1, 9998, 1000000000, 12, 1, 2, 3, 4, 5, -2147483647 - 1, 2147483647};
    for (std::size_t i = 0; i < 12; ++i) {
        emulator.set(readoutAddresses()[i], values[i]);
    }
    trainer.cycle(cycles);
    EXPECT_EQ(emulator.command("check"), "0");
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(emulator.get(readoutAddresses()[i]), values[i]) << i;
        EXPECT_EQ(trainer.readout(i), std::to_string(values[i])) << i;
    }
}

// The check sees a stray write of the kind the trainer makes, through the
// same calls, so the zeros above mean something.
TEST(OnlyTheAskedBytes, CheckSeesAWriteBesideACell)
{
    Emulator emulator({L"--mode", L"still", L"--quiet", L"--pattern"});
    Win32ProcessPlatform platform;
    ASSERT_EQ(writeProcessInt(platform, emulator.id(), sim::healthAddress + 4, 0x11223344), 1);
    EXPECT_EQ(emulator.command("check"), "4");
    // 9999 is 0F 27 00 00: its first two bytes land before the cell.
    ASSERT_EQ(writeProcessInt(platform, emulator.id(), sim::healthAddress - 2, 9999), 1);
    const int beside = (sim::patternByte(sim::healthAddress - 2) != std::byte{0x0F} ? 1 : 0) +
                       (sim::patternByte(sim::healthAddress - 1) != std::byte{0x27} ? 1 : 0);
    EXPECT_EQ(beside, 2);
    EXPECT_EQ(emulator.command("check"), std::to_string(4 + beside));
}

} // namespace
} // namespace tarvolin::winfault
