// A long run of the trainer's cycle against the playing demul.exe under Wine,
// every lock on: handles, private bytes and working set stay where they were
// after the warm-up.
//
// Under Wine a cycle costs well over 100 ms, nearly all of it in its 13
// process snapshots (Wine builds each through the server and a fresh shared
// section), so the count is what fits in about a minute rather than the
// hundred thousand cycles of the Linux run. A leak still shows: the handle
// count and the number of live heap blocks must not move at all, and the
// system's memory figures did not move by one page in trial runs.

#include "tests/win32_faults/win32_fault_support.h"

#include "memory/win32/win32_process_platform.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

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

namespace tarvolin::winfault {
namespace {

constexpr int warmUpCycles = 20;
constexpr int cycles = 300;
constexpr std::size_t slackBytes = 64 * 1024;

TEST(LongRun, ManyCyclesKeepHandlesAndMemoryFlat)
{
    Emulator emulator({L"--mode", L"game", L"--quiet", L"--pattern"});
    Win32ProcessPlatform platform;
    Trainer trainer(platform);
    trainer.lockAll();

    trainer.cycle(warmUpCycles);
    const std::size_t handles = wintest::handleCount(GetCurrentProcessId());
    const MemoryUse before = ownMemoryUse();
    const long blocks = liveBlocks;
    ASSERT_GT(handles, 0u);
    ASSERT_GT(before.privateBytes, 0u);
    ASSERT_GT(before.workingSet, 0u);

    const auto start = std::chrono::steady_clock::now();
    trainer.cycle(cycles);
    const auto spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Everything measured before the first check: a failure's report takes
    // memory and handles of its own.
    const long blocksAfter = liveBlocks;
    const std::size_t handlesAfter = wintest::handleCount(GetCurrentProcessId());
    const MemoryUse after = ownMemoryUse();

    EXPECT_EQ(blocksAfter, blocks) << "heap blocks taken by the cycles and never given back";
    EXPECT_EQ(handlesAfter, handles);
    EXPECT_LE(after.privateBytes, before.privateBytes + slackBytes)
        << "private bytes " << before.privateBytes << " after the warm-up, " << after.privateBytes << " at the end";
    EXPECT_LE(after.workingSet, before.workingSet + slackBytes)
        << "working set " << before.workingSet << " after the warm-up, " << after.workingSet << " at the end";
    EXPECT_LE(after.peakWorkingSet, before.peakWorkingSet + slackBytes)
        << "peak working set " << before.peakWorkingSet << " after the warm-up, " << after.peakWorkingSet
        << " at the end";
    RecordProperty("cycles", cycles);
    RecordProperty("microseconds_per_cycle", std::to_string(spent * 1e6 / cycles));
    RecordProperty("private_bytes_start", std::to_string(before.privateBytes));
    RecordProperty("private_bytes_end", std::to_string(after.privateBytes));
    RecordProperty("working_set_start", std::to_string(before.workingSet));
    RecordProperty("working_set_end", std::to_string(after.workingSet));

    // Still working at the end: the target found, the locks writing, nothing beside them.
    EXPECT_EQ(trainer.state().targetProcessId, emulator.id());
    EXPECT_NE(trainer.readout(0), "-1");
    EXPECT_EQ(emulator.get(0x2C33839C), 0) << "boss 5, zeroed by the kill of boss 4";
    EXPECT_EQ(emulator.command("check"), "0");
    EXPECT_TRUE(emulator.running());
}

} // namespace
} // namespace tarvolin::winfault
