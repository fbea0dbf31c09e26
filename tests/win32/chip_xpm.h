// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The icon's source picture, embedded by the build, to hold the .exe's icon to.

#include <cstddef>
#include <span>

namespace tarvolin::wintest {

std::span<const std::byte> chipXpm();

} // namespace tarvolin::wintest
