// SPDX-License-Identifier: GPL-3.0-or-later
// demul.exe's fault options on Windows, seen from another process with the
// system's own calls: withdrawn pages are not committed, those that end the
// allocation are not there at all, kept pages hold the fill, and a simulator
// that refuses access cannot be opened.

#include "tests/faults/harness.h"

#include "platform/win32/unique_handle.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace tarvolin::test {
namespace {

void* at(std::uint32_t address)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}

std::uint32_t pageAddress(std::size_t page)
{
    return static_cast<std::uint32_t>(sim::reservedBegin + page * sim::pageSize);
}

TEST(SimOptions, WithdrawnPagesAreNotCommittedAndTheTrailingOnesCannotBeReadOrWritten)
{
    // Page 1 lies between kept pages; 3 and 4 end the reservation.
    FaultSystem system;
    const auto emulator = system.startEmulator({"--mode", "still", "--quiet", "--pattern", "--pages", "0,2"});
    const win32::UniqueHandle process(OpenProcess(
        PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION | PROCESS_QUERY_INFORMATION, FALSE, emulator->id()));
    ASSERT_TRUE(process);
    for (std::size_t page = 0; page < sim::pageCount; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const bool kept = page == 0 || page == 2;
        MEMORY_BASIC_INFORMATION region{};
        ASSERT_EQ(VirtualQueryEx(process.get(), at(pageAddress(page)), &region, sizeof region), sizeof region);
        EXPECT_EQ(region.State == MEM_COMMIT, kept) << std::hex << region.State;

        // A cell near the middle of the page, beside none of the twelve values.
        const std::uint32_t probe = pageAddress(page) + 0x100;
        ASSERT_FALSE(sim::inValueCell(probe));
        std::uint8_t bytes[4] = {};
        const bool read = ReadProcessMemory(process.get(), at(probe), bytes, sizeof bytes, nullptr) != FALSE;
        if (kept) {
            ASSERT_TRUE(read);
            for (std::uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(bytes[i], std::to_integer<std::uint8_t>(sim::patternByte(probe + i))) << i;
            }
        } else if (page >= 3) {
            EXPECT_FALSE(read) << "a page given back is not there to read";
            const std::uint8_t zeros[4] = {};
            EXPECT_EQ(WriteProcessMemory(process.get(), at(probe), zeros, sizeof zeros, nullptr), FALSE);
        }
        // Page 1 is only decommitted: Windows refuses to read it, Wine reads
        // zeros through it, so no transfer there is asserted.
    }
    EXPECT_EQ(emulator->command("check"), "0");
    EXPECT_EQ(emulator->get(sim::healthAddress), sim::fullHealth);
    EXPECT_EQ(emulator->get(sim::bossAddress(1)), sim::bossFullHealth[1]) << "boss 2 lives in page 2";
}

TEST(SimOptions, NotDumpableRefusesEveryOpenOfTheProcess)
{
    FaultSystem system;
    const auto emulator = system.startEmulator({"--mode", "still", "--quiet", "--not-dumpable"});
    for (const DWORD access : {DWORD{0x1F0FFF}, DWORD{PROCESS_VM_READ}, DWORD{PROCESS_VM_WRITE | PROCESS_VM_OPERATION},
                               DWORD{PROCESS_QUERY_INFORMATION}}) {
        SetLastError(0);
        const win32::UniqueHandle process(OpenProcess(access, FALSE, emulator->id()));
        EXPECT_FALSE(process) << std::hex << access;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << std::hex << access;
    }
    // It still plays and answers.
    EXPECT_EQ(emulator->get(sim::healthAddress), sim::fullHealth);
    const auto open = system.startEmulator();
    EXPECT_TRUE(win32::UniqueHandle(OpenProcess(0x1F0FFF, FALSE, open->id()))) << "an ordinary one opens";
}

} // namespace
} // namespace tarvolin::test
