#pragma once

#include "memory/process_platform.h"

#include <cstdint>
#include <optional>

namespace tarvolin {

// Every right a process handle can carry; each transfer opens with it.
inline constexpr std::uint32_t processAllAccess = 0x1F0FFF;

// Opens the process, reads the 4 bytes at `address` as a little-endian signed
// value and closes it again. On any failure: `fallback`, or -1 without one.
std::int32_t readProcessInt(ProcessPlatform& platform, std::uint32_t processId, std::uint32_t address,
                            std::optional<std::int32_t> fallback = std::nullopt);

// Opens the process, writes `value` as 4 little-endian bytes and closes it.
// 1 when all four bytes were written, 0 otherwise.
int writeProcessInt(ProcessPlatform& platform, std::uint32_t processId, std::uint32_t address, std::int32_t value);

} // namespace tarvolin
