// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tarvolin {

// Builds strings: pieces joined with one reservation for their total size, a number in decimal,
// and a date formatted through a fixed stack buffer.
std::string joinTexts(std::initializer_list<std::string_view> texts)
{
    std::size_t size = 0;
    for (const std::string_view text : texts) {
        size += text.size();
    }
    std::string joined;
    joined.reserve(size);
    for (const std::string_view text : texts) {
        joined.append(text);
    }
    return joined;
}

std::string valueToText(std::int64_t value)
{
    return std::to_string(value);
}

std::string valueToText(const DateTime& t)
{
    std::array<char, 64> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), "%d年%d月%d日 %02d:%02d:%02d", t.year, t.month, t.day,
                                t.hour, t.minute, t.second);
    // snprintf returns the length it wanted, which may exceed the buffer, or a negative number on
    // failure. The clamp copies at most 63 characters, and a failure gives an empty string.
    const std::size_t length = n > 0 ? std::min(static_cast<std::size_t>(n), buffer.size() - 1) : 0;
    return std::string(buffer.data(), length);
}

} // namespace tarvolin
