// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/faults/win32/win32_system.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/unique_handle.h"

#include <tlhelp32.h>

#include <stdexcept>

namespace tarvolin::winfault {

std::vector<ListedProcess> processList()
{
    const win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        throw std::runtime_error("no process snapshot");
    }
    std::vector<ListedProcess> list;
    PROCESSENTRY32W entry{};
    // Toolhelp checks dwSize before it fills the record. Left at zero, Process32FirstW fails and
    // the list comes back empty.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more != FALSE;
         more = Process32NextW(snapshot.get(), &entry)) {
        list.push_back({entry.th32ProcessID, win32::toUtf8(entry.szExeFile)});
    }
    return list;
}

namespace {

struct WindowList {
    DWORD processId;
    std::vector<TopLevelWindow> found;
};

// EnumWindows calls this once for each top-level window, with the caller's WindowList behind data.
// It returns TRUE for windows of other processes too, because FALSE would end the walk early.
BOOL CALLBACK collectWindow(HWND window, LPARAM data)
{
    auto* list = reinterpret_cast<WindowList*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == list->processId) {
        wchar_t className[256] = {};
        // Longer names are cut to 255 characters and a terminator. The zeroed buffers leave an
        // empty string where a call yields nothing.
        GetClassNameW(window, className, 256);
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        list->found.push_back(
            {window, win32::toUtf8(className), win32::toUtf8(title), IsWindowVisible(window) != FALSE});
    }
    return TRUE;
}

} // namespace

std::vector<TopLevelWindow> topLevelWindows(DWORD processId)
{
    WindowList list{processId, {}};
    // The callbacks run before EnumWindows returns, so the pointer to the local list stays valid.
    EnumWindows(&collectWindow, reinterpret_cast<LPARAM>(&list));
    return list.found;
}

} // namespace tarvolin::winfault
