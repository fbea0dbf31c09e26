// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolin.exe: the trainer on the Windows runtime; with --check, its report
// on the console it was started from, and no window.

#include "app/embedded_skin.h"
#include "app/startup.h"
#include "app/win32/win32_runtime.h"
#include "app/win32/win32_skin.h"
#include "check/check_report.h"
#include "check/win32/win32_check.h"
#include "memory/win32/win32_process_platform.h"

#include <windows.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// The arguments after the program's name, as the C runtime split them.
std::vector<std::string_view> arguments()
{
    std::vector<std::string_view> words;
    for (int i = 1; i < __argc; ++i) {
        words.emplace_back(__argv[i]);
    }
    return words;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const std::vector<std::string_view> words = arguments();
    switch (tarvolin::checkAsked(words)) {
    case tarvolin::CheckAsked::yes: {
        const tarvolin::CheckReport report = tarvolin::checkOnWindows();
        tarvolin::printReport(tarvolin::formatCheckReport(report));
        return tarvolin::checkExitCode(report);
    }
    case tarvolin::CheckAsked::misused:
        tarvolin::printReport(tarvolin::checkMisuseMessage("tarvolin.exe"));
        return tarvolin::checkMisuseExitCode;
    case tarvolin::CheckAsked::no:
        break;
    }
    tarvolin::Win32Runtime runtime;
    tarvolin::Win32ProcessPlatform platform;
    tarvolin::Win32Skin skin(runtime);
    return tarvolin::Program(runtime, platform, skin, tarvolin::embeddedSkin()).run();
}
