// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Windows tests need: programs started with pipes on their standard
// streams and ended on every path, the simulator spoken to through its line
// protocol, a folder of their own and a copy of tarvolin.exe in one, a
// message pump with a deadline, and pictures of windows.

#include "platform/win32/unique_handle.h"
#include "tests/skin/picture.h"
#include "tests/support/line_buffer.h"
#include "tests/support/named_case.h"
#include "tests/support/poll.h"
#include "tests/support/sim_conversation.h"
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::wintest {

inline constexpr std::chrono::milliseconds defaultDeadline{10'000};

// The build's programs, as Windows paths.
std::wstring simulatorPath();
std::wstring trainerPath();

// A started program. The destructor ends it with TerminateProcess and waits
// for it if it is still running.
class ChildProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                 const std::wstring& workingFolder = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] DWORD id() const { return id_; }
    [[nodiscard]] HANDLE handle() const { return process_.get(); }

    // Throws when the pipe is broken.
    void write(std::string_view data);
    void closeInput();
    // The next line of standard output without its line end; throws when the
    // deadline passes or the output ends first.
    std::string readLine(std::chrono::milliseconds deadline = defaultDeadline);
    // What arrived on standard error so far.
    std::string errorOutput();

    [[nodiscard]] bool running() const;
    // The exit code; throws when the process outlives the deadline.
    DWORD waitForExit(std::chrono::milliseconds deadline = defaultDeadline);
    void kill();

private:
    bool drain(HANDLE pipe, std::string& into);

    win32::UniqueHandle process_;
    win32::UniqueHandle input_;
    win32::UniqueHandle output_;
    win32::UniqueHandle error_;
    DWORD id_ = 0;
    test::LineBuffer outputLines_;
    std::string errorBuffer_;
};

// demul.exe in a process of its own, by default still and quiet, spoken to
// through its line protocol.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::wstring>& args = {L"--mode", L"still", L"--quiet"});
    // Another program that speaks the simulator's protocol (a copy of it under
    // another file name).
    SimProcess(const std::wstring& program, const std::vector<std::wstring>& args);
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    [[nodiscard]] DWORD id() const { return child_.id(); }
    [[nodiscard]] DWORD readyId() const { return talk_.readyId(); }
    [[nodiscard]] HANDLE handle() const { return child_.handle(); }

    // Both throw std::runtime_error on an error answer or none.
    std::int32_t get(std::uint32_t address) { return talk_.get(address); }
    void set(std::uint32_t address, std::int32_t value) { talk_.set(address, value); }
    // Sends quit and gives the exit code.
    DWORD quit();

    bool running() const { return child_.running(); }
    void kill() { child_.kill(); }
    std::string errorOutput() { return child_.errorOutput(); }
    test::SimConversation& conversation() { return talk_; }

private:
    ChildProcess child_;
    test::SimConversation talk_;
};

// The tests' temporary folder (tests/support/temp_dir.h), named as the
// Windows calls take a folder: a wide path that ends with a backslash.
class TempFolder {
public:
    TempFolder() : path_(dir_.path().wstring() + L"\\") {}
    [[nodiscard]] const std::wstring& path() const { return path_; }

private:
    test::TempDir dir_;
    std::wstring path_;
};

// tarvolin.exe copied into a folder of its own, so its skin file lands there.
class TrainerCopy {
public:
    // Throws std::runtime_error when the copy cannot be made.
    TrainerCopy();
    // Ends with a backslash.
    [[nodiscard]] const std::wstring& folder() const { return folder_.path(); }
    [[nodiscard]] std::wstring program() const { return folder_.path() + L"tarvolin.exe"; }
    [[nodiscard]] std::wstring skin() const { return folder_.path() + L"1.skn"; }

private:
    TempFolder folder_;
};

// What can stand where tarvolin.exe replaces its skin file: the file held
// open by another program, sharing nothing or only reads, or a folder.
enum class SkinObstacle { heldWithoutSharing, heldSharingReads, folder };
const std::vector<test::Named<SkinObstacle>>& skinObstacles();

// Dispatches this thread's messages until `done` holds; false when the
// deadline passed first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = defaultDeadline);

// Waits, without dispatching messages, for another process to make `done` hold.
template <typename Done> bool waitFor(Done done, std::chrono::milliseconds deadline = defaultDeadline)
{
    return test::pollUntil(done, deadline);
}

// The control of that name in the trainer's window `window`, in this process
// or another one; null when the description has no such control.
HWND controlOf(HWND window, std::string_view name);

// A window's text as UTF-8: GetWindowTextW in this process, WM_GETTEXT
// (with a timeout) in another one.
std::string windowText(HWND window);
std::string otherProcessWindowText(HWND window);

// How many handles that process holds, from the system's handle table
// (GetProcessHandleCount gives 0 under Wine). Throws when the system says
// nothing.
std::size_t handleCount(DWORD processId);

// The whole content of a file; empty when it cannot be read.
std::vector<std::byte> fileBytes(const std::wstring& path);
bool writeFile(const std::wstring& path, std::span<const std::byte> bytes);

// The shown top-level window of that process with that title, waiting for it.
HWND findProcessWindow(DWORD processId, const std::wstring& title,
                       std::chrono::milliseconds deadline = defaultDeadline);

// The client area of a window of this process, painted anew first.
test::Picture grabClient(HWND window);
// What the screen shows in `area` (for another process's window).
test::Picture grabScreen(const RECT& area);
// The client area of another process's window, from the screen.
test::Picture grabOtherClient(HWND window);

} // namespace tarvolin::wintest
