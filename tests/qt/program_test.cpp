// SPDX-License-Identifier: GPL-3.0-or-later
// The installed program as a user starts it: its own process, its window on
// the display, closed through the window's close request.

#include "tests/qt/trainer_window.h"
#include "tests/qt/x11_windows.h"

#include "app/embedded_skin.h"
#include "tests/skin/expected_look.h"
#include "tests/support/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProgramTest, ClosingTheWindowEndsTheProgramWithExitCodeZero)
{
    SimProcess sim;
    const TempDir data;
    // The child takes the test's environment: its data folder is the test's own.
    const ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    ChildProcess trainer(TARVOLIN_PROGRAM, {});

    X11Connection x11;
    const std::optional<TopLevelWindow> window = x11.waitForWindowOfProcess(trainer.pid(), 10s);
    ASSERT_TRUE(window.has_value()) << "no window; stderr: " << trainer.errorOutput();
    EXPECT_EQ(window->title, "TarvolinV1.3《" TARVOLIN_CONTACT_NUMBER "》");
    EXPECT_EQ(window->width, 356);
    EXPECT_EQ(window->height, 745);
    ASSERT_TRUE(window->takesDeleteRequest);

    // Drawn in the skin it carries: night blue at the top left.
    std::optional<std::uint32_t> corner;
    pollUntil([&] { return (corner = x11.pixelOnScreen(window->id, 0, 0)) == packed(nightBlue); }, 10s, 20ms);
    EXPECT_EQ(corner, packed(nightBlue));

    // Let it run a couple of cycles beside the simulator.
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(trainer.running()) << trainer.errorOutput();

    x11.sendDeleteRequest(window->id);
    EXPECT_EQ(trainer.waitForExit(), 0) << trainer.errorOutput();
    EXPECT_TRUE(sim.running());

    EXPECT_EQ(fileText(data.path() / "tarvolin" / "1.skn"), textOf(embeddedSkin()));
}

} // namespace
} // namespace tarvolin::test
