// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The figures the benchmarks of both programs report; portable.

#include <algorithm>
#include <vector>

namespace tarvolin::bench {

// The middle value, or the mean of the two middle ones; 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace tarvolin::bench
