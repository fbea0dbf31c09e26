// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator's whole run on any platform: command line, reservation,
// start-up, then the game's clock interleaved with commands.

#include "sim/sim_platform.h"

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin::sim {

inline constexpr std::chrono::milliseconds stepInterval{250};
inline constexpr std::chrono::milliseconds statusInterval{1000};

// The first line on standard output once the values are in place.
std::string readyLine(std::uint32_t processId);

// `args` are the arguments after the program's name. Gives the exit code:
// 0 after quit or a stop request, 2 for a bad command line, 1 when the
// platform refuses the reservation or the name.
int runSimulator(SimPlatform& platform, std::string_view program, std::span<const std::string> args);

// A simulator program's main: the platform made, then the run with the
// command line. A platform that cannot be set up or fails later ends the
// program with a line on standard error and exit code 1.
int simulatorMain(int argc, char** argv, std::string_view program, std::unique_ptr<SimPlatform> (*makePlatform)());

} // namespace tarvolin::sim
