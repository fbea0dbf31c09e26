#pragma once
// The process one request is for, and the moves of its four-byte values. The
// target is held by its /proc folder and its memory file, both opened before
// any check: a folder stays bound to its one process, and a memory file to
// the memory that process had when it was opened. So when the process ends
// and its pid is given out again, or it runs another program (a set-uid one,
// say), the checks and the transfers cannot come apart: the transfers fail
// instead of reaching the newcomer.

#include "memory/linux/helper_protocol.h"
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
    // Opens process `pid` and checks it: a plain process of the helper's user
    // (every uid and gid its own, no capability, not a thread), dumpable, and
    // named like the emulator; its memory opened for writing too when
    // `forWriting`. Otherwise the reply that refuses it, or the kernel's error.
    static std::variant<Target, Reply> open(std::uint32_t pid, bool forWriting);

    // Each item's four bytes, moved only where the process itself could move
    // them: a read in a readable page, a write in a writable one. The pages'
    // rights are read once for all the items.
    [[nodiscard]] std::vector<Reply> transfer(std::span<const Item> items) const;

private:
    Target(UniqueFd memory, UniqueFd maps);

    UniqueFd memory_;
    UniqueFd maps_;
};

// One request from an asker of ours: an item the table does not allow is
// refused alone; the others go to the process once it has passed.
std::vector<Reply> serve(const Request& request);

} // namespace tarvolin::helper
