// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>

namespace tarvolin {

// The text of resources/icon/chip.xpm, compiled in.
std::span<const std::byte> chipIconXpm();

} // namespace tarvolin
