// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bottom of the install tool, which every part of it uses and which uses
// none of them: how a command ends (its exit status and its one line), the
// lines it says on the way, and whether it runs as root.

#include "base/result.h"

#include <string>

namespace tarvolin::install {

enum class Status : int {
    done = 0,
    refused = 1,           // one line says why, and nothing changed
    misuse = 2,            // the command line names something it cannot be
    withoutCapability = 3, // install-helper: in place without its capability, the line saying why
};

// How a command ends: its status and, unless it is done, the line that says why.
struct Ending {
    Status status = Status::done;
    std::string line;
};

inline Ending ending(Status status, std::string line)
{
    return Ending{status, std::move(line)};
}

bool asRoot();

// "<path>: <what errno says>"
Refusal failure(const std::string& path);

// One line on standard error: "tarvolin: <line>".
void say(const std::string& line);

// One line on standard output, in cmake's words ("-- Installing: <path>").
void progress(const std::string& line);

} // namespace tarvolin::install
