// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "memory/process_platform.h"

#include <cstdint>
#include <string_view>

namespace tarvolin {

// True when `exeFile` begins with `searched`: ASCII letters compared without
// regard to case, every other byte exactly. The searched name ends at its first
// NUL, and so does `exeFile`, so a shorter name never matches.
bool nameMatches(std::string_view searched, std::string_view exeFile) noexcept;

// Identifier of the first process in a fresh snapshot whose name matches and
// that the platform lets be a target, or 0.
std::uint32_t findProcessByName(ProcessPlatform& platform, std::string_view name);

} // namespace tarvolin
