#pragma once
// The floor: the same Windows calls as the trainer's Windows platform, in a
// bare loop with nothing else, to measure our own code against.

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
// Only the snapshot made and closed, no entry fetched: where a lookup's time goes.
void floorSnapshotOnly();

} // namespace tarvolin::bench
