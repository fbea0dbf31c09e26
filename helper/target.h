// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process a request is for, and the moves of its four-byte values. The
// target is held by its /proc folder and its memory and maps files, all
// opened before any check: a folder stays bound to its one process, and a
// memory file to the memory that process had when it was opened. So when the
// process ends and its pid is given out again, or it runs another program (a
// set-uid one, say), the checks and the transfers cannot come apart: the
// transfers fail instead of reaching the newcomer.

#include "platform/linux/wire/helper_protocol.h"
#include "platform/posix/unique_fd.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvolin::helper {

// Drops every capability but the helper's own from the permitted set and sets
// the effective set to it (`effective`) or to none.
bool holdCapabilities(bool effective);

// One line of a maps file: [low, high) and whether the process may read and
// write there.
struct Mapping {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool readable = false;
    bool writable = false;
};

// The lines of a maps text up to the first that starts beyond `last`, which
// the kernel lists in address order; none when a line is malformed.
std::optional<std::vector<Mapping>> parseMaps(std::string_view text, std::uint64_t last);
// The mapping that holds all of [address, address + 4), if one does.
const Mapping* mappingHolding(std::span<const Mapping> mappings, std::uint32_t address);

class Target {
public:
    // Opens process `pid`: its folder, then (with the capability raised) its
    // memory and maps, then its name and status. The kernel's error, or a
    // refusal of a process that is not dumpable, when that fails.
    static std::variant<Target, Reply> open(std::uint32_t pid);

    // None when, at this moment, it is a plain process of the helper's user
    // (every uid and gid its own, no capability, not a thread), dumpable, and
    // named like the emulator; else the refusal. Read through the files
    // opened, so it concerns the process they belong to.
    [[nodiscard]] std::optional<Reply> refusal() const;

    // Each item's four bytes, moved only where the process itself could move
    // them: a read in a readable page, a write in a writable one. The pages'
    // rights are read once for all the items.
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

// The requests of one trainer. The process of the last one is kept for the
// next, and checked again at every request; it is opened afresh when another
// is asked for, or when its memory is gone (it ended, or runs another
// program: its files then belong to the memory it had).
class Server {
public:
    // An item the table does not allow is refused alone; the others go to
    // the process once it has passed.
    std::vector<Reply> serve(const Request& request);

private:
    std::optional<Target> kept_;
};

} // namespace tarvolin::helper
