// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The floor: the same Windows calls as the trainer's Windows platform, in a
// bare loop with nothing else, to measure our own code against.

#include <cstddef>
#include <cstdint>

namespace tarvolin::bench {

// CreateToolhelp32Snapshot, Process32First/Next over the single-byte record
// with StrCmpNIA over the searched name's length, CloseHandle. 0 when no name
// begins with `name`.
std::uint32_t floorLookup(const char* name);
// OpenProcess with 0x1F0FFF, one 4-byte ReadProcessMemory or
// WriteProcessMemory, CloseHandle.
bool floorRead(std::uint32_t pid, std::uint32_t address, std::int32_t& value);
bool floorWrite(std::uint32_t pid, std::uint32_t address, std::int32_t value);
// OpenProcess with 0x1F0FFF once, then `count` 4-byte reads at `readAt`
// into `read` and `count` writes of `values` at `writeAt`, CloseHandle: the
// transfers of a cycle that opens the process once.
void floorTransfers(std::uint32_t pid, const std::uint32_t* readAt, std::int32_t* read, const std::uint32_t* writeAt,
                    const std::int32_t* values, std::size_t count);
// Only the snapshot made and closed, no entry fetched: where a lookup's time goes.
void floorSnapshotOnly();

} // namespace tarvolin::bench
