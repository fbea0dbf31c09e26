// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of /proc/<pid>/status that say whose a process is and what it may
// do. Both the trainer's lookup and the privileged helper decide from these,
// so they are read by one strict parser: a field must be there whole, with
// exactly the numbers the kernel writes, or the status counts as unreadable.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvolin {

struct ProcStatus {
    std::uint32_t tgid = 0;
    std::array<std::uint32_t, 4> uids{}; // real, effective, saved, filesystem
    std::array<std::uint32_t, 4> gids{};
    std::uint64_t capPermitted = 0;
    std::uint64_t capEffective = 0;
    std::uint64_t capAmbient = 0;
};

std::optional<ProcStatus> parseProcStatus(std::string_view text);
// The same of a status file opened for reading (-1: none), read whole from
// its start: a descriptor held open reads the process's status as it is now.
std::optional<ProcStatus> readProcStatus(int file);

// A process the helper may touch for the user `uid`/`gid`: every uid and gid
// theirs, no capability at all, and a process rather than one of its threads.
bool isPlainProcessOf(const ProcStatus& status, std::uint32_t pid, std::uint32_t uid, std::uint32_t gid);

// Whether the process of the /proc/<pid> folder `folder` is dumpable and
// `uid`'s and `gid`'s: the kernel gives its files (its memory among them) to
// the process's own user only while it is dumpable, and to root otherwise.
// The folder itself tells nothing: a folder anyone may read keeps its owner.
bool isDumpableProcessOf(int folder, std::uint32_t uid, std::uint32_t gid);

} // namespace tarvolin
