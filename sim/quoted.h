// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the simulator's refusals quote what they were given: 'like this'.

#include <string>
#include <string_view>

namespace tarvolin::sim {

inline std::string quoted(std::string_view text)
{
    std::string out = "'";
    out += text;
    out += "'";
    return out;
}

} // namespace tarvolin::sim
