#pragma once
// What the Windows tests need: programs started with pipes on their standard
// streams and ended on every path, the simulator spoken to through its line
// protocol, a folder of their own, and a message pump with a deadline.

#include "platform/win32/unique_handle.h"
#include "ui/window_description.h"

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
    std::string outputBuffer_;
    std::string errorBuffer_;
};

// demul.exe in a process of its own, by default still and quiet.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::wstring> args = {L"--mode", L"still", L"--quiet"});
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    [[nodiscard]] DWORD id() const { return child_.id(); }
    [[nodiscard]] DWORD readyId() const { return readyId_; }
    [[nodiscard]] HANDLE handle() const { return child_.handle(); }

    // Both throw std::runtime_error on an error answer or none.
    std::int32_t get(std::uint32_t address);
    void set(std::uint32_t address, std::int32_t value);
    // Sends quit and gives the exit code.
    DWORD quit();

private:
    std::string answer(const std::string& line);

    ChildProcess child_;
    DWORD readyId_ = 0;
};

// A fresh folder under the temporary folder, removed with what it holds.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Ends with a backslash.
    [[nodiscard]] const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// Dispatches this thread's messages until `done` holds; false when the
// deadline passed first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = defaultDeadline);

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

// Pixels as a window shows them, top-down, each 0x00RRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    [[nodiscard]] Rgb at(int x, int y) const;
    friend bool operator==(const Image&, const Image&) = default;
};

// The client area of a window of this process, painted anew first.
Image grabClient(HWND window);
// What the screen shows in `area` (for another process's window).
Image grabScreen(const RECT& area);
// The client area of another process's window, from the screen.
Image grabOtherClient(HWND window);

} // namespace tarvolin::wintest
