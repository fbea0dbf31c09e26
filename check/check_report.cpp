// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/check_report.h"

#include "memory/hex_text.h"
#include "memory/process_lookup.h"
#include "memory/process_memory.h"

#include <algorithm>

namespace tarvolin {

// Answers the --check option: it decides whether the option was given properly, looks over the
// running demul.exe processes, and turns what was found into text and an exit code. A CheckReport
// carries the state between the steps. lookForEmulators starts it with the processes and the taken
// pid but leaves values unset, so the caller has to put the result of readCheatValues there.
// concludeCheck comes after that and before formatCheckReport, which prints inTheWay and fix as it
// finds them. valuesRead is the one test of success behind the conclusion, the exit code and the
// closing text.
CheckAsked checkAsked(std::span<const std::string_view> arguments)
{
    if (std::find(arguments.begin(), arguments.end(), "--check") == arguments.end()) {
        return CheckAsked::no;
    }
    // The size test means the arguments must come without the program name. Giving --check twice
    // makes two arguments and so counts as misused.
    return arguments.size() == 1 ? CheckAsked::yes : CheckAsked::misused;
}

std::string checkMisuseMessage(std::string_view program)
{
    return std::string(program) + ": --check takes no other argument (" + std::string(program) + " --check, alone)\n";
}

// Without a snapshot the list stays empty, but the lookup below still runs.
CheckReport lookForEmulators(ProcessPlatform& platform)
{
    CheckReport report;
    if (const auto snapshot = platform.snapshotProcesses()) {
        ProcessEntry entry;
        while (snapshot->next(entry)) {
            if (nameMatches(emulatorExeName, entry.exeFile)) {
                report.emulators.push_back({entry.id, snapshot->mayBeTarget(entry), {}, {}});
            }
        }
    }
    // The trainer's own lookup, so the report takes what the window takes.
    report.taken = findProcessByName(platform, emulatorExeName);
    // The list and the lookup are separate looks, so a process can be in one and not in the other.
    // An entry that may not be a target leaves here with an empty passedOver.
    for (SeenEmulator& seen : report.emulators) {
        if (seen.id == report.taken || !seen.mayBeTarget) {
            continue;
        }
        seen.passedOver = report.taken != 0 ? "the trainer takes the first one it may, pid " +
                                                  std::to_string(report.taken) + ", listed before it"
                                            : "it was not there when the trainer looked";
    }
    return report;
}

// The result keeps the order of cheatTable. A null process gives a set with every value empty.
CheatValues readCheatValues(ProcessHandle* process)
{
    CheatValues values{};
    if (process == nullptr) {
        return values;
    }
    // All reads go out in one transfer call, and each carries its own done flag, so one failed
    // address empties only its own value.
    std::array<Transfer, lockFlagCount> reads{};
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        reads[i] = readOf(hexTextToInt(cheatTable[i].readoutAddress));
    }
    process->transfer(reads);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].done) {
            values[i] = valueRead(reads[i]);
        }
    }
    return values;
}

bool valuesRead(const CheckReport& report)
{
    return report.taken != 0 &&
           std::all_of(report.values.begin(), report.values.end(), [](const auto& value) { return value.has_value(); });
}

int checkExitCode(const CheckReport& report)
{
    return valuesRead(report) ? 0 : checkInTheWayExitCode;
}

// The order of the tests matters: success wipes any earlier complaint, then a reason already set
// by the caller wins over the general ones below.
void concludeCheck(CheckReport& report)
{
    if (valuesRead(report)) {
        report.inTheWay.clear();
        report.fix.clear();
        return;
    }
    if (!report.inTheWay.empty()) {
        return;
    }
    // Tested before taken, since an empty list also leaves taken at 0 as a rule and the next
    // message would have no pid to name.
    if (report.emulators.empty()) {
        report.inTheWay = "no demul.exe is running";
        if (report.fix.empty()) {
            report.fix = "start the game in Demul, then run this check again";
        }
        return;
    }
    if (report.taken == 0) {
        report.inTheWay = "the trainer passes over every demul.exe here";
        for (const SeenEmulator& seen : report.emulators) {
            report.inTheWay += "; pid " + std::to_string(seen.id) + ": " + seen.passedOver;
        }
        // A fix the caller has already set is more specific and is kept.
        if (report.fix.empty()) {
            report.fix = "start tarvolin as the user who runs demul.exe";
        }
        return;
    }
    const auto missing =
        std::count_if(report.values.begin(), report.values.end(), [](const auto& value) { return !value.has_value(); });
    report.inTheWay = (missing == static_cast<long>(lockFlagCount) ? std::string("none") : std::to_string(missing)) +
                      " of the twelve values read at pid " + std::to_string(report.taken) +
                      (missing == static_cast<long>(lockFlagCount) ? ": nothing is there at the cheat table's addresses"
                                                                   : ": the rest lie where nothing is mapped") +
                      ", so it is not the emulator this trainer is for, or its game has not loaded";
    report.fix = "start the game in Demul; its values appear once it has loaded";
}

std::string formatCheckReport(const CheckReport& report)
{
    std::string text = "tarvolin --check: one look at demul.exe, nothing written\n";
    text += "demul.exe processes: " +
            (report.emulators.empty() ? std::string("none") : std::to_string(report.emulators.size())) + "\n";
    for (const SeenEmulator& seen : report.emulators) {
        text += "  pid " + std::to_string(seen.id) + (seen.description.empty() ? "" : ": " + seen.description) +
                (seen.id == report.taken ? "; taken" : "; passed over: " + seen.passedOver) + "\n";
    }
    text += "taken: " + (report.taken != 0 ? "pid " + std::to_string(report.taken) : std::string("none")) + "\n";
    for (const Finding& finding : report.findings) {
        // Only the first line bears the subject: lines "a" and "b" under subject "x" give "x: a"
        // and then "  b". A finding without lines prints nothing.
        for (std::size_t i = 0; i < finding.lines.size(); ++i) {
            text += (i == 0 ? finding.subject + ": " : std::string("  ")) + finding.lines[i] + "\n";
        }
    }
    if (report.taken == 0) {
        text += "values: not read, no demul.exe taken\n";
    } else {
        text += "values:\n";
        for (std::size_t i = 0; i < cheatTable.size(); ++i) {
            const auto& value = report.values[i];
            // The suffix tells a failed read from a stored -1, which prints as plain "-1".
            text += "  " + std::string(cheatTable[i].quantity) + ": " +
                    (value ? std::to_string(*value) : std::string("-1 (not read)")) + "\n";
        }
    }
    if (valuesRead(report)) {
        // The number is fixed wording here and in concludeCheck, so it does not follow a change of
        // lockFlagCount.
        text += "result: the twelve values can be read\n";
        return text;
    }
    text += "in the way: " + report.inTheWay + "\n";
    text += "fix: " + (report.fix.empty() ? std::string("none that the user can make") : report.fix) + "\n";
    return text;
}

} // namespace tarvolin
