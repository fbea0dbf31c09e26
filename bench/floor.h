// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The floor: the same system calls as the Linux platform, in a bare loop with
// nothing else, to measure our own code against.

#include <cstddef>
#include <cstdint>

namespace tarvolin::bench {

// Walks /proc with getdents64, reads each process's comm once, stops at the
// first name that begins with `name` (ASCII case folded) whose status gives
// this user's real uid, as the lookup's rule asks. 0 when none does.
std::uint32_t floorLookup(const char* name);
// The listing alone: every entry of /proc, no name read. What any walk that
// lists the processes afresh must pay. Gives the number of processes listed.
std::size_t floorList();
bool floorRead(std::uint32_t pid, std::uint32_t address, std::int32_t& value);
bool floorWrite(std::uint32_t pid, std::uint32_t address, std::int32_t value);

} // namespace tarvolin::bench
