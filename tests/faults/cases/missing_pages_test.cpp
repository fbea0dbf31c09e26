// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator holds only some of the pages the table points into: those
// readouts show -1, the writes there fail quietly, and the rest works.
//
// The simulator gives back for good the pages left out that end the
// reservation; those between kept ones it only withdraws, and not every system
// refuses a transfer through those (see refusesPagesBetweenKeptOnes).

#include "tests/faults/harness.h"
#include "tests/faults/trainer.h"

#include "memory/process_memory.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

struct Kept {
    const char* pages;
    const char* name;
};

void PrintTo(const Kept& kept, std::ostream* out)
{
    *out << kept.pages;
}

std::set<std::size_t> pagesOf(const Kept& kept)
{
    std::set<std::size_t> pages;
    for (const char* c = kept.pages; *c != '\0'; ++c) {
        if (*c != ',') {
            pages.insert(static_cast<std::size_t>(*c - '0'));
        }
    }
    return pages;
}

bool isKept(const Kept& kept, std::uint32_t address)
{
    return pagesOf(kept).contains(sim::pageOf(address));
}

// Whether a page left out lies before a kept one.
bool hasGaps(const Kept& kept)
{
    const std::set<std::size_t> pages = pagesOf(kept);
    return !pages.empty() && pages.size() != *pages.rbegin() + 1;
}

std::vector<Kept> pageSets()
{
    const std::vector<Kept> all{
        {"0,2,4", "EvenPages"},    {"1,3", "OddPages"},          {"3", "OnlyPageThree"},
        {"0", "OnlyTheFirstPage"}, {"0,1,2", "FirstThreePages"}, {"0,1,2,3", "AllButTheLastPage"},
    };
    std::vector<Kept> here;
    for (const Kept& kept : all) {
        if (refusesPagesBetweenKeptOnes() || !hasGaps(kept)) {
            here.push_back(kept);
        }
    }
    return here;
}

class MissingPages : public testing::TestWithParam<Kept> {};

TEST_P(MissingPages, ThoseReadoutsShowMinusOneTheirWritesFailAndTheRestWorks)
{
    const Kept& kept = GetParam();
    FaultSystem system;
    const auto emulator = system.startEmulator({"--mode", "still", "--quiet", "--pattern", "--pages", kept.pages});
    ProcessPlatform& platform = system.platform();

    int keptCells = 0;
    for (const std::uint32_t address : readoutAddresses()) {
        const bool there = isKept(kept, address);
        keptCells += there ? 1 : 0;
        EXPECT_EQ(writeProcessInt(platform, emulator->id(), address, 5), there ? 1 : 0) << std::hex << address;
        EXPECT_EQ(readProcessInt(platform, emulator->id(), address), there ? 5 : -1) << std::hex << address;
        EXPECT_EQ(readProcessInt(platform, emulator->id(), address, 42), there ? 5 : 42) << std::hex << address;
    }
    ASSERT_GT(keptCells, 0);
    ASSERT_LT(keptCells, 12);

    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle(3);
    for (std::size_t i = 0; i < 12; ++i) {
        const std::uint32_t address = readoutAddresses()[i];
        if (isKept(kept, address)) {
            EXPECT_EQ(trainer.readout(i), std::to_string(lockedValueAt(address))) << i;
            EXPECT_EQ(emulator->get(address), lockedValueAt(address)) << i;
        } else {
            EXPECT_EQ(trainer.readout(i), "-1") << i;
        }
    }
    EXPECT_EQ(trainer.state().targetProcessId, emulator->id());
    EXPECT_EQ(emulator->command("check"), "0");
    EXPECT_TRUE(emulator->running());
}

INSTANTIATE_TEST_SUITE_P(Pages, MissingPages, testing::ValuesIn(pageSets()),
                         [](const testing::TestParamInfo<Kept>& p) { return std::string(p.param.name); });

// The little-endian value of the simulator's fill at `address`.
std::int32_t patternAt(std::uint32_t address)
{
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        value |= std::to_integer<std::uint32_t>(sim::patternByte(address + i)) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

TEST(MissingPages, ReadAcrossIntoAMissingPageFailsWhole)
{
    FaultSystem system;
    const auto emulator = system.startEmulator({"--mode", "still", "--quiet", "--pattern", "--pages", "0,1,2"});
    const std::uint32_t end = sim::reservedBegin + 3 * sim::pageSize;
    // Two bytes at the end of page 2, two in the missing page 3.
    EXPECT_EQ(readProcessInt(system.platform(), emulator->id(), end - 2), -1);
    EXPECT_EQ(readProcessInt(system.platform(), emulator->id(), end - 4, 0), patternAt(end - 4))
        << "the last whole cell of page 2 reads";
}

TEST(MissingPages, ReadAcrossIntoAWithdrawnPageFailsWhole)
{
    if (!refusesPagesBetweenKeptOnes()) {
        GTEST_SKIP() << "this system reads through a withdrawn page between kept ones";
    }
    FaultSystem system;
    const auto emulator = system.startEmulator({"--mode", "still", "--quiet", "--pattern", "--pages", "0,2,4"});
    const std::uint32_t pageOne = sim::reservedBegin + sim::pageSize;
    // Two bytes at the end of page 0, two at the start of the withdrawn page 1.
    EXPECT_EQ(readProcessInt(system.platform(), emulator->id(), pageOne - 2), -1);
    EXPECT_EQ(readProcessInt(system.platform(), emulator->id(), pageOne - 4, 0), patternAt(pageOne - 4))
        << "the last whole cell of page 0 reads";
    // And out of it into the kept page 2.
    EXPECT_EQ(readProcessInt(system.platform(), emulator->id(), pageOne + sim::pageSize - 2), -1);
}

} // namespace
} // namespace tarvolin::test
