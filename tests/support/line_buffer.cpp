// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/line_buffer.h"

#include <utility>

namespace tarvolin::test {

std::optional<std::string> LineBuffer::takeLine()
{
    const std::size_t newline = pending_.find('\n');
    // Nothing is taken until a '\n' has come, so half a line stays for the next append().
    if (newline == std::string::npos) {
        return std::nullopt;
    }
    std::string line = pending_.substr(0, newline);
    // From "ab\ncd" this leaves "cd".
    pending_.erase(0, newline + 1);
    return line;
}

std::string LineBuffer::takeAll()
{
    return std::exchange(pending_, {});
}

} // namespace tarvolin::test
