// SPDX-License-Identifier: GPL-3.0-or-later
// A hundred thousand cycles of the trainer against the simulator, every lock
// on, in a process list of its own while it changes all the time: the
// processes before the emulator end one after another and new ones take their
// identifiers, under other names, and every few thousand cycles the emulator
// itself ends and comes back after them. The descriptors the walk keeps, and
// the memory, stay where they were after the warm-up.
#include "memory/linux/linux_process_platform.h"
#include "tests/faults/trainer.h"
#include "tests/linux/process_list_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

constexpr int warmUpCycles = 2'000;
constexpr int cycles = 100'000;
constexpr int churnEvery = 10;
constexpr int emulatorEvery = 10'000;
constexpr std::size_t churners = 72;
constexpr long slackKiB = 256;
constexpr std::uint32_t health = 0x2C335FAC;

// The processes before the emulator; each step ends one and starts another
// under its identifier, so the newcomer too comes before the emulator.
class Churn {
public:
    Churn()
    {
        for (std::size_t i = 0; i < churners; ++i) {
            processes_.push_back(std::make_unique<Sleeper>(name(i)));
        }
    }
    // False when the system would not give out the identifier again.
    bool step()
    {
        const std::size_t i = steps_ % churners;
        const auto pid = static_cast<pid_t>(processes_[i]->pid());
        processes_[i]->end();
        processes_[i] = std::make_unique<Sleeper>(name(++steps_), pid);
        return processes_[i]->started();
    }

private:
    static std::string name(std::size_t n)
    {
        static const char* const names[] = {"churn", "demul.ex", "DEMUL", "churn-renamed"};
        return names[n % 4];
    }

    std::vector<std::unique_ptr<Sleeper>> processes_;
    std::size_t steps_ = 0;
};

TEST(ProcessListSoak, HundredThousandCyclesWhileProcessesComeAndGoKeepDescriptorsAndMemoryFlat)
{
    if (!ownProcessList()) {
        GTEST_SKIP() << ownProcessListMissing;
    }
    Churn churn;
    std::optional<SimProcess> emulator(std::in_place);
    LinuxProcessPlatform platform;
    Trainer trainer(platform);
    trainer.lockAll();

    int restarts = 0;
    const auto run = [&](int count) {
        for (int n = 1; n <= count; ++n) {
            trainer.cycle();
            // No churner's name matches: the emulator is the only answer.
            ASSERT_EQ(trainer.state().targetProcessId, emulator->pid()) << "cycle " << n;
            if (n % churnEvery == 0) {
                ASSERT_TRUE(churn.step()) << "the system does not give an identifier out again";
            }
            if (n % emulatorEvery == 0) {
                emulator.reset();
                trainer.cycle(3);
                ASSERT_EQ(trainer.state().targetProcessId, 0u);
                emulator.emplace();
                ++restarts;
            }
        }
        trainer.cycle(2);
        ASSERT_EQ(trainer.state().targetProcessId, emulator->pid());
    };

    ASSERT_NO_FATAL_FAILURE(run(warmUpCycles));
    const std::size_t fds = openFdCount();
    const std::size_t kept = platform.cachedCommDescriptors();
    const long rss = ownStatusKiB("VmRSS");
    const long peak = ownStatusKiB("VmHWM");

    ASSERT_NO_FATAL_FAILURE(run(cycles));

    EXPECT_EQ(restarts, cycles / emulatorEvery);
    EXPECT_GE(kept, churners + 1) << "the processes before the emulator, and the emulator";
    EXPECT_EQ(platform.cachedCommDescriptors(), kept);
    EXPECT_EQ(openFdCount(), fds);
    const long rssAfter = ownStatusKiB("VmRSS");
    const long peakAfter = ownStatusKiB("VmHWM");
    EXPECT_LE(rssAfter - rss, slackKiB) << "VmRSS " << rss << " KiB after the warm-up, " << rssAfter << " at the end";
    EXPECT_LE(peakAfter - peak, slackKiB)
        << "VmHWM " << peak << " KiB after the warm-up, " << peakAfter << " at the end";
    RecordProperty("VmRSS_KiB_start", std::to_string(rss));
    RecordProperty("VmRSS_KiB_end", std::to_string(rssAfter));
    RecordProperty("kept_names", std::to_string(kept));

    // Still right at the end: the same answer as the plain walk, the locks writing.
    EXPECT_EQ(firstMatch(plainList(), "demul.exe"), emulator->pid());
    EXPECT_EQ(emulator->get(health), 9999);
    EXPECT_EQ(trainer.readout(0), "9999");
}

} // namespace
} // namespace tarvolin::test
