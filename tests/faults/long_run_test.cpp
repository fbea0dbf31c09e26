// A long run of the trainer's cycle against the playing simulator, every lock
// on: descriptors and memory stay where they were after the warm-up. The
// process list shows only the simulator, so a cycle costs tens of
// microseconds rather than a walk of the machine's processes.

#include "tests/faults/fault_support.h"

#include "memory/linux/linux_process_platform.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolin::test {
namespace {

constexpr int warmUpCycles = 2'000;
constexpr int cycles = 100'000;
constexpr long slackKiB = 256;

TEST(LongRun, HundredThousandCyclesKeepDescriptorsAndMemoryFlat)
{
    Emulator emulator({"--mode", "game", "--quiet", "--pattern"});
    ProcRoot root;
    root.showThroughWorkingFolder(emulator.pid());
    LinuxProcessPlatform platform(root.path(), nullptr);
    Trainer trainer(platform);
    trainer.lockAll();

    trainer.cycle(warmUpCycles);
    const std::size_t fds = openFdCount();
    const long rss = ownStatusKiB("VmRSS");
    const long peak = ownStatusKiB("VmHWM");

    trainer.cycle(cycles);

    EXPECT_EQ(openFdCount(), fds);
    const long rssAfter = ownStatusKiB("VmRSS");
    const long peakAfter = ownStatusKiB("VmHWM");
    EXPECT_LE(rssAfter - rss, slackKiB) << "VmRSS " << rss << " KiB after the warm-up, " << rssAfter << " at the end";
    EXPECT_LE(peakAfter - peak, slackKiB)
        << "VmHWM " << peak << " KiB after the warm-up, " << peakAfter << " at the end";
    RecordProperty("VmRSS_KiB_start", std::to_string(rss));
    RecordProperty("VmRSS_KiB_end", std::to_string(rssAfter));

    // Still working at the end: the target found, the locks writing, nothing beside them.
    EXPECT_EQ(trainer.state().targetProcessId, emulator.pid());
    EXPECT_NE(trainer.readout(0), "-1");
    EXPECT_EQ(emulator.sim().get(0x2C33839C), 0) << "boss 5, zeroed by the kill of boss 4";
    EXPECT_EQ(emulator.sim().command("check"), "0");
    EXPECT_TRUE(emulator.sim().running());
}

} // namespace
} // namespace tarvolin::test
