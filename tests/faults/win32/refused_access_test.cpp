// SPDX-License-Identifier: GPL-3.0-or-later
// Windows only: once the emulator that refused the trainer is gone, the next
// one, which lets it in, is locked by the same trainer as usual. The refusal
// was that process's, and nothing of it was kept. (On Linux the refusal needs
// a trainer of an ordinary user, who may not open root's next emulator either.)

#include "tests/faults/harness.h"
#include "tests/faults/trainer.h"

#include "sim/game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

TEST(RefusedAccess, NextEmulatorThatLetsTheTrainerInIsLockedAsUsual)
{
    FaultSystem system;
    const auto refusing = system.startEmulator({"--mode", "still", "--quiet", "--not-dumpable"});
    Trainer trainer(system.platform());
    trainer.lockAll();
    trainer.cycle(5);
    ASSERT_EQ(trainer.readouts(), std::vector<std::string>(12, "-1"));
    ASSERT_EQ(trainer.state().targetProcessId, refusing->id());

    refusing->kill();
    const auto open = system.startEmulator();
    trainer.cycle();
    EXPECT_EQ(trainer.state().targetProcessId, open->id());
    EXPECT_EQ(open->get(sim::healthAddress), 9999);
}

} // namespace
} // namespace tarvolin::test
