#pragma once
// What the Windows fault tests share: demul.exe started under any file name
// and spoken to through its whole line protocol, the trainer's refresh cycle
// run by hand against the real Windows platform, and what the system tells
// about processes, windows and memory, read without our own platform code.

#include "memory/process_platform.h"
#include "tests/core/fakes.h"
#include "tests/win32/win32_test_support.h"
#include "ui/lock_flags.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::winfault {

// demul.exe in a process of its own, started from `program`, by default the
// build's simulator, still and quiet. Ended on every path by its ChildProcess.
class Emulator {
public:
    explicit Emulator(std::vector<std::wstring> args = {L"--mode", L"still", L"--quiet"},
                      const std::wstring& program = wintest::simulatorPath());
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    [[nodiscard]] DWORD id() const { return child_.id(); }
    [[nodiscard]] bool running() const { return child_.running(); }
    // Ends it with TerminateProcess and waits until it has ended.
    void kill() { child_.kill(); }

    // One command line; its answer without "= ". Throws on an error answer.
    std::string command(const std::string& line);
    std::int32_t get(std::uint32_t address);
    void set(std::uint32_t address, std::int32_t value);

private:
    wintest::ChildProcess child_;
};

// Copies of the simulator under other file names, in a folder of their own.
class ExeCopies {
public:
    // The full path of a copy named `name`; throws when it cannot be made.
    std::wstring make(const std::wstring& name);

private:
    wintest::TempFolder folder_;
};

// The trainer between two timer ticks, without its window: the program's
// state and a runtime that keeps the last text of every control.
class Trainer {
public:
    explicit Trainer(ProcessPlatform& platform) : platform_(platform) {}

    void cycle(int times = 1);
    void lockAll() { state_.lockFlags.fill(1); }
    void unlockAll() { state_.lockFlags.fill(0); }

    // The text of the readout label of cheat entry `entry` (0 to 11), or of any control.
    [[nodiscard]] std::string readout(std::size_t entry) const;
    [[nodiscard]] std::string text(std::string_view control) const;
    [[nodiscard]] std::vector<std::string> readouts() const;

    TrainerState& state() { return state_; }

private:
    ProcessPlatform& platform_;
    test::FakeRuntime runtime_;
    TrainerState state_;
};

// The value the locks leave at `address` with every lock on, read off the
// table with the game's own reading of addresses, not the trainer's.
std::int32_t lockedValueAt(std::uint32_t address);
// The twelve readout addresses in table order, as the game reads them.
std::vector<std::uint32_t> readoutAddresses();

struct ListedProcess {
    DWORD id;
    std::string exeFile;
};
// The Toolhelp list as it stands, in its own order, read with the wide record.
std::vector<ListedProcess> processList();

// This process's private bytes and working set, now and at its peak.
struct MemoryUse {
    std::size_t privateBytes = 0;
    std::size_t workingSet = 0;
    std::size_t peakWorkingSet = 0;
};
MemoryUse ownMemoryUse();

struct TopLevelWindow {
    HWND window;
    std::string className;
    std::string title;
    bool visible;
};
// Every top-level window of that process, shown or not.
std::vector<TopLevelWindow> topLevelWindows(DWORD processId);

} // namespace tarvolin::winfault
