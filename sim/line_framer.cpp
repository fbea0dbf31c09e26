// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/line_framer.h"

#include <utility>

namespace tarvolin::sim {

// Collects raw bytes in one buffer and hands out one input per call of next, so a caller repeats
// the call until it gets nothing; the end of input comes after the lines still pending.
void LineFramer::append(std::string_view bytes)
{
    pending_ += bytes;
}

void LineFramer::close()
{
    open_ = false;
}

std::optional<Input> LineFramer::next()
{
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
        Input line{Input::Kind::line, pending_.substr(0, end)};
        pending_.erase(0, end + 1);
        return line;
    }
    if (!pending_.empty() && (pending_.size() >= maxLineBytes || !open_)) {
        Input line{Input::Kind::line, std::move(pending_)};
        // A moved-from string has an unspecified value, so it is emptied before more bytes are
        // appended.
        pending_.clear();
        return line;
    }
    if (!open_ && !endReported_) {
        endReported_ = true;
        return Input{Input::Kind::endOfInput, {}};
    }
    return std::nullopt;
}

} // namespace tarvolin::sim
