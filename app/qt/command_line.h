// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Linux program's command line: its own options, answered before Qt
// starts so that they need no display, and the words neither it nor Qt took.

#include <optional>
#include <string>
#include <string_view>

namespace tarvolin {

inline constexpr int badCommandLineExitCode = 2;

enum class CommandLineAsks { window, help, version, check };

// --help (or -h), --version or --check anywhere on the line; the first of
// them counts.
CommandLineAsks whatCommandLineAsks(int argc, const char* const* argv);

// What --help prints: what the program does, its options, where the skin
// file goes and what the helper is for.
std::string usageText();

// The line for the first argument left after Qt took its own options out of
// argv; none when nothing is left.
std::optional<std::string> leftOverArgumentMessage(int argc, const char* const* argv);

} // namespace tarvolin
