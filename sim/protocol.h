// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the simulator says and understands: its command line, the commands it
// reads on standard input, their answers and the status line it prints.

#include "sim/game.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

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

struct CommandLineError {
    std::string why;
};

// `args` are the arguments after the program's name.
std::variant<Options, CommandLineError> parseCommandLine(std::span<const std::string> args);
std::string usageText(std::string_view program);

// Commands, one a line. Every answer is one line starting with `answerPrefix`,
// so a reader tells answers from the status lines.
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
struct BadCommand {
    std::string why;
};
using Command = std::variant<GetCommand, SetCommand, StepCommand, CheckCommand, QuitCommand, BadCommand>;

// Words are separated by spaces or tabs; a carriage return before the line's
// end is dropped. Addresses are eight hexadecimal digits whose four bytes lie
// in the reserved pages.
Command parseCommand(std::string_view line);

struct Reply {
    std::string line; // the answer, `answerPrefix` included
    bool quit = false;
};
Reply execute(Game& game, const Command& command);

// One line with the twelve values for a person to read, bosses in order, the
// one being fought marked with '*', a value in a withdrawn page as "--".
std::string statusLine(const Game& game);

} // namespace tarvolin::sim
