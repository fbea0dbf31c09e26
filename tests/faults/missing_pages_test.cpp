// The emulator holds only some of the pages the table points into: those
// readouts show -1, the writes there fail quietly, and the rest works.

#include "tests/faults/fault_support.h"

#include "memory/linux/linux_process_platform.h"
#include "memory/process_memory.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolin::test {
namespace {

// Names the pages the simulator keeps, as a list of page digits handed to --pages, and the suffix
// that labels the case. The tests first call the platform's single reads and writes on each cell,
// then run whole trainer cycles over the same gaps, and last try reads that straddle a page edge.
struct Kept {
    const char* pages;
    const char* name;
};

void PrintTo(const Kept& kept, std::ostream* out)
{
    *out << kept.pages;
}

// Looks for the page number as one character, so it holds only while page numbers stay below 10:
// an address on page 3 is found in "1,3" but not in "0,2,4".
bool isKept(const Kept& kept, std::uint32_t address)
{
    return std::string(kept.pages).find(static_cast<char>('0' + sim::pageOf(address))) != std::string::npos;
}

class MissingPages : public testing::TestWithParam<Kept> {};

TEST_P(MissingPages, ThoseReadoutsShowMinusOneTheirWritesFailAndTheRestWorks)
{
    const Kept& kept = GetParam();
    Emulator emulator({"--mode", "still", "--quiet", "--pattern", "--pages", kept.pages});
    ProcRoot root;
    root.showThroughWorkingFolder(emulator.pid());
    LinuxProcessPlatform platform(root.path(), nullptr);

    int keptCells = 0;
    for (const std::uint32_t address : readoutAddresses()) {
        const bool there = isKept(kept, address);
        keptCells += there ? 1 : 0;
        EXPECT_EQ(writeProcessInt(platform, emulator.pid(), address, 5), there ? 1 : 0) << std::hex << address;
        EXPECT_EQ(readProcessInt(platform, emulator.pid(), address), there ? 5 : -1) << std::hex << address;
        // A fallback other than -1 shows that a failed read gives back the caller's value.
        EXPECT_EQ(readProcessInt(platform, emulator.pid(), address, 42), there ? 5 : 42) << std::hex << address;
    }
    // Both kinds of cell must occur, or one branch of the loop below would go untested.
    ASSERT_GT(keptCells, 0);
    ASSERT_LT(keptCells, 12);

    Trainer trainer(platform);
    trainer.lockAll();
    // A readout shows what was read before that cycle's write, so the first cycle still shows the
    // 5 from above and a later one the locked value.
    trainer.cycle(3);
    for (std::size_t i = 0; i < 12; ++i) {
        const std::uint32_t address = readoutAddresses()[i];
        if (isKept(kept, address)) {
            EXPECT_EQ(trainer.readout(i), std::to_string(lockedValueAt(address))) << i;
            EXPECT_EQ(emulator.sim().get(address), lockedValueAt(address)) << i;
        } else {
            EXPECT_EQ(trainer.readout(i), "-1") << i;
        }
    }
    EXPECT_EQ(trainer.state().targetProcessId, emulator.pid());
    EXPECT_EQ(emulator.sim().command("check"), "0");
    EXPECT_TRUE(emulator.sim().running());
}

// The names are separate from the page lists because gtest allows no commas in a test name.
INSTANTIATE_TEST_SUITE_P(Pages, MissingPages,
                         testing::Values(Kept{"0,2,4", "EvenPages"}, Kept{"1,3", "OddPages"},
                                         Kept{"3", "OnlyPageThree"}),
                         [](const testing::TestParamInfo<Kept>& p) { return std::string(p.param.name); });

TEST(MissingPages, ReadAcrossIntoAWithdrawnPageFailsWhole)
{
    Emulator emulator({"--mode", "still", "--quiet", "--pattern", "--pages", "0,2,4"});
    // The pid is passed directly, so no process list is needed.
    LinuxProcessPlatform platform("/nonexistent", nullptr);
    // Two bytes at the end of page 0, two at the start of the withdrawn page 1.
    EXPECT_EQ(readProcessInt(platform, emulator.pid(), sim::reservedBegin + sim::pageSize - 2), -1);
    // Expected value put together little-endian, lowest address in the lowest byte.
    EXPECT_EQ(readProcessInt(platform, emulator.pid(), sim::reservedBegin + sim::pageSize - 4, 0),
              static_cast<std::int32_t>(std::to_integer<std::uint32_t>(sim::patternByte(0x2C335FFC)) |
                                        std::to_integer<std::uint32_t>(sim::patternByte(0x2C335FFD)) << 8 |
                                        std::to_integer<std::uint32_t>(sim::patternByte(0x2C335FFE)) << 16 |
                                        std::to_integer<std::uint32_t>(sim::patternByte(0x2C335FFF)) << 24))
        << "the last whole cell of page 0 reads";
    // The reverse case: the first two bytes are on withdrawn page 1, the last two on kept page 2.
    EXPECT_EQ(readProcessInt(platform, emulator.pid(), sim::reservedBegin + 2 * sim::pageSize - 2), -1);
}

} // namespace
} // namespace tarvolin::test
