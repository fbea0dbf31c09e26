// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process a request is for, and the transfers of its four-byte values.
// The target is held by descriptors of its /proc folder and its memory and
// maps files, all opened before any check: a folder stays bound to its one
// process, and a memory file to the memory that process had when it was
// opened. So when the process ends and its pid is given out again, or it runs
// another program (a set-uid one, say), the checks and the transfers cannot
// come apart: the transfers fail instead of reaching the newcomer.

#include "platform/linux/wire/helper_protocol.h"
#include "platform/posix/unique_fd.h"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tarvolin::helper {

class Target {
public:
    // Opens process `pid`: its folder, then (with the capability raised) its
    // memory and maps, then its name and status. The kernel's error, or a
    // refusal of a process that is not dumpable, when that fails.
    static std::variant<Target, Reply> open(std::uint32_t pid);

    // None when, at this moment, it is a plain process of the helper's user
    // (every uid and gid its own, no capability, not a thread), dumpable, and
    // named like the emulator; else the refusal. Read through the descriptors
    // opened, so it concerns the process they belong to.
    [[nodiscard]] std::optional<Reply> refusal() const;

    // Each item's four bytes, transferred only where the process itself could
    // read or write them: a read in a readable page, a write in a writable
    // one. The pages' rights are read once for all the items.
    [[nodiscard]] std::vector<Reply> transfer(std::span<const Item> items) const;

    [[nodiscard]] std::uint32_t pid() const { return pid_; }

private:
    Target(std::uint32_t pid, UniqueFd folder, UniqueFd memory, UniqueFd maps, UniqueFd comm, UniqueFd status);

    std::uint32_t pid_;
    UniqueFd folder_;
    UniqueFd memory_;
    UniqueFd maps_;
    UniqueFd comm_;
    UniqueFd status_;
};

} // namespace tarvolin::helper
