// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolin.exe started as a user starts it while its skin file "1.skn" cannot
// be written: held open by another process without sharing or sharing only
// reads, or a folder of that name. The window opens, the cycle reads and
// locks, and nothing is shown: no message box, no other window of the program.
// (A read-only file is no obstacle under Wine: it leaves that to the file's
// Unix mode, which root writes through.)

#include "tests/faults/harness.h"
#include "tests/faults/win32/win32_system.h"
#include "tests/win32/win32_test_support.h"

#include "platform/win32/wide_text.h"
#include "memory/cheat_table.h"
#include "sim/game.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvolin::winfault {
namespace {

using wintest::waitFor;

using wintest::SkinObstacle;

// The control of that name in the trainer's window; fails loudly on a name
// the description does not have.
HWND control(HWND window, std::string_view name)
{
    const HWND found = wintest::controlOf(window, name);
    if (found == nullptr) {
        throw std::invalid_argument("no control " + std::string(name));
    }
    return found;
}

class SkinInTheWay : public testing::TestWithParam<test::Named<SkinObstacle>> {};

TEST_P(SkinInTheWay, WindowOpensCycleRunsAndNothingIsShown)
{
    const SkinObstacle obstacle = GetParam().value;
    const wintest::TrainerCopy copy;
    const std::wstring skinPath = copy.skin();
    const std::vector<std::byte> old(10, std::byte{'h'});

    std::optional<wintest::ChildProcess> holder;
    switch (obstacle) {
    case SkinObstacle::heldWithoutSharing:
    case SkinObstacle::heldSharingReads:
        ASSERT_TRUE(wintest::writeFile(skinPath, old));
        holder.emplace(win32::toWide(TARVOLIN_HOLD_FILE),
                       std::vector<std::wstring>{skinPath, obstacle == SkinObstacle::heldWithoutSharing
                                                               ? L"0"
                                                               : std::to_wstring(FILE_SHARE_READ)});
        ASSERT_EQ(holder->readLine(), "held") << holder->errorOutput();
        break;
    case SkinObstacle::folder:
        ASSERT_NE(CreateDirectoryW(skinPath.c_str(), nullptr), FALSE);
        break;
    }

    test::FaultSystem system;
    const auto emulator = system.startEmulator();
    emulator->set(sim::healthAddress, 123);
    wintest::ChildProcess trainer(copy.program(), {}, copy.folder());
    const HWND window = wintest::findProcessWindow(trainer.id(), win32::toWide(windowTitle));
    ASSERT_NE(window, nullptr) << "no window titled " << windowTitle;

    const HWND healthReadout = control(window, cheatTable[0].readoutLabel);
    ASSERT_TRUE(waitFor([&] { return wintest::otherProcessWindowText(healthReadout) == "123"; }))
        << "the first cycle did not show the emulator's health";
    DWORD_PTR ignored = 0;
    ASSERT_NE(
        SendMessageTimeoutW(control(window, cheatTable[0].button), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored),
        0);
    EXPECT_TRUE(waitFor([&] { return emulator->get(sim::healthAddress) == 9999; })) << "the lock did not land";
    EXPECT_TRUE(waitFor([&] { return wintest::otherProcessWindowText(healthReadout) == "9999"; }));

    // By now the skin was written, failed and applied long ago.
    for (const TopLevelWindow& w : topLevelWindows(trainer.id())) {
        EXPECT_NE(w.className, "#32770") << "a dialog: '" << w.title << "'";
        if (w.window != window) {
            EXPECT_FALSE(w.visible) << "another window shown: " << w.className << " '" << w.title << "'";
        }
    }

    ASSERT_NE(PostMessageW(window, WM_CLOSE, 0, 0), FALSE);
    EXPECT_EQ(trainer.waitForExit(), 0u);
    if (holder) {
        holder->closeInput();
        EXPECT_EQ(holder->waitForExit(), 0u);
    }
    if (obstacle == SkinObstacle::folder) {
        EXPECT_NE(GetFileAttributesW(skinPath.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << "the folder stays";
    } else {
        EXPECT_EQ(wintest::fileBytes(skinPath), old) << "the file in the way was left as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, SkinInTheWay, testing::ValuesIn(wintest::skinObstacles()), test::caseName);

} // namespace
} // namespace tarvolin::winfault
