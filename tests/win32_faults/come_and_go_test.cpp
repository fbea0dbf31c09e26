// demul.exe starts and ends while the trainer's cycle runs, under Wine with
// real processes: every lookup is fresh, so the readouts follow it, the locks
// that are on write again when it is back, and a process that ends between
// its lookup and a transfer costs that transfer and nothing more.

#include "tests/win32_faults/win32_fault_support.h"

#include "memory/cheat_table.h"
#include "memory/win32/win32_process_platform.h"
#include "sim/game.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarvolin::winfault {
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

std::size_t ownHandles()
{
    return wintest::handleCount(GetCurrentProcessId());
}

TEST(EmulatorComesAndGoes, ReadoutsFollowItAndLocksResumeEveryTimeItIsBack)
{
    Win32ProcessPlatform platform;
    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), allGone());
    std::size_t handles = 0;

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            Emulator emulator;
            emulator.set(sim::healthAddress, 100 + round);

            trainer.cycle();
            // What it held before this cycle's writes.
            EXPECT_EQ(trainer.readout(0), std::to_string(100 + round));
            EXPECT_EQ(trainer.readout(1), std::to_string(sim::startScore));
            EXPECT_EQ(trainer.state().targetProcessId, emulator.id());
            for (const std::uint32_t address : readoutAddresses()) {
                EXPECT_EQ(emulator.get(address), lockedValueAt(address)) << std::hex << address;
            }

            trainer.cycle();
            EXPECT_EQ(trainer.readouts(), allLocked());
            emulator.kill();
        }
        trainer.cycle();
        EXPECT_EQ(trainer.readouts(), allGone());
        EXPECT_EQ(trainer.state().targetProcessId, 0u);
        expectLockCaptions(trainer);
        EXPECT_TRUE(trainer.text(clockLabelName).starts_with("北京时间：")) << trainer.text(clockLabelName);
        if (round == 0) {
            // The first start of a program leaves Wine a handle it keeps.
            handles = ownHandles();
        }
    }
    EXPECT_EQ(ownHandles(), handles);
}

// Cycles back to back on this thread while another starts and kills the
// emulator: each readout is -1 or a value the emulator really held, every
// cycle that saw it whole shows the locks' values, and each return is seen.
TEST(EmulatorComesAndGoes, CyclesRunningWhileItStartsAndEndsSeeOnlyWhatItHeld)
{
    constexpr int lives = 5;
    std::atomic<int> born{0};
    std::atomic<bool> done{false};
    std::atomic<int> cyclesInLife{0};
    std::string failure;
    std::thread churn([&] {
        try {
            for (int life = 0; life < lives && !done; ++life) {
                Emulator emulator;
                cyclesInLife = 0;
                ++born;
                // Lives until the trainer has cycled a few times with it.
                const auto end = std::chrono::steady_clock::now() + wintest::defaultDeadline;
                while (cyclesInLife < 5 && !done && std::chrono::steady_clock::now() < end) {
                    Sleep(1);
                }
                emulator.kill();
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
        done = true;
    });

    Win32ProcessPlatform platform;
    Trainer trainer(platform);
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
    EXPECT_GE(empty, 1);
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), allGone());
    RecordProperty("cycles", cycles);
}

// Runs `before(n)` ahead of the n-th open of a cycle (1 to 12 the readouts,
// from 13 the writes), the moment after that transfer's lookup.
class InterruptedPlatform final : public ProcessPlatform {
public:
    InterruptedPlatform(ProcessPlatform& inner, std::function<void(int)> before)
        : inner_(inner), before_(std::move(before))
    {
    }
    std::unique_ptr<ProcessSnapshot> snapshotProcesses() override { return inner_.snapshotProcesses(); }
    std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t accessMask) override
    {
        before_(++opens);
        return inner_.openProcess(id, accessMask);
    }
    int opens = 0;

private:
    ProcessPlatform& inner_;
    std::function<void(int)> before_;
};

class KilledWithinACycle : public testing::TestWithParam<int> {};

TEST_P(KilledWithinACycle, TransfersFailQuietlyFromThenOn)
{
    const int open = GetParam();
    Win32ProcessPlatform real;
    std::optional<Emulator> emulator(std::in_place);
    const DWORD id = emulator->id();
    for (std::size_t i = 0; i < 12; ++i) {
        emulator->set(readoutAddresses()[i], 301 + static_cast<std::int32_t>(i));
    }
    InterruptedPlatform platform(real, [&](int n) {
        if (n == open) {
            emulator->kill();
        }
    });
    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle();

    const int seen = std::min(open - 1, 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(trainer.readout(static_cast<std::size_t>(i)), i < seen ? std::to_string(301 + i) : gone) << i + 1;
    }
    EXPECT_EQ(trainer.state().targetProcessId, open > 12 ? id : 0u);
    EXPECT_EQ(platform.opens, 24) << "every transfer is tried";
    expectLockCaptions(trainer);

    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), allGone());
    EXPECT_EQ(trainer.state().targetProcessId, 0u);
}

INSTANTIATE_TEST_SUITE_P(Opens, KilledWithinACycle, testing::Values(1, 7, 12, 13, 20),
                         [](const testing::TestParamInfo<int>& p) { return "BeforeOpen" + std::to_string(p.param); });

} // namespace
} // namespace tarvolin::winfault
