// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The glyphs of every character the window shows, a TrueType font cut at
// build time from WenQuanYi Micro Hei (cmake/CarriedFace.cmake).

#include <cstddef>
#include <span>

namespace tarvolin {

std::span<const std::byte> carriedFace();

} // namespace tarvolin
