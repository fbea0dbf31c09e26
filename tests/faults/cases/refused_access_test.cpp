// SPDX-License-Identifier: GPL-3.0-or-later
// An emulator whose memory the system will not let the trainer at: it is
// found, every readout shows -1, the locked writes change nothing, the cycle
// goes on, and where the platform names the fix it does so in one line,
// however many cycles run.

#include "tests/faults/harness.h"
#include "tests/faults/trainer.h"

#include "memory/cheat_table.h"
#include "sim/game.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tarvolin::test {
namespace {

// What the trainer shows after its cycles, as lines of text: its readouts, its
// target, its captions and whether the clock runs.
std::string shown(const Trainer& trainer)
{
    std::string text;
    for (const std::string& readout : trainer.readouts()) {
        text += readout + ' ';
    }
    text += "\ntarget " + std::to_string(trainer.state().targetProcessId) + "\n";
    for (const CheatEntry& entry : cheatTable) {
        text += trainer.text(entry.button) + ' ';
    }
    const std::string clock = trainer.text(clockLabelName);
    text += clock.starts_with("北京时间：") ? "\nclock runs" : "\nclock shows " + clock;
    return text;
}

TEST(RefusedAccess, FoundButEveryReadoutShowsMinusOneAndNoWriteLands)
{
    FaultSystem system;
    const auto emulator = system.startRefusedEmulator({"--mode", "still", "--quiet", "--pattern"});
    const std::string seen = system.asOrdinaryUser([](ProcessPlatform& platform) {
        Trainer trainer(platform);
        trainer.lockAll();
        trainer.cycle(5);
        return shown(trainer);
    });

    std::string expected;
    for (int i = 0; i < 12; ++i) {
        expected += "-1 ";
    }
    // Found, only not opened.
    expected += "\ntarget " + std::to_string(emulator->id()) + "\n";
    for (int i = 0; i < 12; ++i) {
        expected += std::string(lockedCaption) + ' ';
    }
    expected += "\nclock runs";
    EXPECT_EQ(seen, expected);

    const std::string hint = system.accessHint();
    if (namesTheFixWhenRefused()) {
        EXPECT_EQ(std::count(hint.begin(), hint.end(), '\n'), 1) << hint;
        EXPECT_EQ(hint.rfind("tarvolin: the system refused access to demul.exe's memory", 0), 0u) << hint;
        EXPECT_NE(hint.find("sudo make install"), std::string::npos) << hint;
    } else {
        EXPECT_EQ(hint, "");
    }

    // The locked writes did not get through either.
    EXPECT_EQ(emulator->get(sim::healthAddress), sim::fullHealth);
    EXPECT_EQ(emulator->get(sim::scoreAddress), sim::startScore);
    for (std::size_t boss = 0; boss < sim::bossCount; ++boss) {
        EXPECT_EQ(emulator->get(sim::bossAddress(boss)), sim::bossFullHealth[boss]) << boss;
    }
    EXPECT_EQ(emulator->command("check"), "0");
}

} // namespace
} // namespace tarvolin::test
