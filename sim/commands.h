// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands the simulator reads on standard input, one a line, and their
// answers.

#include "base/result.h"
#include "sim/game.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tarvolin::sim {

// Every answer is one line starting with `answerPrefix`, so a reader tells
// answers from the status lines.
inline constexpr std::string_view answerPrefix = "= ";
inline constexpr int maxStepsPerCommand = 1'000'000;

struct GetCommand {
    std::uint32_t address;
};
struct SetCommand {
    std::uint32_t address;
    std::int32_t value;
};
struct StepCommand {
    int count;
};
struct CheckCommand {};
struct QuitCommand {};
using Command = std::variant<GetCommand, SetCommand, StepCommand, CheckCommand, QuitCommand>;

// Words are separated by spaces or tabs; a carriage return before the line's
// end is dropped. Addresses are eight hexadecimal digits whose four bytes lie
// in the reserved pages. A line that is no command is refused with the reason.
Result<Command> parseCommand(std::string_view line);

struct Reply {
    std::string line; // the answer, `answerPrefix` included
    bool quit = false;
};
Reply execute(Game& game, const Command& command);
// A refused line is answered with "error" and the reason.
Reply execute(Game& game, const Result<Command>& command);

} // namespace tarvolin::sim
