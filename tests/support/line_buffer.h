// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program's output as it arrives, in pieces of any size, handed on a whole
// line at a time. Portable: the POSIX and the Win32 launchers both read into it.

#include <optional>
#include <string>
#include <string_view>

namespace tarvolin::test {

class LineBuffer {
public:
    void append(std::string_view bytes) { pending_ += bytes; }
    // The next whole line without its '\n', once one has come.
    std::optional<std::string> takeLine();
    [[nodiscard]] bool hasLine() const { return pending_.find('\n') != std::string::npos; }
    // What is left, whole lines or not; the buffer is empty after.
    std::string takeAll();

private:
    std::string pending_;
};

} // namespace tarvolin::test
