// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's whole state between events: twelve lock flags and the target
// found by the last refresh cycle. One instance lives for the program's life.

#include "memory/cheat_table.h"

#include <array>
#include <cstdint>

namespace tarvolin {

struct TrainerState {
    std::array<std::int32_t, lockFlagCount> lockFlags{};
    std::uint32_t targetProcessId = 0;

    std::int32_t& flag(LockFlagId id) { return lockFlags[static_cast<std::size_t>(id)]; }
    [[nodiscard]] std::int32_t flag(LockFlagId id) const { return lockFlags[static_cast<std::size_t>(id)]; }
};

// Flips a flag: its old value AND 1, XOR 1. It holds 0 or 1 afterwards.
constexpr void toggleLock(std::int32_t& flag) noexcept
{
    flag = (flag & 1) ^ 1;
}

} // namespace tarvolin
