// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Win32 side's own tools: what the system tells about processes and
// windows, read with its own calls and none of the platform under test.

#include <windows.h>

#include <string>
#include <vector>

namespace tarvolin::winfault {

struct ListedProcess {
    DWORD id;
    std::string exeFile;
};
// The Toolhelp list as it stands, in its own order, read with the wide record.
std::vector<ListedProcess> processList();

struct TopLevelWindow {
    HWND window;
    std::string className;
    std::string title;
    bool visible;
};
// Every top-level window of that process, shown or not.
std::vector<TopLevelWindow> topLevelWindows(DWORD processId);

} // namespace tarvolin::winfault
