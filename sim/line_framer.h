// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard input as the simulator reads it: bytes in, whole lines out, on
// every platform alike.

#include "sim/sim_platform.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin::sim {

class LineFramer {
public:
    // A line longer than this is handed on as it is; the parser will refuse it.
    static constexpr std::size_t maxLineBytes = 4096;
    // How much one read of standard input asks for.
    static constexpr std::size_t readSize = 4096;

    // Bytes as they came, in any pieces.
    void append(std::string_view bytes);
    // The input has ended (closed, or never readable): from now on only time passes.
    void close();
    [[nodiscard]] bool open() const { return open_; }

    // The next line without its '\n'; else, once the input has ended, what was
    // left of it as a last line; then the end of input, once; otherwise nothing.
    std::optional<Input> next();

private:
    std::string pending_; // not yet a whole line
    bool open_ = true;
    bool endReported_ = false;
};

} // namespace tarvolin::sim
