// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/refresh_cycle.h"

#include "tests/support/fakes.h"
#include "memory/hex_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolin {
namespace {

using test::Event;
using test::EventLog;
using test::FakeProcessPlatform;
using test::FakeRuntime;

// The tests add this process to the fake's list and store its memory under this number. The value
// has no meaning beyond being different from the other process numbers used here.
constexpr std::uint32_t emulatorPid = 3100;

// The fixture gives a test one listed emulator with known readout values and locks left at their
// defaults. A test changes the fakes or the flags, calls onRefreshTimer directly in place of a
// real timer, and then reads the outcome from the log, the control texts, the fake memory and the
// state.
class RefreshCycle : public testing::Test {
protected:
    void SetUp() override
    {
        platform.processes = {{1, "init"}, {emulatorPid, "demul.exe"}};
        // Row n of the table gets n times 100: row 1 holds 100, row 2 holds 200 and row 12 holds
        // 1200. The values differ, so a readout that shows another row's value is caught.
        std::uint32_t value = 100;
        for (const CheatEntry& entry : cheatTable) {
            platform.store(emulatorPid, hexTextToInt(entry.readoutAddress), value);
            value += 100;
        }
    }

    void lockAll()
    {
        // The value has to be exactly 1, because a cycle treats other non-zero values as off.
        for (std::int32_t& flag : state.lockFlags) {
            flag = 1;
        }
    }

    // Both fakes are given this one log, so process calls and control updates land in a single
    // sequence and their order can be checked across the two.
    EventLog log;
    FakeProcessPlatform platform{&log};
    FakeRuntime runtime{&log};
    TrainerState state;
};

// The whole order of one cycle with every lock on, call by call.
TEST_F(RefreshCycle, RunsItsStepsInOrder)
{
    lockAll();
    onRefreshTimer(runtime, platform, state);

    std::size_t at = 0;
    // Hands out the logged events one by one. Since none is skipped, comparing the position with
    // the log's size at the end proves that the cycle did nothing beyond the expected steps.
    auto take = [&]() -> const Event& {
        EXPECT_LT(at, log.size());
        return log.at(at++);
    };
    {
        const Event& e = take();
        EXPECT_EQ(e.kind, Event::Kind::property);
        EXPECT_EQ(e.control, "时钟2");
        EXPECT_EQ(e.property, 8);
        EXPECT_EQ(e.number, 1000);
    }
    EXPECT_EQ(take().kind, Event::Kind::dateTime);
    {
        const Event& e = take();
        EXPECT_EQ(e.control, "标签41");
        EXPECT_EQ(e.property, 8);
        EXPECT_EQ(e.text, "北京时间：2026年12月20日 04:05:06");
    }
    // One lookup and one open, for the whole cycle.
    EXPECT_EQ(take().kind, Event::Kind::snapshot);
    // This is checked beside the lookup that sets it, but it is read after the whole cycle has
    // returned.
    EXPECT_EQ(state.targetProcessId, emulatorPid);
    {
        const Event& open = take();
        EXPECT_EQ(open.kind, Event::Kind::open);
        EXPECT_EQ(open.processId, emulatorPid);
        EXPECT_EQ(open.accessMask, 0x1F0FFFu);
    }
    // All of the cycle's moves in one call: the readouts, then the locks.
    {
        const Event& transfer = take();
        EXPECT_EQ(transfer.kind, Event::Kind::transfer);
        EXPECT_EQ(transfer.processId, emulatorPid);
        // Twelve reads plus twelve writes, one of each per table row. The write half is this large
        // only because every lock is on.
        EXPECT_EQ(transfer.number, 24);
    }
    for (const CheatEntry& entry : cheatTable) {
        SCOPED_TRACE(entry.readoutLabel);
        const Event& read = take();
        EXPECT_EQ(read.kind, Event::Kind::read);
        EXPECT_EQ(read.processId, emulatorPid);
        EXPECT_EQ(read.address, hexTextToInt(entry.readoutAddress));
    }
    for (const CheatEntry& entry : cheatTable) {
        SCOPED_TRACE(entry.button);
        const Event& write = take();
        EXPECT_EQ(write.kind, Event::Kind::write);
        EXPECT_EQ(write.processId, emulatorPid);
        // A row's lock address need not be its readout address: the boss nine row reads 0x2C338734
        // but writes 0x2C337C6C, the address row seven reads.
        EXPECT_EQ(write.address, hexTextToInt(entry.lockAddress));
        EXPECT_EQ(write.number, entry.lockValue);
    }
    for (const CheatEntry& entry : cheatTable) {
        SCOPED_TRACE(entry.readoutLabel);
        const Event& shown = take();
        EXPECT_EQ(shown.control, entry.readoutLabel);
        EXPECT_EQ(shown.property, 8);
        // Row 3 shows "300" and not its lock value, because the reads ran ahead of the writes in
        // the same transfer.
        EXPECT_EQ(shown.text, std::to_string(100 * entry.number));
    }
    for (const CheatEntry& entry : cheatTable) {
        SCOPED_TRACE(entry.button);
        const Event& caption = take();
        EXPECT_EQ(caption.control, entry.button);
        // Button captions are set through property 10, while the labels above use property 8.
        EXPECT_EQ(caption.property, 10);
        EXPECT_EQ(caption.text, "取消锁定");
    }
    EXPECT_EQ(at, log.size());
    EXPECT_EQ(platform.snapshotsMade, 1);
    EXPECT_EQ(platform.handlesMade, 1);
    // With one snapshot and one handle made, zero live ones mean that the cycle released both
    // before it returned.
    EXPECT_EQ(platform.snapshotsLive, 0);
    EXPECT_EQ(platform.handlesLive, 0);
}

TEST_F(RefreshCycle, LocksOffSetOffCaptionsAndWriteNothing)
{
    onRefreshTimer(runtime, platform, state);
    for (const Event& e : log) {
        EXPECT_NE(e.kind, Event::Kind::write);
    }
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(runtime.texts[std::string(entry.button)], entry.offCaption);
    }
    // The loop above compares the controls with the table itself, so a wrong caption in the table
    // would pass it. These literals pin three captions independently.
    EXPECT_EQ(runtime.texts["按钮24"], "秒boss1");
    EXPECT_EQ(runtime.texts["按钮15"], "秒boss9");
    EXPECT_EQ(runtime.texts["按钮22"], "锁定血量");
}

// Every snapshot lists another emulator first, as if one came and went
// between any two looks: each cycle looks once, and all of its transfers, and
// its target, go to what that one look found.
TEST_F(RefreshCycle, EachCycleLooksOnceAndEveryTransferGoesToItsAnswer)
{
    // Rewrites the process list ahead of each snapshot and forwards everything else, so logging
    // and counting stay in the fixture's fake. An additional lookup within a cycle would use up
    // the next answer and shift the later targets, and a fourth lookup overall makes firsts.at
    // throw.
    struct ChangingPlatform final : ProcessPlatform {
        FakeProcessPlatform& inner;
        std::vector<std::uint32_t> firsts;
        std::size_t looks = 0;
        ChangingPlatform(FakeProcessPlatform& p, std::vector<std::uint32_t> f) : inner(p), firsts(std::move(f)) {}
        std::unique_ptr<ProcessSnapshot> snapshotProcesses() override
        {
            // Two entries match in each list. The changing one comes first and in capitals, so the
            // test also relies on matching without regard to case and on the first match winning.
            inner.processes = {{1, "init"}, {firsts.at(looks++), "DEMUL.EXE"}, {emulatorPid, "demul.exe"}};
            return inner.snapshotProcesses();
        }
        std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t mask) override
        {
            return inner.openProcess(id, mask);
        }
    };
    // The return to 4000 matters: its third-cycle health readout must be the 9999 that the first
    // cycle wrote, not the 4001 stored at the start.
    const std::vector<std::uint32_t> answers = {4000, 5000, 4000};
    ChangingPlatform changing(platform, answers);
    for (const std::uint32_t pid : {4000u, 5000u}) {
        for (const CheatEntry& entry : cheatTable) {
            // The process number is part of the value, so a readout tells which process it came
            // from: row 1 holds 4001 in process 4000 and 5001 in process 5000.
            platform.store(pid, hexTextToInt(entry.readoutAddress), pid + static_cast<std::uint32_t>(entry.number));
        }
    }
    lockAll();

    for (const std::uint32_t answer : answers) {
        SCOPED_TRACE(answer);
        // What the readouts of rows 1 and 12 must show: that process's values
        // before this cycle's writes.
        const auto health = static_cast<std::int32_t>(*platform.load(answer, 0x2C335FAC));
        const auto boss9 = static_cast<std::int32_t>(*platform.load(answer, 0x2C338734));
        // The counts below are per cycle, so events of the previous one must be gone.
        log.clear();
        onRefreshTimer(runtime, changing, state);
        EXPECT_EQ(state.targetProcessId, answer);
        int snapshots = 0;
        int opens = 0;
        int transfers = 0;
        for (const Event& e : log) {
            snapshots += e.kind == Event::Kind::snapshot ? 1 : 0;
            if (e.kind == Event::Kind::open || e.kind == Event::Kind::read || e.kind == Event::Kind::write) {
                EXPECT_EQ(e.processId, answer);
                opens += e.kind == Event::Kind::open ? 1 : 0;
                transfers += e.kind == Event::Kind::open ? 0 : 1;
            }
        }
        EXPECT_EQ(snapshots, 1);
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(transfers, 24);
        EXPECT_EQ(runtime.texts["标签68"], std::to_string(health));
        EXPECT_EQ(runtime.texts["标签47"], std::to_string(boss9));
        EXPECT_EQ(platform.load(answer, 0x2C335FAC), 9999u);
    }
    EXPECT_EQ(changing.looks, answers.size());
    EXPECT_EQ(platform.load(emulatorPid, 0x2C335FAC), 100u) << "the later emulator is never touched";
    EXPECT_EQ(platform.handlesLive, 0);
}

// An emulator that cannot be opened is still the target, and every transfer
// of the cycle fails: -1 shown, no write landing, the next cycle trying again.
TEST_F(RefreshCycle, AnEmulatorThatCannotBeOpenedShowsMinusOneEverywhere)
{
    // The process stays in the list and only opening it fails, so the lookup still finds it and
    // sets the target.
    platform.unopenable = {emulatorPid};
    lockAll();
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(state.targetProcessId, emulatorPid);
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(runtime.texts[std::string(entry.readoutLabel)], "-1") << entry.readoutLabel;
        // The caption follows the lock's flag, not the success of the write.
        EXPECT_EQ(runtime.texts[std::string(entry.button)], "取消锁定") << entry.button;
    }
    EXPECT_EQ(platform.load(emulatorPid, 0x2C335FAC), 100u);
    platform.unopenable.clear();
    onRefreshTimer(runtime, platform, state);
    // Row two shows its stored 200 although its lock is on, since the lock's write comes after the
    // read.
    EXPECT_EQ(runtime.texts["标签80"], "200");
    EXPECT_EQ(platform.load(emulatorPid, 0x2C335FAC), 9999u);
}

TEST_F(RefreshCycle, WithoutEmulatorEveryReadoutIsMinusOneAndWritesAreStillTried)
{
    platform.processes = {{1, "init"}};
    state.targetProcessId = 777; // left from an earlier cycle; must be replaced
    state.flag(LockFlagId::killBoss9) = 1;
    onRefreshTimer(runtime, platform, state);
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(runtime.texts[std::string(entry.readoutLabel)], "-1") << entry.readoutLabel;
    }
    EXPECT_EQ(state.targetProcessId, 0u);
    EXPECT_EQ(runtime.texts["按钮15"], "取消锁定");
    // Process 0 is opened for the cycle's transfers, and that fails.
    int opens = 0;
    for (const Event& e : log) {
        EXPECT_NE(e.kind, Event::Kind::read);
        EXPECT_NE(e.kind, Event::Kind::write);
        if (e.kind == Event::Kind::open) {
            ++opens;
            EXPECT_EQ(e.processId, 0u);
        }
    }
    // One failed open stands for the whole cycle; it is not repeated for the individual transfers.
    EXPECT_EQ(opens, 1);
}

TEST_F(RefreshCycle, ReadoutsShowWhatTheGameLeftBeforeThisCyclesWrite)
{
    state.flag(LockFlagId::lockHealth) = 1;
    platform.store(emulatorPid, 0x2C335FAC, 1234);
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(runtime.texts["标签68"], "1234");
    EXPECT_EQ(platform.load(emulatorPid, 0x2C335FAC), 9999u);
    platform.store(emulatorPid, 0x2C335FAC, 9000); // the game took a hit
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(runtime.texts["标签68"], "9000");
    EXPECT_EQ(platform.load(emulatorPid, 0x2C335FAC), 9999u);
}

// One move that fails in the cycle's transfer fails alone: its readout shows
// -1, and the other readouts and locks go on as if it were not there.
TEST_F(RefreshCycle, AMoveThatFailsFailsOnlyItself)
{
    // The fake keeps memory byte by byte. The score occupies 0x2C336D14 to 0x2C336D17, so without
    // the last byte no four-byte transfer there can succeed, while neighbouring values stay
    // intact.
    platform.memory[emulatorPid].erase(0x2C336D14 + 3); // score's last byte: read and lock both fail
    lockAll();
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(runtime.texts["标签80"], "-1");
    EXPECT_EQ(runtime.texts["标签68"], "100");
    EXPECT_EQ(runtime.texts["标签47"], "1200");
    // Twelve locks are on and only the score's write fails, which leaves eleven.
    EXPECT_EQ(platform.writesLanded, 11);
    EXPECT_EQ(platform.load(emulatorPid, 0x2C335FAC), 9999u);
    EXPECT_EQ(platform.load(emulatorPid, 0x2C336D20), 11u) << "energy, locked after the failed score";
    EXPECT_EQ(runtime.texts["按钮26"], "取消锁定");
}

TEST_F(RefreshCycle, BossNineKillZeroesTheValueRowSevenShows)
{
    state.flag(LockFlagId::killBoss9) = 1;
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(platform.load(emulatorPid, 0x2C337C6C), 0u);
    EXPECT_EQ(platform.load(emulatorPid, 0x2C338734), 1200u);
    // A second cycle is needed to see the zero: the first one read row seven's 700 before writing
    // 0 there. Row twelve's own value at 0x2C338734 stays 1200 throughout.
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(runtime.texts["标签50"], "0");
    EXPECT_EQ(runtime.texts["标签47"], "1200");
}

TEST_F(RefreshCycle, BossFourKillZeroesTheValueRowEightShows)
{
    state.flag(LockFlagId::killBoss4) = 1;
    onRefreshTimer(runtime, platform, state);
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(runtime.texts["标签62"], "0");
    // Row seven keeps its 700, which shows that this kill reaches row eight's value and not the
    // one that the boss nine kill clears.
    EXPECT_EQ(runtime.texts["标签50"], "700");
}

TEST_F(RefreshCycle, LargeValuesShowNegative)
{
    // The stored bits are shown as a signed 32-bit number, so 2147483648, one above the largest
    // positive value, appears as -2147483648.
    platform.store(emulatorPid, 0x2C336D14, 2147483648u);
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(runtime.texts["标签80"], "-2147483648");
}

TEST_F(RefreshCycle, OnlyAFlagOfExactlyOneCountsAsOn)
{
    // 3 is non-zero and has its lowest bit set, so a check for either of those would wrongly turn
    // the lock on. The score must keep its 200.
    state.flag(LockFlagId::lockScore) = 3;
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(runtime.texts["按钮26"], "锁定分数");
    EXPECT_EQ(platform.load(emulatorPid, 0x2C336D14), 200u);
}

TEST_F(RefreshCycle, SwitchingALockOffStopsWritesAndLeavesTheLastValue)
{
    state.flag(LockFlagId::lockScore) = 1;
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(platform.load(emulatorPid, 0x2C336D14), 999999999u);
    toggleLock(state.flag(LockFlagId::lockScore));
    // The first cycle logged a write of its own, which would fail the check below.
    log.clear();
    onRefreshTimer(runtime, platform, state);
    for (const Event& e : log) {
        EXPECT_NE(e.kind, Event::Kind::write);
    }
    // Switching off only stops the writing. The 200 from before the lock is not put back.
    EXPECT_EQ(platform.load(emulatorPid, 0x2C336D14), 999999999u);
    EXPECT_EQ(runtime.texts["按钮26"], "锁定分数");
}

// The result is 0 or 1 whatever the flag held, which fits the rule that only exactly 1 counts as
// on. For example 3 ends in a one bit and becomes 0, while -2 and INT32_MIN end in a zero bit and
// become 1.
TEST(LockToggle, FlipsTheLowestBitAndClearsTheRest)
{
    struct Case {
        std::int32_t before;
        std::int32_t after;
    };
    for (const Case c :
         {Case{0, 1}, Case{1, 0}, Case{2, 1}, Case{3, 0}, Case{-1, 0}, Case{-2, 1}, Case{INT32_MIN, 1}}) {
        std::int32_t flag = c.before;
        toggleLock(flag);
        EXPECT_EQ(flag, c.after) << c.before;
    }
}

// A click changes nothing but the flag, and a cycle looks only at the flag's value when it runs.
// Going from 0 to 1 and back to 0 between two cycles therefore causes neither a write nor a
// changed caption.
TEST(LockToggle, TwoClicksBetweenCyclesLeaveEverythingAsItWas)
{
    FakeProcessPlatform platform;
    FakeRuntime runtime;
    TrainerState state;
    platform.processes = {{emulatorPid, "demul.exe"}};
    platform.store(emulatorPid, 0x2C335FAC, 50);
    onRefreshTimer(runtime, platform, state);
    toggleLock(state.flag(LockFlagId::lockHealth));
    toggleLock(state.flag(LockFlagId::lockHealth));
    EXPECT_EQ(state.flag(LockFlagId::lockHealth), 0);
    onRefreshTimer(runtime, platform, state);
    EXPECT_EQ(runtime.texts["按钮22"], "锁定血量");
    EXPECT_EQ(platform.load(emulatorPid, 0x2C335FAC), 50u);
}

} // namespace
} // namespace tarvolin
