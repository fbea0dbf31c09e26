// The emulator holds only some of the pages the table points into: those
// readouts show -1, the writes there return 0, and the rest works.
//
// The pages left out end the reservation. The simulator gives those back for
// good; pages between kept ones are only decommitted, and Wine's
// ReadProcessMemory reads zeros through decommitted pages where Windows
// refuses, so under Wine only a missing end can be told from memory.

#include "tests/win32_faults/win32_fault_support.h"

#include "memory/process_memory.h"
#include "memory/win32/win32_process_platform.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolin::winfault {
namespace {

struct Kept {
    const wchar_t* pages;
    std::size_t count; // pages 0 to count - 1
    const char* name;
};

void PrintTo(const Kept& kept, std::ostream* out)
{
    *out << kept.name;
}

class MissingPages : public testing::TestWithParam<Kept> {};

TEST_P(MissingPages, ThoseReadoutsShowMinusOneTheirWritesFailAndTheRestWorks)
{
    const Kept& kept = GetParam();
    Emulator emulator({L"--mode", L"still", L"--quiet", L"--pattern", L"--pages", kept.pages});
    Win32ProcessPlatform platform;
    const auto there = [&](std::uint32_t address) { return sim::pageOf(address) < kept.count; };

    int keptCells = 0;
    for (const std::uint32_t address : readoutAddresses()) {
        keptCells += there(address) ? 1 : 0;
        EXPECT_EQ(writeProcessInt(platform, emulator.id(), address, 5), there(address) ? 1 : 0) << std::hex << address;
        EXPECT_EQ(readProcessInt(platform, emulator.id(), address), there(address) ? 5 : -1) << std::hex << address;
        EXPECT_EQ(readProcessInt(platform, emulator.id(), address, 42), there(address) ? 5 : 42) << std::hex << address;
    }
    ASSERT_GT(keptCells, 0);
    ASSERT_LT(keptCells, 12);

    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle(3);
    for (std::size_t i = 0; i < 12; ++i) {
        const std::uint32_t address = readoutAddresses()[i];
        if (there(address)) {
            EXPECT_EQ(trainer.readout(i), std::to_string(lockedValueAt(address))) << i;
            EXPECT_EQ(emulator.get(address), lockedValueAt(address)) << i;
        } else {
            EXPECT_EQ(trainer.readout(i), "-1") << i;
        }
    }
    EXPECT_EQ(trainer.state().targetProcessId, emulator.id());
    EXPECT_EQ(emulator.command("check"), "0");
    EXPECT_TRUE(emulator.running());
}

INSTANTIATE_TEST_SUITE_P(Pages, MissingPages,
                         testing::Values(Kept{L"0", 1, "OnlyTheFirstPage"}, Kept{L"0,1,2", 3, "FirstThreePages"},
                                         Kept{L"0,1,2,3", 4, "AllButTheLastPage"}),
                         [](const testing::TestParamInfo<Kept>& p) { return std::string(p.param.name); });

TEST(MissingPages, ReadAcrossIntoAMissingPageFailsWhole)
{
    Emulator emulator({L"--mode", L"still", L"--quiet", L"--pattern", L"--pages", L"0,1,2"});
    Win32ProcessPlatform platform;
    const std::uint32_t end = sim::reservedBegin + 3 * sim::pageSize;
    // Two bytes at the end of page 2, two in the missing page 3.
    EXPECT_EQ(readProcessInt(platform, emulator.id(), end - 2), -1);
    EXPECT_EQ(readProcessInt(platform, emulator.id(), end - 4, 0),
              static_cast<std::int32_t>(std::to_integer<std::uint32_t>(sim::patternByte(end - 4)) |
                                        std::to_integer<std::uint32_t>(sim::patternByte(end - 3)) << 8 |
                                        std::to_integer<std::uint32_t>(sim::patternByte(end - 2)) << 16 |
                                        std::to_integer<std::uint32_t>(sim::patternByte(end - 1)) << 24))
        << "the last whole cell of page 2 reads";
}

} // namespace
} // namespace tarvolin::winfault
