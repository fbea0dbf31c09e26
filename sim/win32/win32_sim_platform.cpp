// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/win32/win32_sim_platform.h"

#include "platform/win32/wide_text.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarvolin::sim {

namespace {

std::string windowsError(DWORD code)
{
    char text[64];
    std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(code));
    return text;
}

void writeLine(DWORD which, std::string_view line)
{
    const HANDLE stream = GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
        return;
    }
    std::string bytes(line);
    bytes += '\n';
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(stream, &mode) != FALSE) {
        // A console shows UTF-16 whatever its code page is.
        const std::wstring wide = win32::toWide(bytes);
        WriteConsoleW(stream, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // Anything else gets the bytes: no CRT text mode turning "\n" into "\r\n"
    // for the programs that read us through a pipe.
    WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

// Shared by the platform, the reader thread and the console's control
// handler; the thread may outlive the platform, blocked in ReadFile until the
// process ends, so it holds its own reference.
struct Win32SimPlatform::InputQueue {
    std::mutex mutex;
    std::condition_variable changed;
    LineFramer lines;
    bool stop = false;
};

namespace {

std::shared_ptr<Win32SimPlatform::InputQueue> controlTarget; // guarded by controlMutex
std::mutex controlMutex;

BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
        const std::lock_guard lock(controlMutex);
        if (controlTarget) {
            {
                const std::lock_guard inputLock(controlTarget->mutex);
                controlTarget->stop = true;
            }
            controlTarget->changed.notify_all();
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

void readStandardInput(std::shared_ptr<Win32SimPlatform::InputQueue> queue, HANDLE stream)
{
    char buffer[LineFramer::readSize];
    for (;;) {
        DWORD got = 0;
        const BOOL ok = ReadFile(stream, buffer, sizeof buffer, &got, nullptr);
        const std::lock_guard lock(queue->mutex);
        if (ok == FALSE || got == 0) {
            // Closed (a pipe's writer went away, the end of a file) or never
            // readable.
            queue->lines.close();
            queue->changed.notify_all();
            return;
        }
        queue->lines.append({buffer, got});
        queue->changed.notify_all();
    }
}

} // namespace

Win32SimPlatform::Win32SimPlatform() : input_(std::make_shared<InputQueue>())
{
    {
        const std::lock_guard lock(controlMutex);
        controlTarget = input_;
    }
    SetConsoleCtrlHandler(&onConsoleControl, TRUE);

    const HANDLE stream = GetStdHandle(STD_INPUT_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
        input_->lines.close();
        return;
    }
    // Detached: a blocking ReadFile cannot be called off portably, and the
    // thread ends with the process.
    std::thread(readStandardInput, input_, stream).detach();
}

Win32SimPlatform::~Win32SimPlatform()
{
    SetConsoleCtrlHandler(&onConsoleControl, FALSE);
    {
        const std::lock_guard lock(controlMutex);
        controlTarget.reset();
    }
    if (allocation_ != nullptr) {
        VirtualFree(allocation_, 0, MEM_RELEASE);
    }
}

Result<std::span<std::byte>> Win32SimPlatform::reserve(std::uint32_t address, std::size_t size)
{
    auto* const wanted = reinterpret_cast<std::byte*>(static_cast<std::uintptr_t>(address));
    // Windows reserves from the 64 KiB boundary at or below the address and
    // gives that boundary back; the pages asked for lie inside.
    void* const got = VirtualAlloc(wanted, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (got == nullptr) {
        const DWORD code = GetLastError();
        return refuse(code == ERROR_INVALID_ADDRESS ? "something else is already there" : windowsError(code));
    }
    MEMORY_BASIC_INFORMATION region{};
    const bool placed = VirtualQuery(wanted, &region, sizeof region) == sizeof region && region.State == MEM_COMMIT &&
                        region.Protect == PAGE_READWRITE && region.AllocationBase == got &&
                        static_cast<std::byte*>(region.BaseAddress) + region.RegionSize >= wanted + size;
    if (!placed) {
        VirtualFree(got, 0, MEM_RELEASE);
        return refuse("Windows placed the pages elsewhere");
    }
    allocation_ = got;
    return std::span<std::byte>{wanted, size};
}

Outcome Win32SimPlatform::setProcessName(const std::string& name)
{
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string_view full(path, std::min<DWORD>(length, MAX_PATH));
    const std::size_t slash = full.find_last_of("\\/");
    const std::string_view file = slash == std::string_view::npos ? full : full.substr(slash + 1);
    if (equalIgnoringAsciiCase(file, name)) {
        return {};
    }
    return refuse("on Windows a process is named by its file, here '" + std::string(file) + "'; copy the program to '" +
                  name + "' and start the copy");
}

namespace {

struct Region {
    std::byte* begin;
    std::size_t size;
    bool committed;
};

// The allocation at `base`, region by region, as Windows keeps it.
std::vector<Region> regionsOf(void* base)
{
    std::vector<Region> regions;
    auto* at = static_cast<std::byte*>(base);
    MEMORY_BASIC_INFORMATION info{};
    while (VirtualQuery(at, &info, sizeof info) == sizeof info && info.AllocationBase == base && info.RegionSize > 0) {
        regions.push_back({at, info.RegionSize, info.State == MEM_COMMIT});
        at += info.RegionSize;
    }
    return regions;
}

} // namespace

Outcome Win32SimPlatform::withdraw(std::span<std::byte> pages)
{
    if (VirtualFree(pages.data(), pages.size(), MEM_DECOMMIT) == FALSE) {
        return refuse(windowsError(GetLastError()));
    }
    // Decommitted is enough for Windows. Wine's ReadProcessMemory and
    // WriteProcessMemory get through decommitted pages all the same (its
    // server moves the bytes with ptrace, which ignores page protection), so
    // the pages at the end of the allocation are given back altogether.
    return releaseTrailingPages();
}

Outcome Win32SimPlatform::releaseTrailingPages()
{
    const std::vector<Region> regions = regionsOf(allocation_);
    std::size_t kept = regions.size();
    while (kept > 0 && !regions[kept - 1].committed) {
        --kept;
    }
    if (kept == 0 || kept == regions.size()) {
        return {};
    }
    // An allocation cannot shrink in place: it is made anew, smaller, at the
    // same address, with what its committed pages held.
    auto* const base = static_cast<std::byte*>(allocation_);
    const std::size_t size = static_cast<std::size_t>(regions[kept - 1].begin + regions[kept - 1].size - base);
    std::vector<std::byte> saved(size);
    for (std::size_t i = 0; i < kept; ++i) {
        if (regions[i].committed) {
            std::copy_n(regions[i].begin, regions[i].size, saved.begin() + (regions[i].begin - base));
        }
    }
    VirtualFree(allocation_, 0, MEM_RELEASE);
    allocation_ = nullptr;
    void* const again = VirtualAlloc(base, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (again != base) {
        if (again != nullptr) {
            VirtualFree(again, 0, MEM_RELEASE);
        }
        return refuse("the pages before it could not be placed again: " + windowsError(GetLastError()));
    }
    allocation_ = again;
    for (std::size_t i = 0; i < kept; ++i) {
        if (regions[i].committed) {
            std::copy_n(saved.begin() + (regions[i].begin - base), regions[i].size, regions[i].begin);
        } else if (VirtualFree(regions[i].begin, regions[i].size, MEM_DECOMMIT) == FALSE) {
            return refuse(windowsError(GetLastError()));
        }
    }
    return {};
}

Outcome Win32SimPlatform::refuseAccess()
{
    // Everyone, the well-known SID S-1-1-0, denied every process right. The
    // owner keeps only its implicit READ_CONTROL and WRITE_DAC, which do not
    // reach the memory.
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) == FALSE) {
        return refuse(windowsError(GetLastError()));
    }
    const auto freeSid = [](void* sid) { FreeSid(sid); };
    const std::unique_ptr<void, decltype(freeSid)> sid(everyone, freeSid);
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = PROCESS_ALL_ACCESS;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL acl = nullptr;
    if (const DWORD code = SetEntriesInAclW(1, &deny, nullptr, &acl); code != ERROR_SUCCESS) {
        return refuse(windowsError(code));
    }
    const auto freeAcl = [](ACL* list) { LocalFree(list); };
    const std::unique_ptr<ACL, decltype(freeAcl)> list(acl, freeAcl);
    // PROTECTED: nothing inherited from the token's default comes back in.
    const DWORD code = SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, acl, nullptr);
    if (code != ERROR_SUCCESS) {
        return refuse(windowsError(code));
    }
    return {};
}

std::uint32_t Win32SimPlatform::processId()
{
    return GetCurrentProcessId();
}

Input Win32SimPlatform::waitForInput(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(input_->mutex);
    std::optional<Input> input;
    const auto ready = [&] { return input_->stop || (input = input_->lines.next()).has_value(); };
    if (!input_->changed.wait_for(lock, timeout, ready)) {
        return {Input::Kind::timeout, {}};
    }
    if (input) {
        return *input;
    }
    return {Input::Kind::stop, {}};
}

void Win32SimPlatform::writeOut(std::string_view line)
{
    writeLine(STD_OUTPUT_HANDLE, line);
}

void Win32SimPlatform::writeError(std::string_view line)
{
    writeLine(STD_ERROR_HANDLE, line);
}

} // namespace tarvolin::sim
