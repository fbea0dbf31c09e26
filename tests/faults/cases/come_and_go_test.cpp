// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator starts and ends while the trainer's cycle runs: every cycle
// looks afresh, so the readouts follow it, the locks that are on write again
// when it is back, and a process that ends after the cycle's lookup costs the
// transfers after its end and nothing more.

#include "tests/faults/harness.h"
#include "tests/faults/trainer.h"

#include "memory/cheat_table.h"
#include "memory/process_lookup.h"
#include "sim/game.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tarvolin::test {
namespace {

const std::string gone = "-1";

std::vector<std::string> allGone()
{
    return std::vector<std::string>(12, gone);
}

std::vector<std::string> allLocked()
{
    std::vector<std::string> texts;
    for (const std::uint32_t address : readoutAddresses()) {
        texts.push_back(std::to_string(lockedValueAt(address)));
    }
    return texts;
}

void expectLockCaptions(const Trainer& trainer)
{
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(trainer.text(entry.button), lockedCaption) << entry.number;
    }
}

TEST(EmulatorComesAndGoes, ReadoutsFollowItAndLocksResumeEveryTimeItIsBack)
{
    FaultSystem system;
    Trainer trainer(system.platform());
    trainer.lockAll();
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), allGone());
    std::optional<std::size_t> handles;

    for (int round = 0; round < budget().comeAndGoRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Counted after the first trace: on Windows the test framework keeps a
        // handle for a thread's traces from then on.
        if (!handles) {
            handles = ownHandles();
        }
        {
            const auto emulator = system.startEmulator();
            emulator->set(sim::healthAddress, 100 + round);

            trainer.cycle();
            // What it held before this cycle's writes.
            EXPECT_EQ(trainer.readout(0), std::to_string(100 + round));
            EXPECT_EQ(trainer.readout(1), std::to_string(sim::startScore));
            EXPECT_EQ(trainer.state().targetProcessId, emulator->id());
            for (const std::uint32_t address : readoutAddresses()) {
                EXPECT_EQ(emulator->get(address), lockedValueAt(address)) << std::hex << address;
            }

            trainer.cycle();
            EXPECT_EQ(trainer.readouts(), allLocked());
            emulator->kill();
            // A listed entry may stay behind it, as one for a process that ended does.
        }
        trainer.cycle();
        EXPECT_EQ(trainer.readouts(), allGone());
        EXPECT_EQ(trainer.state().targetProcessId, 0u);
        expectLockCaptions(trainer);
        EXPECT_TRUE(trainer.text(clockLabelName).starts_with("北京时间：")) << trainer.text(clockLabelName);
    }
    EXPECT_EQ(ownHandles(), handles);
}

// Cycles back to back on this thread while another starts and kills the
// emulator: each readout is -1 or a value the emulator really held, every
// cycle that saw it whole shows the locks' values, and each return and each
// end is seen.
TEST(EmulatorComesAndGoes, CyclesRunningWhileItStartsAndEndsSeeOnlyWhatItHeld)
{
    constexpr int lives = 5;
    FaultSystem system;
    std::atomic<int> born{0};
    std::atomic<bool> done{false};
    std::atomic<int> cyclesInLife{0};
    std::string failure;
    std::thread churn([&] {
        try {
            for (int life = 0; life < lives && !done; ++life) {
                const auto emulator = system.startEmulator();
                cyclesInLife = 0;
                ++born;
                // Lives until the trainer has cycled a few times with it, and
                // stays away for one whole cycle after it.
                const auto waitForCycles = [&](int count) {
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds{10};
                    while (cyclesInLife < count && !done && std::chrono::steady_clock::now() < end) {
                        std::this_thread::sleep_for(std::chrono::milliseconds{1});
                    }
                };
                waitForCycles(5);
                emulator->kill();
                waitForCycles(cyclesInLife + 2);
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
        done = true;
    });

    Trainer trainer(system.platform());
    trainer.lockAll();
    // Start values, then what the locks write; a kill between two transfers
    // leaves -1 behind it.
    std::set<std::string> possible{gone};
    for (const std::uint32_t address : readoutAddresses()) {
        possible.insert(std::to_string(lockedValueAt(address)));
    }
    possible.insert(std::to_string(sim::fullHealth));
    possible.insert(std::to_string(sim::startScore));
    possible.insert(std::to_string(sim::startEnergy));
    for (const std::int32_t health : sim::bossFullHealth) {
        possible.insert(std::to_string(health));
    }

    int whole = 0;
    int empty = 0;
    int arrivals = 0;
    std::uint32_t previous = 0;
    int cycles = 0;
    std::string stray;
    while (!done && stray.empty()) {
        trainer.cycle();
        ++cycles;
        ++cyclesInLife;
        const std::vector<std::string> shown = trainer.readouts();
        for (const std::string& text : shown) {
            if (possible.count(text) == 0) {
                stray = "readout " + text + " in cycle " + std::to_string(cycles);
            }
        }
        whole += shown == allLocked() ? 1 : 0;
        empty += shown == allGone() ? 1 : 0;
        const std::uint32_t target = trainer.state().targetProcessId;
        arrivals += target != 0 && target != previous ? 1 : 0;
        previous = target;
        expectLockCaptions(trainer);
    }
    // Ends the emulators' thread before anything else is checked.
    done = true;
    churn.join();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(stray, "");
    EXPECT_EQ(born, lives);
    EXPECT_EQ(arrivals, lives) << "every emulator was found in its turn";
    EXPECT_GE(whole, lives) << "each emulator showed the locks' values";
    EXPECT_GE(empty, lives) << "each end was seen";
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), allGone());
    RecordProperty("cycles", cycles);
}

// What the plain walk finds at this moment, read with the system's own calls:
// the first listed process whose name matches. The emulators of these cases
// are listed under their own names (startNamed), which those calls read.
std::uint32_t plainWalkTarget(FaultSystem& system)
{
    for (const std::uint32_t id : system.listedOrder()) {
        if (nameMatches("demul.exe", system.listedName(id))) {
            return id;
        }
    }
    return 0;
}

// Emulators started and ended between cycles, each step followed by a cycle
// once the trainer is there. `first` and `second` start an emulator each, under
// names that all match (its health then shows 111 or 222); `endFirst` and
// `endSecond` end it.
enum class Step { first, second, endFirst, endSecond, trainer };

struct Story {
    const char* what;
    std::vector<Step> steps;
};

void PrintTo(const Story& story, std::ostream* out)
{
    *out << story.what;
}

class EmulatorsBetweenCycles : public testing::TestWithParam<Story> {};

// Every cycle targets what the plain walk finds at its start, and shows that
// emulator's values.
TEST_P(EmulatorsBetweenCycles, EachCycleTargetsWhatThePlainWalkFindsAtItsStart)
{
    FaultSystem system;
    std::unique_ptr<Emulator> first;
    std::unique_ptr<Emulator> second;
    std::unique_ptr<Trainer> trainer;
    const std::size_t handles = ownHandles();
    // Names that all match, one for each start: on Windows each is a copy of
    // the simulator that stays for the case.
    const std::vector<std::string> names = {"demul.exe", "Demul.Exe2.exe", "DEMUL.EXE3.exe"};
    std::size_t started = 0;
    for (const Step step : GetParam().steps) {
        switch (step) {
        case Step::first:
            first = system.startNamed(names.at(started++));
            first->set(sim::healthAddress, 111);
            break;
        case Step::second:
            second = system.startNamed(names.at(started++));
            second->set(sim::healthAddress, 222);
            break;
        case Step::endFirst:
            first->kill();
            break;
        case Step::endSecond:
            second->kill();
            break;
        case Step::trainer:
            trainer = std::make_unique<Trainer>(system.platform());
            break;
        }
        if (!trainer) {
            continue;
        }
        const std::uint32_t expected = plainWalkTarget(system);
        trainer->cycle();
        const std::uint32_t target = trainer->state().targetProcessId;
        EXPECT_EQ(target, expected);
        const auto isIt = [&](const std::unique_ptr<Emulator>& e) { return e && e->running() && e->id() == target; };
        EXPECT_EQ(trainer->readout(0), isIt(first) ? "111" : isIt(second) ? "222" : gone) << "target " << target;
    }
    trainer.reset();
    first.reset();
    second.reset();
    EXPECT_EQ(ownHandles(), handles);
}

INSTANTIATE_TEST_SUITE_P(
    Stories, EmulatorsBetweenCycles,
    testing::Values(Story{"OneStartedBeforeTheTrainer", {Step::first, Step::trainer}},
                    Story{"OneStartedAfterTheTrainer", {Step::trainer, Step::first}},
                    Story{"ASecondStartedAfterTheFirst", {Step::first, Step::trainer, Step::second}},
                    Story{"TheFirstEndsWhileASecondRuns", {Step::first, Step::trainer, Step::second, Step::endFirst}},
                    Story{"TheSecondEndsAndTheFirstStays", {Step::first, Step::second, Step::trainer, Step::endSecond}},
                    Story{"BothEndAndOneComesBack",
                          {Step::trainer, Step::first, Step::second, Step::endFirst, Step::endSecond, Step::first}}),
    [](const testing::TestParamInfo<Story>& p) { return std::string(p.param.what); });

// The values the fake process holds: `base` plus the entry's number.
void storeValues(FakeProcessPlatform& fake, std::uint32_t pid, std::int32_t base)
{
    fake.memory[pid].clear();
    for (std::size_t i = 0; i < 12; ++i) {
        fake.store(pid, readoutAddresses()[i], static_cast<std::uint32_t>(base + static_cast<std::int32_t>(i) + 1));
    }
}

std::vector<std::string> valuesFrom(std::int32_t base)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= 12; ++i) {
        texts.push_back(std::to_string(base + i));
    }
    return texts;
}

TEST(EmulatorComesAndGoes, SameIdentifierForAnotherProcessGivesThatProcessesValues)
{
    FakeProcessPlatform fake;
    fake.processes = {{7, "demul.exe"}};
    storeValues(fake, 7, 1000);
    Trainer trainer(fake);
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), valuesFrom(1000));

    // Another process now answers to 7, and then the emulator moves to 9.
    storeValues(fake, 7, 5000);
    trainer.state().flag(LockFlagId::killBoss9) = 1;
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), valuesFrom(5000));
    EXPECT_EQ(fake.load(7, sim::bossAddress(3)), 0u) << "the kill landed in the process that is 7 now";

    fake.processes = {{3, "other"}, {9, "demul.exe"}};
    storeValues(fake, 9, 7000);
    fake.memory.erase(7);
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), valuesFrom(7000));
    EXPECT_EQ(trainer.state().targetProcessId, 9u);
    EXPECT_EQ(fake.snapshotsLive, 0);
    EXPECT_EQ(fake.handlesLive, 0);
}

// Runs `before(n)` inside a cycle: 0 after its lookup, before the process is
// opened; 1 to 24 ahead of the n-th transfer (1 to 12 the readouts, from 13
// the writes).
class InterruptedPlatform final : public ProcessPlatform {
public:
    InterruptedPlatform(ProcessPlatform& inner, std::function<void(int)> before)
        : inner_(inner), before_(std::move(before))
    {
    }
    std::unique_ptr<ProcessSnapshot> snapshotProcesses() override { return inner_.snapshotProcesses(); }
    std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t accessMask) override
    {
        ++opens;
        before_(0);
        auto process = inner_.openProcess(id, accessMask);
        return process ? std::make_unique<Handle>(*this, std::move(process)) : nullptr;
    }
    int opens = 0;
    int transfers = 0;

private:
    class Handle final : public ProcessHandle {
    public:
        Handle(InterruptedPlatform& platform, std::unique_ptr<ProcessHandle> inner)
            : platform_(platform), inner_(std::move(inner))
        {
        }
        bool read(std::uint32_t address, std::span<std::byte, 4> out) override
        {
            platform_.before_(++platform_.transfers);
            return inner_->read(address, out);
        }
        bool write(std::uint32_t address, std::span<const std::byte, 4> in) override
        {
            platform_.before_(++platform_.transfers);
            return inner_->write(address, in);
        }

    private:
        InterruptedPlatform& platform_;
        std::unique_ptr<ProcessHandle> inner_;
    };

    ProcessPlatform& inner_;
    std::function<void(int)> before_;
};

struct Timing {
    const char* what;
    int step;     // what it happens before: 0 the open, else that transfer
    bool appears; // else it ends
    std::vector<bool> readoutsSeen;
    std::uint32_t target;
    int writesLanded;
};

// Readouts `first` to `last`, counted from 1; none when `last` < `first`.
std::vector<bool> seenFrom(int first, int last)
{
    std::vector<bool> seen(12, false);
    for (int i = first; i <= last; ++i) {
        seen[static_cast<std::size_t>(i - 1)] = true;
    }
    return seen;
}

void PrintTo(const Timing& timing, std::ostream* out)
{
    *out << timing.what;
}

class WithinACycle : public testing::TestWithParam<Timing> {};

TEST_P(WithinACycle, EveryTransferGoesToTheCyclesOneLookupAndFailsOnceItsProcessIsGone)
{
    const Timing& t = GetParam();
    FakeProcessPlatform fake;
    const auto present = [&] {
        fake.processes = {{4, "init"}, {7, "demul.exe"}};
        storeValues(fake, 7, 300);
    };
    const auto absent = [&] {
        fake.processes = {{4, "init"}};
        fake.memory.erase(7);
    };
    t.appears ? absent() : present();
    InterruptedPlatform platform(fake, [&](int step) {
        if (step == t.step) {
            t.appears ? present() : absent();
        }
    });
    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle();

    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(trainer.readout(i), t.readoutsSeen[i] ? std::to_string(301 + i) : gone) << "readout " << i + 1;
    }
    EXPECT_EQ(trainer.state().targetProcessId, t.target);
    EXPECT_EQ(fake.writesLanded, t.writesLanded);
    expectLockCaptions(trainer);
    EXPECT_EQ(platform.opens, 1) << "one open for the whole cycle";
    EXPECT_EQ(fake.snapshotsMade, 1) << "one lookup for the whole cycle";
    EXPECT_EQ(fake.handlesLive, 0);
    EXPECT_EQ(fake.snapshotsLive, 0);
}

INSTANTIATE_TEST_SUITE_P(Timings, WithinACycle,
                         testing::Values(Timing{"EndsBetweenLookupAndOpen", 0, false, seenFrom(1, 0), 7, 0},
                                         Timing{"EndsBeforeTheFirstRead", 1, false, seenFrom(1, 0), 7, 0},
                                         Timing{"EndsBeforeReadSeven", 7, false, seenFrom(1, 6), 7, 0},
                                         Timing{"EndsBeforeTheLastRead", 12, false, seenFrom(1, 11), 7, 0},
                                         Timing{"EndsBeforeTheFirstWrite", 13, false, seenFrom(1, 12), 7, 0},
                                         Timing{"EndsBetweenTwoWrites", 18, false, seenFrom(1, 12), 7, 5},
                                         Timing{"AppearsBetweenLookupAndOpen", 0, true, seenFrom(1, 0), 0, 0},
                                         Timing{"AppearsBetweenTwoReads", 6, true, seenFrom(1, 0), 0, 0}),
                         [](const testing::TestParamInfo<Timing>& p) { return std::string(p.param.what); });

// The same with the real platform: the simulator is killed from inside the
// cycle, after its lookup, before the open or before a transfer.
class KilledWithinACycle : public testing::TestWithParam<int> {};

TEST_P(KilledWithinACycle, TransfersFailQuietlyFromThenOn)
{
    const int step = GetParam();
    FaultSystem system;
    const std::size_t handles = ownHandles();
    std::unique_ptr<Emulator> emulator = system.startEmulator();
    const std::uint32_t id = emulator->id();
    for (std::size_t i = 0; i < 12; ++i) {
        emulator->set(readoutAddresses()[i], 301 + static_cast<std::int32_t>(i));
    }
    InterruptedPlatform platform(system.platform(), [&](int n) {
        if (n == step) {
            emulator->kill();
        }
    });
    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle();

    const int seen = std::clamp(step - 1, 0, 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(trainer.readout(static_cast<std::size_t>(i)), i < seen ? std::to_string(301 + i) : gone) << i + 1;
    }
    EXPECT_EQ(trainer.state().targetProcessId, id) << "the cycle's lookup came first";
    EXPECT_EQ(platform.opens, 1);
    expectLockCaptions(trainer);

    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), allGone());
    EXPECT_EQ(trainer.state().targetProcessId, 0u);
    emulator.reset();
    EXPECT_EQ(ownHandles(), handles);
    // A process that ended is not a refusal: no hint.
    EXPECT_EQ(system.accessHint(), "");
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledWithinACycle, testing::Values(0, 1, 7, 12, 13, 20),
                         [](const testing::TestParamInfo<int>& p) {
                             return p.param == 0 ? std::string("BeforeTheOpen")
                                                 : "BeforeTransfer" + std::to_string(p.param);
                         });

} // namespace
} // namespace tarvolin::test
