// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `tarvolin --check`: one look at what stands between the trainer and the
// emulator's twelve values, printed as a short report. This is the part both
// programs share: the report's contents and words, its exit status, and the
// look through the process seam (every process of the emulator's name, the
// one the trainer takes, the twelve values read once). It never writes.

#include "memory/cheat_table.h"
#include "memory/process_platform.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// The report's exit status: 0 when every value could be read, this when
// something is in the way, and 2 for a command line that asks it wrongly.
inline constexpr int checkInTheWayExitCode = 1;
inline constexpr int checkMisuseExitCode = 2;

// What the arguments after the program's name ask: no report, the report, or
// the report with other arguments beside it, which it does not take.
enum class CheckAsked { no, yes, misused };
CheckAsked checkAsked(std::span<const std::string_view> arguments);
// The line for a misused --check, newline included.
std::string checkMisuseMessage(std::string_view program);

// One process of the emulator's name, in the order the process list gives.
struct SeenEmulator {
    std::uint32_t id = 0;
    bool mayBeTarget = true; // the platform's answer (ProcessSnapshot::mayBeTarget)
    std::string description; // whose it is and how it runs, in words
    std::string passedOver;  // why the trainer does not take it; empty for the one taken
};

// Something the report looked at on the way to the values: a subject and
// what it found, in lines ("direct access", "refused: ...").
struct Finding {
    std::string subject;
    std::vector<std::string> lines;
};

using CheatValues = std::array<std::optional<std::int32_t>, lockFlagCount>;

struct CheckReport {
    std::vector<SeenEmulator> emulators;
    std::uint32_t taken = 0; // the trainer's target; 0: none
    std::vector<Finding> findings;
    CheatValues values{}; // in the cheat table's order; none where the read failed
    std::string inTheWay; // the one thing in the way; empty when nothing is
    std::string fix;      // what would help; empty when nothing the user can do does
};

// Every process of the emulator's name and the one the trainer's own lookup
// takes, with why each other one is passed over where the portable rule
// knows it (one listed before it is taken); the platform describes them.
CheckReport lookForEmulators(ProcessPlatform& platform);

// The twelve values at their readout addresses, in one transfer, reads only.
CheatValues readCheatValues(ProcessHandle* process);

// Fills in what is in the way, and its fix, where the platform named nothing:
// no emulator, only ones the trainer passes over, or values that did not read.
void concludeCheck(CheckReport& report);

// True when every value was read.
bool valuesRead(const CheckReport& report);
int checkExitCode(const CheckReport& report);

// The report as text, one item a line, ending in a newline.
std::string formatCheckReport(const CheckReport& report);

} // namespace tarvolin
