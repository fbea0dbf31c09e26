// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's means for fault tests: the pattern fill and its check,
// withdrawn pages, refused access, a set-id start given up; as logic, on a
// fake platform.

#include "sim/game.h"
#include "sim/commands.h"
#include "sim/options.h"
#include "sim/status_line.h"
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolin::sim {
namespace {

// Turns an index into the page buffer back into the address the simulator's commands use, the
// inverse of subtracting reservedBegin. It serves the failure messages, so a stray byte is named
// as `get` and `set` would name it.
std::uint32_t addressOfOffset(std::size_t offset)
{
    return static_cast<std::uint32_t>(reservedBegin + offset);
}

TEST(SimFaultOptions, CommandLineReadsThemAndRefusesBadOnes)
{
    // Each row gives a whole command line and the complete options expected from it, so a flag
    // that also switched on another one would fail its row. The row without arguments pins the
    // defaults: all five pages kept and the three flags off.
    struct Good {
        std::vector<std::string> args;
        bool pattern;
        // Compared with the text of the page set, whose highest page comes first: "4,0,1" sets
        // bits 4, 1 and 0 and so reads "10011". The order in the list makes no difference.
        const char* pages; // bit 0 rightmost
        bool notDumpable;
        bool dropPrivilege;
    };
    const Good good[] = {
        {{}, false, "11111", false, false},
        {{"--pattern"}, true, "11111", false, false},
        {{"--pages", "0,2,4"}, false, "10101", false, false},
        {{"--pages", "3"}, false, "01000", false, false},
        {{"--pages", "4,0,1"}, false, "10011", false, false},
        {{"--not-dumpable", "--pattern", "--pages", "1"}, true, "00010", true, false},
        {{"--drop-privilege", "--pattern"}, true, "11111", false, true},
    };
    for (const Good& c : good) {
        const auto parsed = parseCommandLine(c.args);
        // Must be an ASSERT, because the next line dereferences the result, and a refused command
        // line has no options to look at.
        ASSERT_TRUE(parsed.ok()) << parsed.reason();
        const Options& options = *parsed;
        EXPECT_EQ(options.pattern, c.pattern);
        EXPECT_EQ(options.pages.to_string(), c.pages);
        EXPECT_EQ(options.notDumpable, c.notDumpable);
        EXPECT_EQ(options.dropPrivilege, c.dropPrivilege);
    }

    struct Bad {
        std::vector<std::string> args;
        // A fragment looked for anywhere in the reason, so the wording around it may change
        // without breaking the row.
        const char* why;
    };
    // A page list has to be single digits from 0 to 4, each given once, with one comma between
    // neighbours and no spaces. A repeated option is refused even when its values differ, as in
    // the row with pages 1 and 2; the lists are not merged.
    const Bad bad[] = {
        {{"--pages"}, "--pages needs a value"},
        {{"--pages", ""}, "not ''"},
        {{"--pages", "5"}, "not '5'"},
        {{"--pages", "0,0"}, "distinct"},
        {{"--pages", "1,"}, "not '1,'"},
        {{"--pages", ",1"}, "not ',1'"},
        {{"--pages", "1 2"}, "not '1 2'"},
        {{"--pages", "-1"}, "not '-1'"},
        {{"--pages", "1", "--pages", "2"}, "--pages given twice"},
        {{"--pattern", "--pattern"}, "--pattern given twice"},
        {{"--not-dumpable", "--not-dumpable"}, "--not-dumpable given twice"},
        {{"--drop-privilege", "--drop-privilege"}, "--drop-privilege given twice"},
    };
    for (const Bad& c : bad) {
        const auto parsed = parseCommandLine(c.args);
        // The last argument labels the failing row, which is why no row here may have an empty
        // argument list.
        ASSERT_FALSE(parsed.ok()) << c.args.back();
        EXPECT_NE(parsed.reason().find(c.why), std::string::npos) << parsed.reason();
    }
    const std::string usage = usageText("tarvolin-sim");
    for (const char* word : {"--pattern", "--pages LIST", "--not-dumpable", "--drop-privilege", "check"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

// Runs the same steps over zeroed and over patterned memory, since the stray count compares
// against whichever fill the memory started with. The game plays first and must leave a count of
// 0; then bytes are changed by hand and must be counted exactly.
TEST(SimFaultOptions, CheckCountsEveryStrayByteOutsideTheValuesAndNoneInside)
{
    for (const bool patterned : {false, true}) {
        std::vector<std::byte> pages(reservedSize);
        GameMemory memory{pages};
        if (patterned) {
            memory.fillWithPattern();
        }
        Game game{memory};
        game.start();
        for (int i = 0; i < 100; ++i) {
            game.step();
        }
        EXPECT_EQ(execute(game, parseCommand("check")).line, "= 0");
        // Not all zeros: a pattern that looked like the plain fill would show nothing.
        std::size_t nonZero = 0;
        for (const std::byte b : pages) {
            nonZero += b != std::byte{0} ? 1 : 0;
        }
        // The plain run needs at least one nonzero byte. As the check has just counted no strays
        // over a zero fill, such a byte can only lie inside a value, which proves that the game
        // wrote something.
        EXPECT_GT(nonZero, patterned ? reservedSize / 2 : 0u);

        // Writes into the values are the game's; they never count.
        for (const std::uint32_t address : valueAddresses) {
            // -12345 is stored as C7 CF FF FF, four nonzero bytes, so over the zero fill each byte
            // of the cell differs from it and a check that looked inside a cell would count them.
            game.memory().write(address, -12345);
        }
        EXPECT_EQ(game.memory().strayBytes(), 0u);

        // A byte on either side of a value, and the first and last byte of the pages.
        const std::size_t health = healthAddress - reservedBegin;
        // The health cell takes offsets health to health + 3, so health - 1 and health + 4 are its
        // nearest neighbours on either side. They catch a cell taken as one byte too wide, and the
        // two ends catch a scan that starts late or stops early.
        for (const std::size_t offset : {health - 1, health + 4, std::size_t{0}, reservedSize - 1}) {
            // XOR with a nonzero constant changes the byte whatever it held, which a fixed value
            // could not promise over the pattern.
            pages[offset] ^= std::byte{0x5A};
        }
        EXPECT_EQ(game.memory().strayBytes(), 4u);
        EXPECT_EQ(execute(game, parseCommand("check")).line, "= 4");
        EXPECT_EQ(parseCommand("check now").reason(), "usage: check");
    }
}

TEST(SimFaultOptions, PatternDiffersFromByteToByte)
{
    // Each value cell's neighbours hold different bytes, so a 4-byte write
    // of one repeated byte cannot pass for the pattern.
    for (const std::uint32_t address : valueAddresses) {
        const std::byte before[4] = {patternByte(address - 4), patternByte(address - 3), patternByte(address - 2),
                                     patternByte(address - 1)};
        // Fails only if all four bytes are equal; some may match. A stray -1, for example, writes
        // FF FF FF FF, and at least one of the four bytes must then differ from the fill.
        EXPECT_FALSE(before[0] == before[1] && before[1] == before[2] && before[2] == before[3]) << std::hex << address;
    }
    EXPECT_NE(patternByte(reservedBegin), patternByte(reservedBegin + 1));
}

TEST(SimFaultOptions, WithdrawnPagesReadAsNothingAndTheGamePlaysOnWithTheRest)
{
    // The buffer holds the withdrawn pages too, all zero, so a forbidden write shows up as a
    // nonzero byte instead of crashing the test.
    std::vector<std::byte> pages(reservedSize);
    PageSet kept;
    kept.set(0).set(2).set(4);
    GameMemory memory{pages, kept};
    memory.fillWithPattern();
    // Looks at the first byte of each page, which also requires the pattern to be nonzero at the
    // start of pages 0, 2 and 4. The byte by byte scan follows after the game has played.
    for (std::size_t page = 0; page < pageCount; ++page) {
        // The withdrawn pages are not even touched by the fill.
        EXPECT_EQ(pages[page * pageSize] != std::byte{0}, kept.test(page)) << page;
    }
    Game game{memory};
    game.start();
    for (int i = 0; i < 10'000; ++i) {
        game.step();
    }
    EXPECT_EQ(game.memory().strayBytes(), 0u);
    for (std::size_t offset = 0; offset < reservedSize; ++offset) {
        // Offset 4096 falls in page 1 and is checked, while 8192 starts page 2, which is kept and
        // skipped. The ASSERT stops at the first bad byte, as pages 1 and 3 together could
        // otherwise report 8192 failures.
        if (!kept.test(offset / pageSize)) {
            ASSERT_EQ(pages[offset], std::byte{0}) << std::hex << addressOfOffset(offset);
        }
    }
    for (const std::uint32_t address : valueAddresses) {
        EXPECT_EQ(game.memory().kept(address), kept.test(pageOf(address))) << std::hex << address;
    }
    // Health (page 0) is played; the score (page 1) is not there.
    EXPECT_EQ(execute(game, parseCommand("get 2C336D14")).line, "= error address 2C336D14 lies in a withdrawn page");
    EXPECT_EQ(execute(game, parseCommand("set 2C336D14 5")).line, "= error address 2C336D14 lies in a withdrawn page");
    // No step runs between this write and the read after it, so the game cannot change the 77 in
    // between.
    EXPECT_EQ(execute(game, parseCommand("set 2C335FAC 77")).line, "= ok");
    EXPECT_EQ(execute(game, parseCommand("get 2C335FAC")).line, "= 77");
    const std::string status = statusLine(game);
    // A value in a withdrawn page is shown as two dashes, while health, in page 0, must not be.
    EXPECT_NE(status.find("分数 --  能量 --  BOSS -- "), std::string::npos) << status;
    EXPECT_EQ(status.find("血量 --"), std::string::npos) << status;
}

// What the run asks of its platform for the three options.
class RecordingPlatform final : public SimPlatform {
public:
    // reserve() hands out a span over this vector, so a test can read after the run what the
    // simulator wrote. It must not be resized while a run holds that span.
    std::vector<std::byte> pages = std::vector<std::byte>(reservedSize);
    // Records four kinds of request in the order they arrive: allow, withdraw, refuse and drop.
    // The other overrides leave no trace here, so an expected list says nothing about them.
    std::vector<std::string> calls;
    bool canWithdraw = true;
    bool canRefuse = true;
    bool canDrop = true;
    std::vector<std::string> err;

    Result<std::span<std::byte>> reserve(std::uint32_t, std::size_t) override { return std::span<std::byte>(pages); }
    Outcome setProcessName(const std::string&) override { return {}; }
    void allowTracing() override { calls.emplace_back("allow"); }
    Outcome withdraw(std::span<std::byte> span) override
    {
        // The distance from the start of the buffer gives the page number: a span of 4096 bytes at
        // offset 12288 is logged as "withdraw 3 4096". The bytes themselves are left alone.
        calls.push_back("withdraw " + std::to_string((span.data() - pages.data()) / pageSize) + " " +
                        std::to_string(span.size()));
        // The "no" given as the reason is what the error lines in the last test end with.
        return canWithdraw ? Outcome{} : refuse("no");
    }
    Outcome refuseAccess() override
    {
        calls.emplace_back("refuse");
        return canRefuse ? Outcome{} : refuse("no");
    }
    Outcome dropPrivilege() override
    {
        calls.emplace_back("drop");
        return canDrop ? Outcome{} : refuse("no");
    }
    std::uint32_t processId() override { return 1; }
    std::chrono::steady_clock::time_point now() override { return {}; }
    Input waitForInput(std::chrono::milliseconds) override
    {
        // Queued lines are handed out one per call without waiting. Once they are used up the
        // answer is stop, which ends the run, so a test that queues nothing still finishes.
        if (!inputs.empty()) {
            Input input{Input::Kind::line, inputs.front()};
            inputs.erase(inputs.begin());
            return input;
        }
        return {Input::Kind::stop, {}};
    }
    void writeOut(std::string_view line) override { out.emplace_back(line); }
    void writeError(std::string_view line) override { err.emplace_back(line); }

    std::vector<std::string> inputs;
    std::vector<std::string> out;
};

TEST(SimFaultOptions, RunWithdrawsTheOtherPagesAndRefusesAccessInsteadOfAllowingIt)
{
    RecordingPlatform platform;
    platform.inputs = {"check", "get 2C335FAC"};
    const std::vector<std::string> args{"--mode", "still", "--quiet", "--pattern", "--pages", "0,3", "--not-dumpable"};
    EXPECT_EQ(runSimulator(platform, "sim", args), 0);
    // Keeping pages 0 and 3 withdraws 1, 2 and 4 in ascending order, one call for each page even
    // though 1 and 2 are neighbours. "refuse" takes the place of "allow"; the two must not both
    // appear.
    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{"withdraw 1 4096", "withdraw 2 4096", "withdraw 4 4096", "refuse"}));
    // The two answers follow the queued inputs in order: no stray bytes, then the health value,
    // which still mode leaves at 1000.
    EXPECT_EQ(platform.out, (std::vector<std::string>{"ready 1", "= 0", "= 1000"}));
    EXPECT_EQ(platform.pages[healthAddress - reservedBegin - 1], patternByte(healthAddress - 1));

    RecordingPlatform plain;
    EXPECT_EQ(runSimulator(plain, "sim", std::vector<std::string>{"--quiet"}), 0);
    EXPECT_EQ(plain.calls, std::vector<std::string>{"allow"});

    // A set-id start is given up before anything else.
    RecordingPlatform dropping;
    // --drop-privilege stands last on the command line on purpose: the expected calls show that
    // its place there does not decide when it is carried out.
    EXPECT_EQ(
        runSimulator(dropping, "sim", std::vector<std::string>{"--pages", "1,2,3,4", "--quiet", "--drop-privilege"}),
        0);
    EXPECT_EQ(dropping.calls, (std::vector<std::string>{"drop", "withdraw 0 4096", "allow"}));
}

TEST(SimFaultOptions, PlatformThatCannotDoThemEndsTheRunSayingWhy)
{
    RecordingPlatform noWithdraw;
    noWithdraw.canWithdraw = false;
    // Keeping page 1 alone means page 0 is the first to be withdrawn. The single error line shows
    // that the run ends at that refusal and does not go on to pages 2, 3 and 4.
    EXPECT_EQ(runSimulator(noWithdraw, "sim", std::vector<std::string>{"--pages", "1"}), 1);
    ASSERT_EQ(noWithdraw.err.size(), 1u);
    EXPECT_EQ(noWithdraw.err[0], "sim: cannot withdraw page 0: no");
    // No output means no "ready" line either, so whoever waits for it never takes a failed start
    // for a running simulator.
    EXPECT_TRUE(noWithdraw.out.empty());

    RecordingPlatform noRefuse;
    noRefuse.canRefuse = false;
    EXPECT_EQ(runSimulator(noRefuse, "sim", std::vector<std::string>{"--not-dumpable"}), 1);
    ASSERT_EQ(noRefuse.err.size(), 1u);
    EXPECT_EQ(noRefuse.err[0], "sim: cannot refuse access to the memory: no");
    EXPECT_TRUE(noRefuse.out.empty());

    RecordingPlatform noDrop;
    noDrop.canDrop = false;
    EXPECT_EQ(runSimulator(noDrop, "sim", std::vector<std::string>{"--drop-privilege"}), 1);
    // With the drop refused, the run must stop before it withdraws a page or allows tracing.
    EXPECT_EQ(noDrop.calls, std::vector<std::string>{"drop"});
    ASSERT_EQ(noDrop.err.size(), 1u);
    EXPECT_EQ(noDrop.err[0], "sim: cannot drop the privilege: no");
    EXPECT_TRUE(noDrop.out.empty());

    // A platform without the means says so rather than pretending.
    class Bare final : public SimPlatform {
    public:
        // withdraw, refuseAccess and dropPrivilege are left out of this class, so the calls below
        // reach the versions in SimPlatform itself, which must fail with a reason and not report
        // success.
        Result<std::span<std::byte>> reserve(std::uint32_t, std::size_t) override { return std::span<std::byte>{}; }
        Outcome setProcessName(const std::string&) override { return {}; }
        void allowTracing() override {}
        std::uint32_t processId() override { return 0; }
        std::chrono::steady_clock::time_point now() override { return {}; }
        Input waitForInput(std::chrono::milliseconds) override { return {}; }
        void writeOut(std::string_view) override {}
        void writeError(std::string_view) override {}
    } bare;
    std::byte page[1]{};
    const Outcome withdrawn = bare.withdraw(page);
    EXPECT_FALSE(withdrawn.ok());
    EXPECT_EQ(withdrawn.reason(), "not supported on this system");
    const Outcome refused = bare.refuseAccess();
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason(), "not supported on this system");
    const Outcome dropped = bare.dropPrivilege();
    EXPECT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.reason(), "not supported on this system");
}

} // namespace
} // namespace tarvolin::sim
