// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fuzz target's own checks: a broken one aborts, which libFuzzer reports
// with the input that did it.

#include <cstdlib>

namespace tarvolin::fuzz {

inline void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace tarvolin::fuzz
