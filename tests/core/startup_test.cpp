// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "app/embedded_skin.h"
#include "tests/support/fakes.h"
#include "tests/support/bytes.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvolin {
namespace {

using test::bytesOf;
using test::copyOf;
using test::Event;
using test::EventLog;
using test::FakeProcessPlatform;
using test::FakeRuntime;
using test::FakeSkin;

TEST(Startup, WritesTheSkinIntoTheFolderThenAppliesThatPath)
{
    EventLog log;
    FakeRuntime runtime(&log);
    FakeSkin skin(&log);
    runtime.folder = "/home/player/.local/share/tarvolin/";
    // The explicit length of 10 keeps the zero byte in the middle; a length taken from the
    // terminator would stop after "SKIN". The zero and the 0xff show that the skin is written as
    // raw bytes, not as text.
    const auto skinBytes = copyOf(bytesOf(std::string_view("SKIN\0DATA\xff", 10)));

    onMainWindowCreated(runtime, skin, skinBytes);

    const std::string path = "/home/player/.local/share/tarvolin/1.skn";
    // Checked first, because indexing files with a missing path would add an empty entry.
    ASSERT_EQ(runtime.files.count(path), 1u);
    EXPECT_EQ(runtime.files[path], skinBytes);
    ASSERT_EQ(skin.applied, std::vector<std::string>{path});
    // Write before apply, and the folder is asked for anew for each.
    std::vector<Event::Kind> kinds;
    for (const Event& e : log) {
        kinds.push_back(e.kind);
    }
    EXPECT_EQ(kinds, (std::vector<Event::Kind>{Event::Kind::folder, Event::Kind::writeFile, Event::Kind::folder,
                                               Event::Kind::applySkin}));
}

TEST(Startup, FolderTextIsUsedAsGivenWithNothingBetween)
{
    FakeRuntime runtime;
    FakeSkin skin;
    runtime.folder = "C:\\games\\trainer"; // no separator: the file lands beside the folder
    onMainWindowCreated(runtime, skin, bytesOf("x"));
    // The name "1.skn" is appended directly, so "trainer" becomes "trainer1.skn". Whoever supplies
    // the folder text must end it with a separator.
    EXPECT_EQ(runtime.files.begin()->first, "C:\\games\\trainer1.skn");
    EXPECT_EQ(skin.applied.front(), "C:\\games\\trainer1.skn");
}

TEST(Startup, FailedWriteStillAppliesAndShowsNothing)
{
    EventLog log;
    FakeRuntime runtime(&log);
    FakeSkin skin(&log);
    runtime.writeFails = true;
    onMainWindowCreated(runtime, skin, bytesOf("x"));
    EXPECT_EQ(skin.applied.size(), 1u);
    for (const Event& e : log) {
        // An error message in a control would appear in the log as a property event.
        EXPECT_NE(e.kind, Event::Kind::property);
    }
}

TEST(Startup, ProgramBuildsTheWindowRunsTheCreationHandlerThenTheLoop)
{
    EventLog log;
    FakeRuntime runtime(&log);
    FakeProcessPlatform platform(&log);
    FakeSkin skin(&log);
    platform.processes = {{77, "demul.exe"}};
    platform.store(77, 0x2C335FAC, 10);
    const auto skinBytes = bytesOf("skin");
    Program program(runtime, platform, skin, skinBytes);

    // The loop delivers a click on the health button, then a tick.
    const ControlDescriptor* button = findControl("按钮22");
    const ControlDescriptor* timer = findControl("时钟2");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(timer, nullptr);
    // The order matters: the click sets the health flag to 1 and the tick then acts on it. The
    // other way round, the tick would find the lock off, leaving the value at 10 and the caption
    // unchanged.
    runtime.queued = {button->handler, timer->handler};

    EXPECT_EQ(program.run(), 0);
    // data() yields a pointer, so this checks that the runtime was given that very buffer and not
    // a copy.
    EXPECT_EQ(runtime.loaded, windowDescription().data());
    EXPECT_EQ(program.state().flag(LockFlagId::lockHealth), 1);
    EXPECT_EQ(platform.load(77, 0x2C335FAC), 9999u);
    EXPECT_EQ(runtime.texts["按钮22"], "取消锁定");

    // The skin was written and applied before anything of the cycle happened.
    std::size_t applied = log.size();
    std::size_t firstSnapshot = log.size();
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind == Event::Kind::applySkin && applied == log.size()) {
            applied = i;
        }
        if (log[i].kind == Event::Kind::snapshot && firstSnapshot == log.size()) {
            firstSnapshot = i;
        }
    }
    EXPECT_LT(applied, firstSnapshot);
}

TEST(Startup, ClickOnlyFlipsItsOwnFlag)
{
    EventLog log;
    FakeRuntime runtime(&log);
    FakeProcessPlatform platform(&log);
    FakeSkin skin;
    Program program(runtime, platform, skin, {});
    // The same program takes all the clicks, so the flags add up: after the button of row 3, rows
    // 1 to 3 are on and the rest are off. A button wired to another row's flag breaks that
    // pattern.
    for (const CheatEntry& entry : cheatTable) {
        log.clear();
        program.dispatch(findControl(entry.button)->handler);
        // The click reaches neither the process nor the controls. The new caption and the write
        // wait for the next cycle.
        EXPECT_TRUE(log.empty()) << entry.button << " did more than flip its flag";
        for (const CheatEntry& other : cheatTable) {
            EXPECT_EQ(program.state().flag(other.lockFlag), other.number <= entry.number ? 1 : 0)
                << entry.button << " / " << other.button;
        }
    }
}

TEST(Startup, EmbeddedSkinIsThere)
{
    // Only the presence of the bytes is checked, not their content.
    EXPECT_FALSE(embeddedSkin().empty());
}

} // namespace
} // namespace tarvolin
