// SPDX-License-Identifier: GPL-3.0-or-later
#include "win32_floor.h"

#include <windows.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <cstdint>

namespace tarvolin::bench {
namespace {

// Going through uintptr_t zero-extends, so in a 64-bit build 0x80000000 stays 0x80000000 instead
// of gaining high bits.
void* at(std::uint32_t address)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}

} // namespace

std::uint32_t floorLookup(const char* name)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot is INVALID_HANDLE_VALUE, not null as with OpenProcess. The caller gets the
    // same 0 as for no match.
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32 entry{};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    // Comparing only this many characters makes it a prefix match ignoring case: "game" finds
    // "Game.exe".
    const int length = lstrlenA(name);
    std::uint32_t found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more != FALSE; more = Process32Next(snapshot, &entry)) {
        if (StrCmpNIA(name, entry.szExeFile, length) == 0) {
            found = entry.th32ProcessID;
            // The first match in snapshot order wins, even if several processes share the prefix.
            break;
        }
    }
    CloseHandle(snapshot);
    return found;
}

bool floorRead(std::uint32_t pid, std::uint32_t address, std::int32_t& value)
{
    const HANDLE process = OpenProcess(0x1F0FFF, FALSE, pid);
    // After a failed open the handle is null, so this call fails too and the result is false.
    const bool read = ReadProcessMemory(process, at(address), &value, 4, nullptr) != FALSE;
    if (process != nullptr) {
        CloseHandle(process);
    }
    return read;
}

bool floorWrite(std::uint32_t pid, std::uint32_t address, std::int32_t value)
{
    const HANDLE process = OpenProcess(0x1F0FFF, FALSE, pid);
    const bool written = WriteProcessMemory(process, at(address), &value, 4, nullptr) != FALSE;
    if (process != nullptr) {
        CloseHandle(process);
    }
    return written;
}

void floorTransfers(std::uint32_t pid, const std::uint32_t* readAt, std::int32_t* read, const std::uint32_t* writeAt,
                    const std::int32_t* values, std::size_t count)
{
    const HANDLE process = OpenProcess(0x1F0FFF, FALSE, pid);
    // Results are ignored, so one failed transfer doesn't stop the rest. Reads all come first: an
    // address in both lists yields its value from before this call's writes.
    for (std::size_t i = 0; i < count; ++i) {
        ReadProcessMemory(process, at(readAt[i]), &read[i], 4, nullptr);
    }
    for (std::size_t i = 0; i < count; ++i) {
        WriteProcessMemory(process, at(writeAt[i]), &values[i], 4, nullptr);
    }
    if (process != nullptr) {
        CloseHandle(process);
    }
}

void floorSnapshotOnly()
{
    // Same flags as in floorLookup, so the two timings compare directly.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        CloseHandle(snapshot);
    }
}

} // namespace tarvolin::bench
