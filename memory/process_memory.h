// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "memory/process_platform.h"

#include <cstdint>
#include <optional>

namespace tarvolin {

// Every right a process handle can carry; each transfer opens with it.
inline constexpr std::uint32_t processAllAccess = 0x1F0FFF;

// Reads the 4 bytes at `address` of an opened process as a little-endian
// signed value. On any failure, a null process among them: `fallback`, or -1
// without one.
std::int32_t readProcessInt(ProcessHandle* process, std::uint32_t address,
                            std::optional<std::int32_t> fallback = std::nullopt);

// Writes `value` as 4 little-endian bytes into an opened process. 1 when all
// four bytes were written, 0 otherwise (a null process too).
int writeProcessInt(ProcessHandle* process, std::uint32_t address, std::int32_t value);

// A read or a write of `value` at `address`, for ProcessHandle::transfer.
Transfer readOf(std::uint32_t address);
Transfer writeOf(std::uint32_t address, std::int32_t value);
// What a read moved, as a signed value; `fallback`, or -1 without one, when it
// did not.
std::int32_t valueRead(const Transfer& read, std::optional<std::int32_t> fallback = std::nullopt);

// The same for one transfer alone: opens the process, moves the value and
// closes it again.
std::int32_t readProcessInt(ProcessPlatform& platform, std::uint32_t processId, std::uint32_t address,
                            std::optional<std::int32_t> fallback = std::nullopt);
int writeProcessInt(ProcessPlatform& platform, std::uint32_t processId, std::uint32_t address, std::int32_t value);

} // namespace tarvolin
