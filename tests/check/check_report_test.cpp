// SPDX-License-Identifier: GPL-3.0-or-later
// The report's portable part against the fake process seam: which emulator
// it takes and why it passes over the others, that it only ever reads, what
// it names as in the way, and which command lines ask for it.

#include "check/check_report.h"

#include "memory/hex_text.h"
#include "tests/support/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {
namespace {

// An emulator whose twelve readouts hold 100, 101, ... in table order.
void storeValues(FakeProcessPlatform& platform, std::uint32_t pid)
{
    // Each row gets a different value, row 0 holding 100 and row 11 holding 111, so a readout read
    // from the wrong address or put in the wrong row shows up as a wrong number.
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        platform.store(pid, hexTextToInt(cheatTable[i].readoutAddress), static_cast<std::uint32_t>(100 + i));
    }
}

// Follows one report through its whole path: the lookup fills the emulators and the taken pid, the
// values are read from that pid, concludeCheck judges them, and only then are the exit code and
// the text asked for.
TEST(CheckReport, TakesWhatTheLookupTakesAndSaysWhyTheOthersArePassedOver)
{
    EventLog log;
    FakeProcessPlatform platform(&log);
    // List order decides here. Pid 7 matches by name whatever its case but is not a target, pid 8
    // has another name and never enters the report, pid 9 is the first one allowed, and pid 10
    // matches too late. Four processes therefore give three emulators.
    platform.processes = {{7, "DEMUL.EXE"}, {8, "explorer.exe"}, {9, "demul.exe"}, {10, "demul.exe"}};
    platform.notTargets = {7};
    // Only pid 9 gets values, so reading from pid 7 or 10 by mistake could not give the numbers
    // expected below.
    storeValues(platform, 9);

    CheckReport report = lookForEmulators(platform);
    ASSERT_EQ(report.emulators.size(), 3u);
    EXPECT_EQ(report.taken, 9u);
    EXPECT_EQ(report.emulators[0].id, 7u);
    EXPECT_FALSE(report.emulators[0].mayBeTarget);
    EXPECT_EQ(report.emulators[0].passedOver, ""); // the platform says whose it is
    EXPECT_EQ(report.emulators[1].passedOver, "");
    EXPECT_EQ(report.emulators[2].passedOver, "the trainer takes the first one it may, pid 9, listed before it");

    // Drops anything logged so far, so that the indexes below count from the opening of the taken
    // process.
    log.clear();
    // The process returned by openProcess is a temporary that lives to the end of this statement,
    // so the borrowed pointer stays valid for the whole read but must not be kept beyond it.
    report.values = readCheatValues(platform.openProcess(report.taken, 0).get());
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        EXPECT_EQ(report.values[i], static_cast<std::int32_t>(100 + i)) << cheatTable[i].quantity;
    }
    // The one taken opened, one transfer of reads at the readout addresses,
    // and not a write.
    ASSERT_EQ(log.size(), 2u + cheatTable.size());
    EXPECT_EQ(log[0].kind, Event::Kind::open);
    EXPECT_EQ(log[0].processId, 9u);
    EXPECT_EQ(log[1].kind, Event::Kind::transfer);
    // Entries 0 and 1 are the open and the transfer, so the read for row i sits at i + 2; the
    // reads must also come in table order.
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        EXPECT_EQ(log[i + 2].kind, Event::Kind::read);
        EXPECT_EQ(log[i + 2].address, hexTextToInt(cheatTable[i].readoutAddress));
    }
    // Needs the values to be in the report already, since its verdict rests on them; the exit code
    // and the text below rest on that verdict in turn.
    concludeCheck(report);
    EXPECT_EQ(checkExitCode(report), 0);
    const std::string text = formatCheckReport(report);
    // The newlines on both sides make the search match a whole line, so a longer line that merely
    // contains these words does not pass.
    EXPECT_NE(text.find("\n  pid 9; taken\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  人物血量: 100\n"), std::string::npos) << text;
    // The last row is row 11, hence 100 + 11 = 111.
    EXPECT_NE(text.find("\n  BOSS血量9: 111\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nresult: the twelve values can be read\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("in the way"), std::string::npos) << text;
}

// One situation and the verdict expected from it. The processes and notTargets set up the fake
// platform, storedValues decides which readouts can be read, and the last two fields are compared
// with the finished report.
struct Conclusion {
    const char* name;
    std::vector<ProcessEntry> processes;
    std::vector<std::uint32_t> notTargets;
    std::vector<std::size_t> storedValues; // table rows whose readout holds a value in process 5
    std::string inTheWay;                  // its start
    // Compared in full, unlike inTheWay.
    std::string fix;
};

// GoogleTest finds this overload by the type's namespace and prints the case's name with it, where
// it would otherwise dump the struct's raw bytes.
void PrintTo(const Conclusion& c, std::ostream* out)
{
    *out << c.name;
}

class CheckConclusion : public testing::TestWithParam<Conclusion> {};

// Runs the lookup, the read and the conclusion for each case, then checks the report's fields and
// its text against each other as well as against the case.
TEST_P(CheckConclusion, NamesTheOneThingInTheWay)
{
    const Conclusion& c = GetParam();
    FakeProcessPlatform platform;
    platform.processes = c.processes;
    platform.notTargets = c.notTargets;
    for (const std::size_t row : c.storedValues) {
        // The values go to pid 5 whatever the case lists, so a case with stored rows must list a
        // process 5. The number stored is never checked here, only whether the row can be read.
        platform.store(5, hexTextToInt(cheatTable[row].readoutAddress), 1);
    }
    CheckReport report = lookForEmulators(platform);
    // A taken pid of 0 means no emulator was taken, so nothing is opened and the reader gets a
    // null process. Otherwise the opened process lives to the end of this statement, long enough
    // for the read.
    report.values = readCheatValues(report.taken != 0 ? platform.openProcess(report.taken, 0).get() : nullptr);
    concludeCheck(report);
    EXPECT_EQ(checkExitCode(report), checkInTheWayExitCode);
    // Only the start is compared, because the platform's own wording may follow it, as after "pid
    // 5: " in the case where every emulator is passed over.
    EXPECT_TRUE(report.inTheWay.starts_with(c.inTheWay)) << report.inTheWay;
    EXPECT_EQ(report.fix, c.fix);
    const std::string text = formatCheckReport(report);
    // The two lines must stand directly one after the other, with the full reason taken from the
    // report and the fix from the case.
    EXPECT_NE(text.find("\nin the way: " + report.inTheWay + "\nfix: " + c.fix + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("result:"), std::string::npos) << text;
}

const std::vector<std::size_t> allButTheLast{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// In NoEmulator, "demul.ex" is too short and "xdemul.exe" does not begin with the name, so neither
// counts as an emulator. The lambda turns each case's name into part of the test's name, so names
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckConclusion,
    testing::Values(Conclusion{"NoEmulator",
                               {{4, "demul.ex"}, {6, "xdemul.exe"}},
                               {},
                               {},
                               "no demul.exe is running",
                               "start the game in Demul, then run this check again"},
                    Conclusion{"OnlyOnesThePlatformPassesOver",
                               {{5, "demul.exe"}},
                               {5},
                               {},
                               "the trainer passes over every demul.exe here; pid 5: ",
                               "start tarvolin as the user who runs demul.exe"},
                    Conclusion{"NothingAtTheAddresses",
                               {{5, "demul.exe"}},
                               {},
                               {},
                               "none of the twelve values read at pid 5: nothing is there",
                               "start the game in Demul; its values appear once it has loaded"},
                    Conclusion{"OneValueMissing",
                               {{5, "demul.exe"}},
                               {},
                               allButTheLast,
                               "1 of the twelve values read at pid 5: the rest lie where nothing is mapped",
                               "start the game in Demul; its values appear once it has loaded"}),
    [](const testing::TestParamInfo<Conclusion>& p) { return std::string(p.param.name); });

// The platform can put its own reason into the report before concludeCheck runs. That reason is
// more exact than one drawn from missing values, so it must survive until the values do read.
TEST(CheckReport, APlatformsRefusalIsKeptAndValuesThatReadClearIt)
{
    FakeProcessPlatform platform;
    platform.processes = {{5, "demul.exe"}};
    CheckReport report = lookForEmulators(platform);
    // Set by hand in place of a real platform's refusal; no values have been read into the report
    // at this point.
    report.inTheWay = "the kernel refused";
    report.fix = "do this";
    concludeCheck(report);
    EXPECT_EQ(report.inTheWay, "the kernel refused");
    EXPECT_EQ(report.fix, "do this");

    // The same report is used again on purpose: once all twelve values read, the old refusal must
    // go, or the exit code would still tell of a failure.
    storeValues(platform, 5);
    report.values = readCheatValues(platform.openProcess(5, 0).get());
    concludeCheck(report);
    EXPECT_EQ(report.inTheWay, "");
    EXPECT_EQ(checkExitCode(report), 0);
}

// The arguments are views of string literals, which live as long as the program, so storing them
// in a temporary vector is fine.
struct Line {
    std::vector<std::string_view> arguments;
    CheckAsked asked;
};

TEST(CheckReport, OnlyACheckAloneIsAsked)
{
    // The flag must match exactly, so "--checks" and "-check" are simply not a request. Once
    // "--check" appears, any second argument makes it misuse, whether it stands before or after,
    // repeats the flag or is empty.
    for (const Line& line : std::vector<Line>{{{}, CheckAsked::no},
                                              {{"--checks"}, CheckAsked::no},
                                              {{"-check"}, CheckAsked::no},
                                              {{"--check"}, CheckAsked::yes},
                                              {{"--check", "--check"}, CheckAsked::misused},
                                              {{"x", "--check"}, CheckAsked::misused},
                                              {{"--check", ""}, CheckAsked::misused}}) {
        // The count of arguments helps to tell the cases apart when one fails.
        EXPECT_EQ(checkAsked(line.arguments), line.asked) << line.arguments.size();
    }
}

} // namespace
} // namespace tarvolin::test
