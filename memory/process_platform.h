// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seam between the trainer and the operating system's process services.
// One implementation per platform lives in a folder of its own beside this file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarvolin {

// One row of the process list: the identifier and the executable's file name.
struct ProcessEntry {
    std::uint32_t id = 0;
    std::string exeFile;
};

// A copy of the process list at one moment. Released by its destructor.
class ProcessSnapshot {
public:
    virtual ~ProcessSnapshot() = default;
    // Refills `entry` with the next process of the list (the first on the first
    // call). False once the list is exhausted; `entry` is then unspecified.
    virtual bool next(ProcessEntry& entry) = 0;
    // Whether the entry `next` just gave may be the target at all. The lookup
    // asks only of an entry whose name matches; Linux passes over other users'
    // processes here.
    virtual bool mayBeTarget(const ProcessEntry& /*entry*/) { return true; }
};

// One four-byte move: a read into `bytes`, or a write of them.
struct Transfer {
    enum class Kind { read, write };
    Kind kind = Kind::read;
    std::uint32_t address = 0;
    std::array<std::byte, 4> bytes{};
    bool done = false; // all four bytes moved
};

// An opened process. Closed by its destructor.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    // Both succeed only when all four bytes moved.
    virtual bool read(std::uint32_t address, std::span<std::byte, 4> out) = 0;
    virtual bool write(std::uint32_t address, std::span<const std::byte, 4> in) = 0;
    // Moves each item in order, as read() and write() would, and marks the
    // ones that moved. A platform whose moves each cost a round trip to
    // another process makes them all in one.
    virtual void transfer(std::span<Transfer> items)
    {
        for (Transfer& item : items) {
            item.done =
                item.kind == Transfer::Kind::read ? read(item.address, item.bytes) : write(item.address, item.bytes);
        }
    }
};

class ProcessPlatform {
public:
    virtual ~ProcessPlatform() = default;
    // Null when the platform cannot make a snapshot.
    virtual std::unique_ptr<ProcessSnapshot> snapshotProcesses() = 0;
    // Null when the process cannot be opened with that access.
    virtual std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t accessMask) = 0;
};

} // namespace tarvolin
