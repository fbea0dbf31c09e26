// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows process platform against the real simulator, demul.exe, in a
// process of its own. Each test runs in a Wine session of its own, so the
// process list holds no other test's simulator.

#include "memory/process_lookup.h"
#include "memory/process_memory.h"
#include "memory/win32/win32_process_platform.h"
#include "platform/win32/wide_text.h"
#include "sim/game.h"
#include "tests/win32/win32_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <string>

namespace tarvolin {
namespace {

using wintest::SimProcess;

constexpr std::uint32_t health = sim::healthAddress;

// This program's file name, as the process list gives it.
std::string ownExeName()
{
    wchar_t path[MAX_PATH + 1] = {};
    // The length returned excludes the terminating null, so the string built from it holds the
    // path alone.
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path, length);
    // Without a backslash the search gives npos, and npos + 1 wraps to 0, which keeps the whole
    // string.
    return win32::toUtf8(full.substr(full.find_last_of(L'\\') + 1));
}

std::size_t handleCount()
{
    return wintest::handleCount(GetCurrentProcessId());
}

TEST(Win32Platform, FindsTheSimulatorByName)
{
    SimProcess sim;
    EXPECT_EQ(sim.readyId(), sim.id());
    Win32ProcessPlatform platform;
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), sim.id());
    // The match ignores case but takes the whole name: one more character at the end, as below,
    // finds nothing, and nothing found is reported as 0.
    EXPECT_EQ(findProcessByName(platform, "DEMUL.EXE"), sim.id());
    EXPECT_EQ(findProcessByName(platform, "demul.exe2"), 0u);
}

TEST(Win32Platform, NoSimulatorIsFoundOnceItHasEnded)
{
    Win32ProcessPlatform platform;
    SimProcess sim;
    // Finding it first shows that the 0 after quit() comes from the process having ended, not from
    // a search that never worked.
    ASSERT_EQ(findProcessByName(platform, "demul.exe"), sim.id());
    EXPECT_EQ(sim.quit(), 0u);
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 0u);
}

TEST(Win32Platform, SnapshotGivesIdentifiersAndBareFileNames)
{
    // Started before the snapshot is taken, because a snapshot lists only the processes of its own
    // moment.
    SimProcess sim;
    Win32ProcessPlatform platform;
    const auto snapshot = platform.snapshotProcesses();
    ASSERT_NE(snapshot, nullptr);
    bool sawSelf = false;
    bool sawSim = false;
    int entries = 0;
    ProcessEntry entry;
    while (snapshot->next(entry)) {
        ++entries;
        // The system delivers names in a fixed-size buffer. A name copied with the rest of that
        // buffer would carry null characters and equal no plain string.
        EXPECT_EQ(entry.exeFile.find('\0'), std::string::npos);
        EXPECT_EQ(entry.exeFile.find('\\'), std::string::npos) << entry.exeFile;
        if (entry.id == GetCurrentProcessId()) {
            sawSelf = true;
            EXPECT_EQ(entry.exeFile, ownExeName());
        }
        if (entry.id == sim.id()) {
            sawSim = true;
            EXPECT_EQ(entry.exeFile, "demul.exe");
        }
    }
    EXPECT_TRUE(sawSelf);
    EXPECT_TRUE(sawSim);
    EXPECT_GE(entries, 2);
    EXPECT_FALSE(snapshot->next(entry)) << "an exhausted snapshot stays exhausted";
}

TEST(Win32Platform, ReadsMatchWhatTheSimulatorHolds)
{
    SimProcess sim;
    Win32ProcessPlatform platform;
    for (const CheatEntry& entry : cheatTable) {
        const std::uint32_t address = sim::addressFromText(entry.readoutAddress);
        EXPECT_EQ(readProcessInt(platform, sim.id(), address), sim.get(address)) << entry.readoutAddress;
    }
    // INT_MIN and INT_MAX show that all 32 bits come across. -1 is a legitimate value here,
    // although a failed read returns the same number by default.
    for (const std::int32_t value : {0, 1234, -1, INT_MIN, INT_MAX}) {
        sim.set(health, value);
        EXPECT_EQ(readProcessInt(platform, sim.id(), health), value);
    }
}

TEST(Win32Platform, WritesLandInTheSimulator)
{
    SimProcess sim;
    Win32ProcessPlatform platform;
    for (const CheatEntry& entry : cheatTable) {
        const std::uint32_t address = sim::addressFromText(entry.lockAddress);
        EXPECT_EQ(writeProcessInt(platform, sim.id(), address, entry.lockValue), 1);
        // Checked right after its own write, so the result stays clear of later rows even where
        // two rows lock the same address.
        EXPECT_EQ(sim.get(address), entry.lockValue) << entry.lockAddress;
    }
    EXPECT_EQ(writeProcessInt(platform, sim.id(), health, -123456789), 1);
    EXPECT_EQ(sim.get(health), -123456789);
}

TEST(Win32Platform, UnmappedAddressesAndAbsentProcessesFail)
{
    SimProcess sim;
    Win32ProcessPlatform platform;
    // A marker: the failed calls below must leave it as it is, which is checked before the
    // simulator quits.
    sim.set(health, 77);
    EXPECT_EQ(readProcessInt(platform, sim.id(), 0x2C33A000), -1);
    // Four bytes from 0x2C339FFE reach to 0x2C33A001, so the last two lie beyond the end of the
    // pages. The whole read fails and no half value is returned.
    EXPECT_EQ(readProcessInt(platform, sim.id(), 0x2C339FFE), -1) << "a transfer that crosses out of the pages";
    // The last argument is what a failed read returns. 5 differs from the default of -1, so it
    // shows that the argument is used.
    EXPECT_EQ(readProcessInt(platform, sim.id(), 0x10, 5), 5);
    EXPECT_EQ(writeProcessInt(platform, sim.id(), 0x2C33A000, 1), 0);
    EXPECT_EQ(platform.openProcess(0, processAllAccess), nullptr);
    EXPECT_EQ(readProcessInt(platform, 0, health), -1);
    EXPECT_EQ(writeProcessInt(platform, 0, health, 1), 0);
    EXPECT_EQ(sim.get(health), 77);

    // Kept in a variable so that the calls after quit() use the identifier the process had while
    // it ran.
    const DWORD gone = sim.id();
    EXPECT_EQ(sim.quit(), 0u);
    EXPECT_EQ(readProcessInt(platform, gone, health, 5), 5);
    EXPECT_EQ(writeProcessInt(platform, gone, health, 1), 0);
}

TEST(Win32Platform, AThousandCallsLeaveNoHandleOpen)
{
    SimProcess sim;
    Win32ProcessPlatform platform;
    // Warm up whatever the system opens once for the first call.
    findProcessByName(platform, "demul.exe");
    readProcessInt(platform, sim.id(), health);
    // Taken after the warm-up calls, so that handles the system opens once and keeps do not count
    // as a leak.
    const std::size_t before = handleCount();
    ASSERT_GT(before, 0u);
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t id = findProcessByName(platform, "demul.exe");
        ASSERT_EQ(id, sim.id());
        ASSERT_EQ(writeProcessInt(platform, id, health, i), 1);
        ASSERT_EQ(readProcessInt(platform, id, health), i);
        // This failing read and the search for an absent name take the paths that end early, which
        // must close their handles as well.
        readProcessInt(platform, id, 0x10);
        findProcessByName(platform, "absent.exe");
    }
    // Exact equality is possible because nothing else is opened in the loop. One handle lost in
    // each round would add 1000.
    EXPECT_EQ(handleCount(), before);
    EXPECT_EQ(sim.get(health), 999);
}

} // namespace
} // namespace tarvolin
