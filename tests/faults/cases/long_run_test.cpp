// SPDX-License-Identifier: GPL-3.0-or-later
// A long run of the trainer's cycle against the playing simulator, every lock
// on: handles or descriptors, heap blocks and memory stay where they were
// after the warm-up. The process list shows only the simulator, so on Linux a
// cycle costs tens of microseconds rather than a walk of the machine's
// processes; under Wine it costs well over 100 ms, so the run is what fits in
// about a minute there. A leak still shows: the handle count and the number of
// live heap blocks must not move at all.

#include "tests/faults/harness.h"
#include "tests/faults/trainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Every heap block this program takes through new, counted while it lives.
namespace {
std::atomic<long> liveBlocks{0};

void* take(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++liveBlocks;
    return block;
}

void give(void* block) noexcept
{
    if (block != nullptr) {
        --liveBlocks;
        std::free(block);
    }
}
} // namespace

void* operator new(std::size_t size)
{
    return take(size);
}
void* operator new[](std::size_t size)
{
    return take(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return take(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* block) noexcept
{
    give(block);
}
void operator delete[](void* block) noexcept
{
    give(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    give(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    give(block);
}

namespace tarvolin::test {
namespace {

TEST(LongRun, ManyCyclesKeepHandlesAndMemoryFlat)
{
    FaultSystem system;
    const auto emulator = system.startEmulator({"--mode", "game", "--quiet", "--pattern"});
    Trainer trainer(system.platform());
    trainer.lockAll();
    const Budget& run = budget();

    trainer.cycle(run.longRunWarmUp);
    const std::size_t handles = ownHandles();
    const std::vector<MemoryFigure> before = ownMemory();
    const long blocks = liveBlocks;
    ASSERT_GT(handles, 0u);
    for (const MemoryFigure& figure : before) {
        ASSERT_GT(figure.bytes, 0u) << figure.name;
    }

    const auto start = std::chrono::steady_clock::now();
    trainer.cycle(run.longRunCycles);
    const auto spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Everything measured before the first check: a failure's report takes
    // memory and handles of its own.
    const long blocksAfter = liveBlocks;
    const std::size_t handlesAfter = ownHandles();
    const std::vector<MemoryFigure> after = ownMemory();

    EXPECT_EQ(blocksAfter, blocks) << "heap blocks taken by the cycles and never given back";
    EXPECT_EQ(handlesAfter, handles);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_LE(after[i].bytes, before[i].bytes + run.longRunSlackBytes)
            << before[i].name << " " << before[i].bytes << " after the warm-up, " << after[i].bytes << " at the end";
        RecordProperty(before[i].name + "_start", std::to_string(before[i].bytes));
        RecordProperty(before[i].name + "_end", std::to_string(after[i].bytes));
    }
    RecordProperty("cycles", run.longRunCycles);
    RecordProperty("microseconds_per_cycle", std::to_string(spent * 1e6 / run.longRunCycles));

    // Still working at the end: the target found, the locks writing, nothing beside them.
    EXPECT_EQ(trainer.state().targetProcessId, emulator->id());
    EXPECT_NE(trainer.readout(0), "-1");
    EXPECT_EQ(emulator->get(0x2C33839C), 0) << "boss 5, zeroed by the kill of boss 4";
    EXPECT_EQ(emulator->command("check"), "0");
    EXPECT_TRUE(emulator->running());
}

} // namespace
} // namespace tarvolin::test
