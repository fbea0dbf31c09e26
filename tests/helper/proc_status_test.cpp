// SPDX-License-Identifier: GPL-3.0-or-later
// Whose a process is, read from its status: the lookup passes over other
// users' processes by it, and the helper touches only plain processes of its
// own user by it.

#include "platform/linux/proc/proc_status.h"
#include "tests/support/named_case.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolin::test {
namespace {

// A status as the kernel writes it, with the lines that matter given.
std::string statusWith(const std::string& uid = "1000\t1000\t1000\t1000", const std::string& gid = "100\t100\t100\t100",
                       const std::string& capPrm = "0000000000000000", const std::string& capEff = "0000000000000000",
                       const std::string& capAmb = "0000000000000000", const std::string& tgid = "4242")
{
    // Only the fields under test are parameters, and each goes in as raw text with its tabs, so a
    // caller can spoil one line, for instance with three uids instead of four. Pid stays 4242
    // while Tgid can change, which lets the two differ. CapBnd is never zero here, so counting it
    // as a held capability would fail the plain case.
    return "Name:\tdemul.exe\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" + tgid +
           "\nNgid:\t0\nPid:\t4242\nPPid:\t1\nTracerPid:\t0\nUid:\t" + uid + "\nGid:\t" + gid +
           "\nFDSize:\t64\nGroups:\t100 \nVmRSS:\t  1768 kB\nCapInh:\t0000000000000000\nCapPrm:\t" + capPrm +
           "\nCapEff:\t" + capEff + "\nCapBnd:\t000001ffffffffff\nCapAmb:\t" + capAmb + "\nNoNewPrivs:\t0\n";
}

// No two fields share a value, so a parser that mixed up two lines or two columns would be caught.
TEST(ProcStatus, ReadsEachFieldFromItsOwnLineAndPlace)
{
    // Tgid is 4240 against a Pid line of 4242, so reading the wrong one of the two shows. The
    // ambient set has just its top bit, 8000000000000000, which survives only in an unsigned
    // 64-bit field.
    const auto status = parseProcStatus(statusWith("1000\t1001\t1002\t1003", "100\t101\t102\t103", "0000000000080000",
                                                   "0000000000000002", "8000000000000000", "4240"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->tgid, 4240u);
    EXPECT_EQ(status->uids, (std::array<std::uint32_t, 4>{1000, 1001, 1002, 1003}));
    EXPECT_EQ(status->gids, (std::array<std::uint32_t, 4>{100, 101, 102, 103}));
    EXPECT_EQ(status->capPermitted, 0x80000u);
    EXPECT_EQ(status->capEffective, 2u);
    EXPECT_EQ(status->capAmbient, 0x8000000000000000u);
    // The largest id the kernel has.
    EXPECT_EQ(parseProcStatus(statusWith("4294967295\t0\t0\t0"))->uids[0], 4294967295u);
}

using Unreadable = Named<std::string>;

// The parameter is a whole status text under a name; the name labels the case in the test's
// output.
class ProcStatusUnreadable : public testing::TestWithParam<Unreadable> {};

TEST_P(ProcStatusUnreadable, GivesNothing)
{
    // One bad line spoils the whole text: the parser returns nothing rather than a status with
    // some fields left at a default.
    EXPECT_FALSE(parseProcStatus(GetParam().value).has_value()) << GetParam().value;
}

// Ids are plain decimal numbers up to 4294967295, so a sign, a letter, an empty column or
// 4294967296 is refused, and a Uid line holds four of them, not three or five. A capability set
// needs all its sixteen hex digits. FieldLineUnended cuts the text right after the CapAmb digits:
// a last line without its newline may be incomplete and does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcStatusUnreadable,
    testing::Values(Unreadable{"Empty", ""}, Unreadable{"ThreeUids", statusWith("1000\t1000\t1000")},
                    Unreadable{"FiveUids", statusWith("1000\t1000\t1000\t1000\t1000")},
                    Unreadable{"UidWithALetter", statusWith("1000x\t1000\t1000\t1000")},
                    Unreadable{"UidSigned", statusWith("-1\t1000\t1000\t1000")},
                    Unreadable{"UidPlus", statusWith("+1000\t1000\t1000\t1000")},
                    Unreadable{"UidTooLarge", statusWith("4294967296\t1000\t1000\t1000")},
                    Unreadable{"UidEmptyField", statusWith("1000\t\t1000\t1000")},
                    Unreadable{"GidsMissingOne", statusWith("1000\t1000\t1000\t1000", "100\t100\t100")},
                    Unreadable{"CapabilityShort", statusWith("1000\t1000\t1000\t1000", "100\t100\t100\t100", "0")},
                    Unreadable{"CapabilityNotHex",
                               statusWith("1000\t1000\t1000\t1000", "100\t100\t100\t100", "000000000000000g")},
                    Unreadable{"AmbientMissing", "Name:\tx\nTgid:\t1\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nCapPrm:\t"
                                                 "0000000000000000\nCapEff:\t0000000000000000\n"},
                    Unreadable{"FieldLineUnended", statusWith().substr(0, statusWith().find("\nNoNewPrivs"))},
                    // A name is the process's own choice: its line is never a field.
                    Unreadable{"UidOnlyInTheName", "Uid:\t0\t0\t0\t0\nTgid:\t1\nGid:\t0\t0\t0\t0\nCapPrm:\t"
                                                   "0000000000000000\nCapEff:\t0000000000000000\nCapAmb:\t"
                                                   "0000000000000000\n"}),
    caseName);

// The pid is the one the caller asks about, not the one in the text, and plain is the answer
// expected for it.
struct PlainCase {
    const char* name;
    std::string status;
    std::uint32_t pid;
    bool plain;
};

// GoogleTest finds this by the type's namespace and prints the name; without it a failure would
// show the struct's raw bytes.
void PrintTo(const PlainCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlainProcess : public testing::TestWithParam<PlainCase> {};

// Uid 1000 and gid 100 play the caller's own. The pid asked about must also equal the Tgid: 4243
// against 4242 is a thread and is turned down.
TEST_P(PlainProcess, OnlyEveryIdOursAndNoCapabilityAndNotAThread)
{
    const auto status = parseProcStatus(GetParam().status);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(isPlainProcessOf(*status, GetParam().pid, 1000, 100), GetParam().plain);
}

// These repeat the defaults of statusWith, because C++ lets a call leave out only trailing
// arguments: a case that changes the ambient set must spell out all that come before it.
const std::string ids = "1000\t1000\t1000\t1000";
const std::string groups = "100\t100\t100\t100";
const std::string none = "0000000000000000";

// Each refused case departs from the plain one in a single status line or in the pid, so it fails
// if that one check is dropped. The real, effective, saved and filesystem uids are each tried
// alone. HighCapability sets bit 40, which a check narrowed to 32 bits would miss.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainProcess,
    testing::Values(PlainCase{"Plain", statusWith(), 4242, true}, PlainCase{"AThreadOfIt", statusWith(), 4243, false},
                    PlainCase{"EffectiveUidRoot", statusWith("1000\t0\t1000\t1000"), 4242, false},
                    PlainCase{"SavedUidRoot", statusWith("1000\t1000\t0\t1000"), 4242, false},
                    PlainCase{"FilesystemUidOther", statusWith("1000\t1000\t1000\t1001"), 4242, false},
                    PlainCase{"RealUidOther", statusWith("1001\t1000\t1000\t1000"), 4242, false},
                    // Begins with our uid, is not it.
                    PlainCase{"UidWithOursAsPrefix", statusWith("10000\t10000\t10000\t10000"), 4242, false},
                    PlainCase{"SetGid", statusWith(ids, "100\t0\t0\t100"), 4242, false},
                    PlainCase{"FilesystemGidOther", statusWith(ids, "100\t100\t100\t5"), 4242, false},
                    PlainCase{"Permitted", statusWith(ids, groups, "0000000000000400"), 4242, false},
                    PlainCase{"Effective", statusWith(ids, groups, none, "0000000000000400"), 4242, false},
                    PlainCase{"Ambient", statusWith(ids, groups, none, none, "0000000000000400"), 4242, false},
                    PlainCase{"HighCapability", statusWith(ids, groups, "0000010000000000"), 4242, false}),
    caseName);

} // namespace
} // namespace tarvolin::test
