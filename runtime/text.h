// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/runtime.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvolin {

// The texts in order, nothing between them.
std::string joinTexts(std::initializer_list<std::string_view> texts);

// Signed decimal.
std::string valueToText(std::int64_t value);
// "2026年12月20日 04:05:06": the date as Chinese readers write it, the time on a
// 24-hour clock.
std::string valueToText(const DateTime& dateTime);

} // namespace tarvolin
