// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/process_lookup.h"

#include "tests/support/fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolin {
namespace {

using test::FakeProcessPlatform;

// The names are std::string and not plain pointers so that a case can hold a NUL in the middle.
struct NameCase {
    std::string searched;
    std::string exeFile;
    bool matches;
    friend void PrintTo(const NameCase& c, std::ostream* os)
    {
        *os << '"' << c.searched << "\" vs \"" << c.exeFile << '"';
    }
};

class NameMatches : public testing::TestWithParam<NameCase> {};

// The process name has to begin with the searched name, with ASCII letters compared regardless of
// case; anything after that beginning is ignored.
TEST_P(NameMatches, FollowsThePrefixRule)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(nameMatches(c.searched, c.exeFile), c.matches) << '"' << c.searched << "\" vs \"" << c.exeFile << '"';
}

// Capitals and small letters lie 0x20 apart, and so do "@" (0x40) and "`" (0x60), which is why
// folding must check for a letter first. The length 10 in the NUL case keeps the whole array;
// without it the string would already end after "demul".
INSTANTIATE_TEST_SUITE_P(
    Cases, NameMatches,
    testing::Values(NameCase{"demul.exe", "demul.exe", true}, NameCase{"demul.exe", "DEMUL.EXE", true},
                    NameCase{"demul.exe", "DeMuL.eXe", true}, NameCase{"DEMUL.EXE", "demul.exe", true},
                    NameCase{"demul.exe", "demul.exe.bak", true}, NameCase{"demul.exe", "demul.exe64", true},
                    NameCase{"demul.exe", "demul.ex", false}, NameCase{"demul.exe", "d", false},
                    NameCase{"demul.exe", "", false}, NameCase{"demul.exe", "xdemul.exe", false},
                    // Only letters fold: the dot and digits compare exactly.
                    NameCase{"demul.exe", "demul_exe", false}, NameCase{"a1", "A1", true}, NameCase{"a1", "a!", false},
                    // '@' and '[' sit beside the capitals; folding them would be a fault.
                    NameCase{"@", "`", false}, NameCase{"[", "{", false},
                    // Bytes beyond ASCII compare exactly.
                    NameCase{"\xc4", "\xe4", false}, NameCase{"\xc4", "\xc4", true},
                    // A NUL in the record ends its name.
                    NameCase{"demul.exe", std::string("demul\0.exe", 10), false}, NameCase{"", "anything", true},
                    NameCase{"", "", true}));

// Each test gets its own platform, so the counters of snapshots and fetched entries start afresh.
class FindProcessByName : public testing::Test {
protected:
    FakeProcessPlatform platform;
};

TEST_F(FindProcessByName, FirstMatchInListOrderWins)
{
    // The larger pid stands first, so a lookup that preferred the smallest pid, or the exact
    // spelling, would answer 9.
    platform.processes = {{4, "init"}, {70, "DEMUL.EXE"}, {9, "demul.exe"}};
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 70u);
    // The walk stops at the first match.
    EXPECT_EQ(platform.entriesFetched, 2);
    // The snapshot must be released even though the walk ended early.
    EXPECT_EQ(platform.snapshotsLive, 0);
}

TEST_F(FindProcessByName, AMatchThePlatformPassesOverGivesWayToTheNextOne)
{
    platform.processes = {{4, "init"}, {70, "demul.exe"}, {8, "sh"}, {9, "Demul.exe"}, {10, "demul.exe"}};
    platform.notTargets = {70};
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 9u);
    // Only matching names are asked about, and the walk still stops at its answer.
    EXPECT_EQ(platform.targetQuestions, (std::vector<std::uint32_t>{70, 9}));
    // Pids 4, 70, 8 and 9 were fetched; pid 10 was never reached.
    EXPECT_EQ(platform.entriesFetched, 4);

    // With every match refused the walk runs to its end and gives 0, the same answer as when no
    // name matches.
    platform.notTargets = {70, 9, 10};
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 0u);
    EXPECT_EQ(platform.snapshotsLive, 0);
}

TEST_F(FindProcessByName, NoMatchGivesZeroAndReleasesTheSnapshot)
{
    platform.processes = {{4, "init"}, {5, "demul.ex"}, {6, "wine"}};
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 0u);
    // All three entries are looked at before the lookup gives up; "demul.ex" is one letter short
    // of a match.
    EXPECT_EQ(platform.entriesFetched, 3);
    EXPECT_EQ(platform.snapshotsMade, 1);
    EXPECT_EQ(platform.snapshotsLive, 0);
}

TEST_F(FindProcessByName, EmptyListGivesZero)
{
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 0u);
    EXPECT_EQ(platform.snapshotsMade, 1);
    EXPECT_EQ(platform.snapshotsLive, 0);
}

TEST_F(FindProcessByName, NoSnapshotGivesZeroAndFetchesNothing)
{
    // A matching process is listed, so the 0 below can only come from the failed snapshot.
    platform.processes = {{9, "demul.exe"}};
    platform.snapshotFails = true;
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 0u);
    EXPECT_EQ(platform.entriesFetched, 0);
}

TEST_F(FindProcessByName, EmptyNameMatchesTheFirstEntry)
{
    // Every name begins with the empty one, so the first entry wins whatever it is called.
    platform.processes = {{31, "systemd"}, {9, "demul.exe"}};
    EXPECT_EQ(findProcessByName(platform, ""), 31u);
}

TEST_F(FindProcessByName, EveryCallTakesAFreshSnapshot)
{
    platform.processes = {{9, "demul.exe"}};
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 9u);
    // Replacing the list between the calls shows that no earlier answer or snapshot is kept: a
    // restarted emulator is found under its new pid.
    platform.processes = {{12, "demul.exe"}};
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), 12u);
    EXPECT_EQ(platform.snapshotsMade, 2);
}

} // namespace
} // namespace tarvolin
