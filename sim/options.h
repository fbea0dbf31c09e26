// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator's command line: its options and its usage text.

#include "base/result.h"
#include "sim/game.h"

#include <span>
#include <string>
#include <string_view>

namespace tarvolin::sim {

enum class Mode {
    game,  // plays by itself, a step every quarter of a second
    still, // values change only when a command asks
};

struct Options {
    Mode mode = Mode::game;
    std::string name{emulatorExeName};
    bool quiet = false;
    bool help = false;
    // For tests of what other programs touch: a fill that shows stray writes,
    // pages withdrawn from the reservation, memory no other process may read,
    // and a set-id start given up at once (the kernel keeps such a process
    // closed even then).
    bool pattern = false;
    PageSet pages = allPages;
    bool notDumpable = false;
    bool dropPrivilege = false;
};

// `args` are the arguments after the program's name; the options, or the
// refusal of the first argument that is wrong.
Result<Options> parseCommandLine(std::span<const std::string> args);
std::string usageText(std::string_view program);

} // namespace tarvolin::sim
