// An emulator the system will not let the trainer open: it is found, every
// readout shows -1, the locked writes change nothing, and the cycle goes on.

#include "tests/win32_faults/win32_fault_support.h"

#include "memory/cheat_table.h"
#include "memory/win32/win32_process_platform.h"
#include "sim/game.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolin::winfault {
namespace {

TEST(RefusedAccess, FoundButEveryReadoutShowsMinusOneAndNoWriteLands)
{
    Emulator emulator({L"--mode", L"still", L"--quiet", L"--pattern", L"--not-dumpable"});
    Win32ProcessPlatform platform;
    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle(5);

    EXPECT_EQ(trainer.readouts(), std::vector<std::string>(12, "-1"));
    EXPECT_EQ(trainer.state().targetProcessId, emulator.id()) << "found, only not opened";
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(trainer.text(entry.button), lockedCaption) << entry.number;
    }
    EXPECT_TRUE(trainer.text(clockLabelName).starts_with("北京时间：")) << trainer.text(clockLabelName);

    EXPECT_EQ(emulator.get(sim::healthAddress), sim::fullHealth);
    EXPECT_EQ(emulator.get(sim::scoreAddress), sim::startScore);
    for (std::size_t boss = 0; boss < sim::bossCount; ++boss) {
        EXPECT_EQ(emulator.get(sim::bossAddress(boss)), sim::bossFullHealth[boss]) << boss;
    }
    EXPECT_EQ(emulator.command("check"), "0");

    // Once it is gone, an emulator that lets the trainer in is locked as
    // usual: the refusal was that process's, and nothing of it was kept.
    emulator.kill();
    Emulator open;
    trainer.cycle();
    EXPECT_EQ(trainer.state().targetProcessId, open.id());
    EXPECT_EQ(open.get(sim::healthAddress), 9999);
}

} // namespace
} // namespace tarvolin::winfault
