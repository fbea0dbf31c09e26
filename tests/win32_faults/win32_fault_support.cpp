/*
 * Drives simulator child processes for the fault tests and reads the system's view of processes,
 * memory and windows. An Emulator talks to its child in lines of text: the ready line has to be
 * consumed first, then each command is one line out and one reply back, and get and set are built
 * on that exchange. Unexpected replies and most failed system calls become exceptions, so a broken
 * setup is not mistaken for a test result.
 */
#include "tests/win32_faults/win32_fault_support.h"

#include "app/win32/wide_text.h"
#include "memory/cheat_table.h"
#include "sim/game.h"
#include "ui/refresh_cycle.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace tarvolin::winfault {

// The ready line must carry the child's own process id, which ties this object to the process that
// tests later look for in the list.
Emulator::Emulator(std::vector<std::wstring> args, const std::wstring& program) : child_(program, args)
{
    const std::string ready = child_.readLine();
    if (ready != "ready " + std::to_string(child_.id())) {
        throw std::runtime_error("the simulator said '" + ready +
                                 "' instead of its ready line; standard error: " + child_.errorOutput());
    }
}

std::string Emulator::command(const std::string& line)
{
    child_.write(line + "\n");
    const std::string reply = child_.readLine();
    // An error reply also begins with "= ", so it needs a test of its own. A good reply such as "=
    // 0" is returned as "0".
    if (reply.rfind("= ", 0) != 0 || reply.rfind("= error", 0) == 0) {
        throw std::runtime_error("'" + line + "' was answered with '" + reply + "'");
    }
    return reply.substr(2);
}

namespace {
std::string hexAddress(std::uint32_t address)
{
    // Eight digits and the terminator fit easily; 0x2C33839C becomes 2C33839C.
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(address));
    return text;
}
} // namespace

std::int32_t Emulator::get(std::uint32_t address)
{
    const std::string value = command("get " + hexAddress(address));
    std::int32_t result = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
    // The whole reply has to be one number within 32 bits: an empty text, trailing characters or
    // an overflow all throw.
    if (error != std::errc{} || end != value.data() + value.size()) {
        throw std::runtime_error("get gave '" + value + "'");
    }
    return result;
}

void Emulator::set(std::uint32_t address, std::int32_t value)
{
    // The reply's text is dropped, but waiting for it means the simulator has answered before this
    // returns, and an error reply still throws.
    command("set " + hexAddress(address) + " " + std::to_string(value));
}

std::wstring ExeCopies::make(const std::wstring& name)
{
    // Nothing is put between folder and name, so the folder's path has to end with a separator.
    const std::wstring path = folder_.path() + name;
    // TRUE refuses to overwrite, so asking twice for the same name in one folder throws.
    if (CopyFileW(wintest::simulatorPath().c_str(), path.c_str(), TRUE) == FALSE) {
        throw std::runtime_error("cannot copy the simulator to " + win32::toUtf8(path) + " (Windows error " +
                                 std::to_string(GetLastError()) + ")");
    }
    return path;
}

std::vector<ListedProcess> processList()
{
    const win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        throw std::runtime_error("no process snapshot");
    }
    std::vector<ListedProcess> list;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more != FALSE;
         more = Process32NextW(snapshot.get(), &entry)) {
        // Entries are kept in the order the snapshot gives them, which the tests of the first
        // match rely on.
        list.push_back({entry.th32ProcessID, win32::toUtf8(entry.szExeFile)});
    }
    return list;
}

MemoryUse ownMemoryUse()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == FALSE) {
        throw std::runtime_error("GetProcessMemoryInfo failed");
    }
    // The commit charge, which Windows also gives as PrivateUsage; Wine fills
    // only this one, from the process's anonymous memory and swap.
    return {counters.PagefileUsage, counters.WorkingSetSize, counters.PeakWorkingSetSize};
}

namespace {

struct WindowList {
    DWORD processId;
    std::vector<TopLevelWindow> found;
};

// Called by EnumWindows once for each top-level window; data carries the address of the caller's
// WindowList.
BOOL CALLBACK collectWindow(HWND window, LPARAM data)
{
    auto* list = reinterpret_cast<WindowList*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == list->processId) {
        wchar_t className[256] = {};
        GetClassNameW(window, className, 256);
        // Titles longer than 255 characters are cut, and the zeroed buffer leaves an empty text if
        // none can be read.
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        list->found.push_back(
            {window, win32::toUtf8(className), win32::toUtf8(title), IsWindowVisible(window) != FALSE});
    }
    // Returning FALSE would end the enumeration, so windows of other processes are passed over
    // with TRUE as well.
    return TRUE;
}

} // namespace

std::vector<TopLevelWindow> topLevelWindows(DWORD processId)
{
    WindowList list{processId, {}};
    // EnumWindows makes all its callbacks before it returns, so a list on the stack is enough.
    EnumWindows(&collectWindow, reinterpret_cast<LPARAM>(&list));
    return list.found;
}

} // namespace tarvolin::winfault
