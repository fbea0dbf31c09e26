#pragma once
// What the Windows fault tests share: demul.exe started under any file name
// and spoken to through its whole line protocol, the trainer's refresh cycle
// run by hand against the real Windows platform, and what the system tells
// about processes, windows and memory, read without our own platform code.

#include "memory/process_platform.h"
#include "tests/core/trainer_harness.h"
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

// The trainer between two ticks and what the locks leave, shared with the
// Linux fault tests.
using test::lockedValueAt;
using test::readoutAddresses;
using test::Trainer;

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
