// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capabilities the helper holds, as one set of bits: from the build's one
// list of them (TARVOLIN_HELPER_CAPABILITIES in cmake/Distribution.cmake), for
// the helper that raises them and for the install that gives them.

#include <linux/capability.h>

#include <array>
#include <cstdint>

#ifndef TARVOLIN_HELPER_CAPABILITY_NAMES
#error "TARVOLIN_HELPER_CAPABILITY_NAMES lists the capabilities, derived from TARVOLIN_HELPER_CAPABILITIES"
#endif

namespace tarvolin::helper {

inline constexpr std::uint64_t heldCapabilityBits = [] {
    // An unknown name does not compile.
    std::uint64_t bits = 0;
    for (const int capability : std::array{TARVOLIN_HELPER_CAPABILITY_NAMES}) {
        bits |= std::uint64_t{1} << capability;
    }
    return bits;
}();

static_assert(CAP_LAST_CAP < 64, "a revision 2 capability set holds 64 bits");

} // namespace tarvolin::helper
