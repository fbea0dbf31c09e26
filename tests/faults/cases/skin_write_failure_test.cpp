// SPDX-License-Identifier: GPL-3.0-or-later
// A skin file that cannot be written, at the level of the program's own code:
// the program runs as ever, and the only things it ever shows are those of
// the refresh cycle.

#include "app/startup.h"
#include "memory/cheat_table.h"
#include "tests/support/fakes.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarvolin::test {
namespace {

TEST(SkinWriteFails, ProgramRunsAndShowsNothingButWhatTheCycleSets)
{
    EventLog log;
    FakeRuntime runtime(&log);
    runtime.writeFails = true;
    FakeProcessPlatform platform(&log);
    platform.processes = {{77, "demul.exe"}};
    platform.store(77, 0x2C335FAC, 10);
    FakeSkin skin(&log);
    const std::string bytes = "skin";
    Program program(runtime, platform, skin, {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});

    const ControlDescriptor* timer = findControl(refreshTimerName);
    const ControlDescriptor* button = findControl("按钮22");
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(button, nullptr);
    runtime.queued = {timer->handler, button->handler, timer->handler, timer->handler};
    EXPECT_EQ(program.run(), 0);

    std::set<std::string> cycleControls{std::string(refreshTimerName), std::string(clockLabelName)};
    for (const CheatEntry& entry : cheatTable) {
        cycleControls.emplace(entry.readoutLabel);
        cycleControls.emplace(entry.button);
    }
    int properties = 0;
    for (const Event& e : log) {
        if (e.kind == Event::Kind::property) {
            ++properties;
            EXPECT_TRUE(cycleControls.contains(e.control)) << e.control << ": " << e.text;
        }
    }
    EXPECT_EQ(properties, 3 * 26) << "a cycle sets the timer, the clock, 12 readouts and 12 captions";
    EXPECT_TRUE(runtime.files.empty());
    ASSERT_EQ(skin.applied.size(), 1u) << "the skin layer is still asked, with the path";
    EXPECT_EQ(skin.applied[0], "/fake/1.skn");
    // And the trainer works.
    EXPECT_EQ(runtime.texts["标签68"], "9999");
    EXPECT_EQ(platform.load(77, 0x2C335FAC), 9999u);
}

} // namespace
} // namespace tarvolin::test
