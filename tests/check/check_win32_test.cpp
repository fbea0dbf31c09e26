// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolin.exe --check as a user starts it from a console, under Wine: its
// report on the standard output it was given, its exit status, and neither a
// window nor a skin file, beside the Windows simulator and with none.

#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "tests/win32/win32_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

using wintest::ChildProcess;

// The report's lines, up to the last one it ever has.
std::vector<std::string> reportOf(ChildProcess& trainer)
{
    std::vector<std::string> lines;
    // The body runs before the condition, so lines.back() always has a line to look at. A good
    // report ends with its "result: " line and a bad one with its "fix: " line.
    do {
        lines.push_back(trainer.readLine());
    } while (!lines.back().starts_with("result: ") && !lines.back().starts_with("fix: "));
    return lines;
}

// Compares whole lines; texts whose ending varies are searched for by their start instead.
bool has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Joins the report into one text for failure messages, so a failed check shows everything the
// program printed.
std::string shown(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Carries the question into the window callback and the answer back out.
struct WindowSearch {
    DWORD process;
    bool found;
};

// Called by EnumWindows once for each top-level window. Once found is set it stays set, whatever
// windows follow.
BOOL CALLBACK noteWindow(HWND window, LPARAM data)
{
    // The pointer leads to a local of anyWindowOf, which is still alive because EnumWindows makes
    // its calls before it returns.
    auto& search = *reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    // The process id comes back through the second argument; the return value is the thread's id
    // and is not needed.
    GetWindowThreadProcessId(window, &owner);
    search.found = search.found || owner == search.process;
    // TRUE asks for the next window.
    return TRUE;
}

bool anyWindowOf(DWORD process)
{
    WindowSearch search{process, false};
    EnumWindows(noteWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(CheckProgram, BesideTheSimulatorItReadsTheTwelveValuesAndShowsNoWindow)
{
    wintest::SimProcess sim({L"--mode", L"still", L"--quiet", L"--pattern"});
    const wintest::TrainerCopy copy;
    ChildProcess trainer(copy.program(), {L"--check"}, copy.folder());
    const std::vector<std::string> lines = reportOf(trainer);
    // Asked before waiting for the exit, because a process that has ended owns no windows and the
    // answer would then prove nothing.
    EXPECT_FALSE(anyWindowOf(trainer.id()));
    EXPECT_EQ(trainer.waitForExit(), 0u) << shown(lines);

    const std::string pid = std::to_string(sim.id());
    // A braced list in a range for needs one element type, so the plain literals are wrapped in
    // std::string to match the joined ones.
    for (const std::string& line :
         {std::string("demul.exe processes: 1"), "  pid " + pid + ": OpenProcess gives every right (0x1F0FFF); taken",
          "taken: pid " + pid, std::string("OpenProcess: opened with every right (0x1F0FFF)"), std::string("values:"),
          std::string("result: the twelve values can be read")}) {
        EXPECT_TRUE(has(lines, line)) << line << "\nin\n" << shown(lines);
    }
    // Only the start is checked, since the rest of this line depends on the system the test runs
    // on.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("system: "); }))
        << shown(lines);
    // The expected numbers are asked of the simulator itself, so the printed value is compared
    // with what really lies at each readout address.
    for (const CheatEntry& entry : cheatTable) {
        const std::string line =
            "  " + std::string(entry.quantity) + ": " + std::to_string(sim.get(hexTextToInt(entry.readoutAddress)));
        EXPECT_TRUE(has(lines, line)) << line << "\nin\n" << shown(lines);
    }
    // It read and wrote nothing: no byte of the emulator changed, and the
    // window's start, which writes the skin beside the program, never ran.
    EXPECT_EQ(sim.conversation().command("check"), "0");
    // INVALID_FILE_ATTRIBUTES is what the call returns when the path has no file.
    EXPECT_EQ(GetFileAttributesW(copy.skin().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(CheckProgram, AnEmulatorThatRefusesOpenProcessIsNamedWithTheFix)
{
    // The simulator's --not-dumpable closes its process to everyone, as an
    // emulator run as administrator is to a trainer that is not.
    wintest::SimProcess sim({L"--mode", L"still", L"--quiet", L"--not-dumpable"});
    const wintest::TrainerCopy copy;
    ChildProcess trainer(copy.program(), {L"--check"}, copy.folder());
    const std::vector<std::string> lines = reportOf(trainer);
    EXPECT_EQ(trainer.waitForExit(), 1u) << shown(lines);
    const std::string pid = std::to_string(sim.id());
    // Matches by prefix because the system's own error text may follow the number; error 5 is
    // access denied.
    const auto starting = [&lines](const std::string& start) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
    };
    EXPECT_TRUE(starting("  pid " + pid + ": OpenProcess refused (error 5")) << shown(lines);
    // A refused open does not make the lookup pass the process over: it is still the one taken,
    // and the refusal is reported apart from that.
    EXPECT_TRUE(has(lines, "taken: pid " + pid)) << shown(lines);
    EXPECT_TRUE(starting("OpenProcess: refused (error 5")) << shown(lines);
    // The note in brackets tells a failed read from a readout that really holds -1.
    EXPECT_TRUE(has(lines, "  人物血量: -1 (not read)")) << shown(lines);
    EXPECT_TRUE(starting("in the way: Windows refused OpenProcess on demul.exe (error 5")) << shown(lines);
    EXPECT_TRUE(has(lines, "fix: start tarvolin.exe with the rights demul.exe has: if Demul runs as administrator, "
                           "right-click tarvolin.exe and choose Run as administrator"))
        << shown(lines);
}

// Starts no simulator, so it expects that no other demul.exe is running in the same Windows
// session.
TEST(CheckProgram, WithNoEmulatorItSaysSoAndExitsWithOne)
{
    const wintest::TrainerCopy copy;
    ChildProcess trainer(copy.program(), {L"--check"}, copy.folder());
    const std::vector<std::string> lines = reportOf(trainer);
    EXPECT_EQ(trainer.waitForExit(), 1u) << shown(lines);
    for (const char* line : {"demul.exe processes: none", "taken: none", "OpenProcess: not tried, no demul.exe taken",
                             "values: not read, no demul.exe taken", "in the way: no demul.exe is running",
                             "fix: start the game in Demul, then run this check again"}) {
        EXPECT_TRUE(has(lines, line)) << line << "\nin\n" << shown(lines);
    }
    EXPECT_EQ(GetFileAttributesW(copy.skin().c_str()), INVALID_FILE_ATTRIBUTES);
}

// Misuse ends with status 2, which keeps it apart from the 1 of a check that found something in
// the way.
TEST(CheckProgram, AnotherArgumentBesideItIsMisuse)
{
    const wintest::TrainerCopy copy;
    ChildProcess trainer(copy.program(), {L"--check", L"--now"}, copy.folder());
    // Reads a single line and not a whole report: this message starts with neither "result: " nor
    // "fix: ", so reportOf would not stop at it.
    EXPECT_EQ(trainer.readLine(), "tarvolin.exe: --check takes no other argument (tarvolin.exe --check, alone)");
    EXPECT_EQ(trainer.waitForExit(), 2u);
    EXPECT_EQ(GetFileAttributesW(copy.skin().c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
} // namespace tarvolin
