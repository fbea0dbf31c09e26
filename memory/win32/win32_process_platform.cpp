// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/win32/win32_process_platform.h"

#include "platform/win32/unique_handle.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tarvolin {
namespace {

// The single-byte record: its names are plain ASCII, which is all the lookup
// compares. A build with UNICODE would silently swap in the wide record.
static_assert(std::is_same_v<std::remove_extent_t<decltype(PROCESSENTRY32::szExeFile)>, CHAR>,
              "PROCESSENTRY32 must be the single-byte record");
#if defined(_M_IX86) || defined(__i386__)
// Nine 4-byte fields make 36 bytes and the 260-byte name follows, 296 in all.
static_assert(sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 is 296 bytes on 32-bit x86");
#endif

constexpr DWORD snapProcesses = 2; // TH32CS_SNAPPROCESS: every process, no modules
static_assert(snapProcesses == TH32CS_SNAPPROCESS);

class ToolhelpSnapshot final : public ProcessSnapshot {
public:
    explicit ToolhelpSnapshot(win32::UniqueHandle snapshot) : snapshot_(std::move(snapshot))
    {
        // Process32First fails unless dwSize already holds the size of the record.
        record_.dwSize = sizeof(record_);
    }

    bool next(ProcessEntry& entry) override
    {
        // The first call has to go to Process32First, which starts the walk; later ones continue
        // it with the same record.
        const BOOL fetched =
            started_ ? Process32Next(snapshot_.get(), &record_) : Process32First(snapshot_.get(), &record_);
        // Set even when the fetch failed, so a later call never starts the list over.
        started_ = true;
        if (fetched == FALSE) {
            return false;
        }
        entry.id = record_.th32ProcessID;
        // The name ends at its NUL, or at the end of the field if Windows gave none.
        const char* name = record_.szExeFile;
        // The search is bounded by the field, so a name that fills it without a NUL is taken whole
        // and nothing past it is read.
        const void* nul = std::memchr(name, 0, sizeof(record_.szExeFile));
        const std::size_t length =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : sizeof(record_.szExeFile);
        entry.exeFile.assign(name, length);
        return true;
    }

private:
    win32::UniqueHandle snapshot_;
    PROCESSENTRY32 record_{};
    bool started_ = false;
};

class Win32ProcessHandle final : public ProcessHandle {
public:
    explicit Win32ProcessHandle(win32::UniqueHandle process) : process_(std::move(process)) {}

    bool read(std::uint32_t address, std::span<std::byte, 4> out) override
    {
        // No byte count is asked for: the call reports failure when only part of the range could
        // be read, so success means all four bytes.
        return ReadProcessMemory(process_.get(), toPointer(address), out.data(), out.size(), nullptr) != FALSE;
    }

    bool write(std::uint32_t address, std::span<const std::byte, 4> in) override
    {
        return WriteProcessMemory(process_.get(), toPointer(address), in.data(), in.size(), nullptr) != FALSE;
    }

private:
    static void* toPointer(std::uint32_t address)
    {
        // Going through an unsigned pointer-sized integer fills the upper half with zeros in a
        // 64-bit build: 0x80000000 stays 0x80000000 and is not sign-extended.
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    }

    win32::UniqueHandle process_;
};

} // namespace

std::unique_ptr<ProcessSnapshot> Win32ProcessPlatform::snapshotProcesses()
{
    win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(snapProcesses, 0));
    // A failed snapshot is INVALID_HANDLE_VALUE, not null; the wrapper's test covers both.
    if (!snapshot) {
        return nullptr;
    }
    return std::make_unique<ToolhelpSnapshot>(std::move(snapshot));
}

std::unique_ptr<ProcessHandle> Win32ProcessPlatform::openProcess(std::uint32_t id, std::uint32_t accessMask)
{
    win32::UniqueHandle process(OpenProcess(accessMask, FALSE, id));
    if (!process) {
        return nullptr;
    }
    // Ownership moves into the returned object, so the process stays open until the caller drops
    // it.
    return std::make_unique<Win32ProcessHandle>(std::move(process));
}

} // namespace tarvolin
