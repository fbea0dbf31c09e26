// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/win32/win32_check.h"

#include "memory/process_memory.h"
#include "memory/win32/win32_process_platform.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

namespace tarvolin {
namespace {

// Windows' own words for an error code, on one line.
std::string errorWords(DWORD error)
{
    std::array<wchar_t, 512> text{};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                   text.data(), static_cast<DWORD>(text.size()), nullptr);
    std::string words = win32::toUtf8(std::wstring_view(text.data(), n));
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
        words.pop_back();
    }
    return "error " + std::to_string(error) + (words.empty() ? "" : ", " + words);
}

// What OpenProcess with every right says of process `id`: 0 when it opens.
DWORD openError(std::uint32_t id)
{
    const win32::UniqueHandle process(OpenProcess(processAllAccess, FALSE, id));
    return process ? 0 : GetLastError();
}

std::string openWords(DWORD error)
{
    if (error == 0) {
        return "OpenProcess gives every right (0x1F0FFF)";
    }
    return "OpenProcess refused (" + errorWords(error) + ")";
}

// Wine's version where the program runs under Wine; else Windows' own.
Finding systemFinding()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using WineVersion = const char*(__cdecl*)();
    const auto wine = reinterpret_cast<WineVersion>(
        reinterpret_cast<void (*)()>(ntdll != nullptr ? GetProcAddress(ntdll, "wine_get_version") : nullptr));
    if (wine != nullptr) {
        return {"system", {std::string("Wine ") + wine()}};
    }
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto version = reinterpret_cast<RtlGetVersion>(
        reinterpret_cast<void (*)()>(ntdll != nullptr ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (version == nullptr || version(&info) != 0) {
        return {"system", {"Windows"}};
    }
    return {"system",
            {"Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
             std::to_string(info.dwBuildNumber)}};
}

// Why Windows refused the taken one, and what would let the trainer in.
void explainRefusal(CheckReport& report, DWORD error)
{
    report.inTheWay = "Windows refused OpenProcess on demul.exe (" + errorWords(error) + ")";
    if (error == ERROR_ACCESS_DENIED) {
        report.inTheWay += ": it runs with more rights than this trainer, as administrator or as another user";
        report.fix = "start tarvolin.exe with the rights demul.exe has: if Demul runs as administrator, "
                     "right-click tarvolin.exe and choose Run as administrator";
    } else if (error == ERROR_INVALID_PARAMETER) {
        report.inTheWay += ": it has ended";
        report.fix = "start the game in Demul, then run tarvolin.exe --check again";
    }
}

} // namespace

CheckReport checkOnWindows()
{
    Win32ProcessPlatform platform;
    CheckReport report = lookForEmulators(platform);
    for (SeenEmulator& seen : report.emulators) {
        seen.description = openWords(openError(seen.id));
    }
    report.findings.push_back(systemFinding());
    if (report.taken != 0) {
        const DWORD error = openError(report.taken);
        report.findings.push_back(
            {"OpenProcess",
             {error == 0 ? "opened with every right (0x1F0FFF)" : "refused (" + errorWords(error) + ")"}});
        const auto emulator = platform.openProcess(report.taken, processAllAccess);
        report.values = readCheatValues(emulator.get());
        if (!emulator) {
            explainRefusal(report, error != 0 ? error : GetLastError());
        }
    } else {
        report.findings.push_back({"OpenProcess", {"not tried, no demul.exe taken"}});
    }
    concludeCheck(report);
    return report;
}

bool printReport(std::string_view text)
{
    // A pipe or a file the parent gave is written as it is, in UTF-8.
    const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
    if (given != nullptr && given != INVALID_HANDLE_VALUE &&
        (GetFileType(given) == FILE_TYPE_PIPE || GetFileType(given) == FILE_TYPE_DISK)) {
        DWORD written = 0;
        return WriteFile(given, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
               written == text.size();
    }
    // A console shows UTF-16 whatever its code page is.
    if (AttachConsole(ATTACH_PARENT_PROCESS) == FALSE) {
        return false;
    }
    const win32::UniqueHandle console(
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    std::wstring wide = win32::toWide(text);
    // The prompt that started a windowed program does not wait for it: a
    // line of its own keeps the report clear of the prompt.
    wide.insert(0, L"\r\n");
    DWORD written = 0;
    return console &&
           WriteConsoleW(console.get(), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != FALSE;
}

} // namespace tarvolin
