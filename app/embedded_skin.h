// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>

namespace tarvolin {

// The skin file the program carries; the build embeds it from resources/.
std::span<const std::byte> embeddedSkin();

} // namespace tarvolin
