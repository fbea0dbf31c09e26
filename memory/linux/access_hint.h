// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one line the trainer prints when the system keeps it out of the
// emulator's memory: a silent -1 there is a trap for users, so it names the
// cause and the fix, once a run.

#include <cstdio>
#include <string>
#include <utility>

namespace tarvolin {

class AccessHint {
public:
    // The line goes to `out` (null: nowhere); the kernel's Yama setting is read
    // below `procRoot`, the process list the platform was given.
    AccessHint(std::FILE* out, std::string procRoot) : out_(out), procRoot_(std::move(procRoot)) {}

    // Prints the line the first time: the refusal, its `cause`, and `fix`
    // when there is one.
    void refused(const std::string& cause, const std::string& fix);
    [[nodiscard]] bool shown() const { return shown_; }

private:
    std::FILE* out_;
    std::string procRoot_;
    bool shown_ = false;
};

} // namespace tarvolin
