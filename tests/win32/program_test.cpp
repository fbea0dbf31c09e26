// SPDX-License-Identifier: GPL-3.0-or-later
// The whole tarvolin.exe, started as a user starts it, beside the simulator:
// it finds it, shows its values, locks, writes its skin beside itself and ends
// with 0 when its window is closed. And what Windows shows of the file: its
// version information, licence included.

#include "app/embedded_skin.h"
#include "app/skin_file.h"
#include "platform/win32/wide_text.h"
#include "sim/game.h"
#include "tests/skin/expected_look.h"
#include "tests/support/bytes.h"
#include "tests/win32/win32_test_support.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

using test::closeTo;
using test::copyOf;
using wintest::ChildProcess;
using wintest::otherProcessWindowText;
using wintest::SimProcess;
using wintest::waitFor;

// A copy of tarvolin.exe, started as a user starts it.
class RunningTrainer {
public:
    void start()
    {
        process_.emplace(copy_.program(), std::vector<std::wstring>{}, copy_.folder());
        window_ = wintest::findProcessWindow(process_->id(), win32::toWide(windowTitle));
    }

    [[nodiscard]] HWND window() const { return window_; }
    [[nodiscard]] const std::wstring& folder() const { return copy_.folder(); }
    ChildProcess& process() { return *process_; }

    HWND control(std::string_view name) const { return wintest::controlOf(window_, name); }
    std::string text(std::string_view name) const { return otherProcessWindowText(control(name)); }

private:
    wintest::TrainerCopy copy_;
    std::optional<ChildProcess> process_;
    HWND window_ = nullptr;
};

// The file's version information, as Explorer's Details tab reads it.
TEST(Program, VersionInformationNamesTheVersionTheCopyrightAndTheLicence)
{
    const std::wstring program = wintest::trainerPath();
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &unused);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<std::byte> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data())) << GetLastError();
    const auto value = [&info](const wchar_t* name) {
        void* text = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        if (VerQueryValueW(info.data(), path.c_str(), &text, &length) == 0 || length == 0) {
            return std::string("(none)");
        }
        return win32::toUtf8(static_cast<const wchar_t*>(text));
    };
    EXPECT_EQ(value(L"FileVersion"), TARVOLIN_VERSION);
    EXPECT_EQ(value(L"LegalCopyright"), TARVOLIN_COPYRIGHT "; licence " TARVOLIN_LICENSE);
    EXPECT_NE(
        value(L"Comments").find("GNU General Public License, version 3 or any later version (" TARVOLIN_LICENSE ")"),
        std::string::npos)
        << value(L"Comments");
}

TEST(Program, FindsTheSimulatorShowsItsValuesLocksAndEndsWithZeroWhenClosed)
{
    SimProcess sim;
    RunningTrainer trainer;
    // A skin file of another size lies there already.
    const std::wstring skinPath = trainer.folder() + L"1.skn";
    ASSERT_TRUE(wintest::writeFile(skinPath, std::vector<std::byte>(100'000, std::byte{'x'})));

    trainer.start();
    ASSERT_NE(trainer.window(), nullptr) << "no window titled " << windowTitle;
    ASSERT_TRUE(waitFor([&] { return !trainer.text("标签68").empty(); })) << "no first refresh";
    for (const CheatEntry& entry : cheatTable) {
        SCOPED_TRACE(entry.number);
        EXPECT_EQ(trainer.text(entry.readoutLabel),
                  std::to_string(sim.get(sim::addressFromText(entry.readoutAddress))));
    }
    EXPECT_EQ(trainer.text(clockLabelName).rfind("北京时间：", 0), 0u);
    EXPECT_EQ(trainer.text("按钮24"), "秒boss1");
    EXPECT_EQ(wintest::fileBytes(skinPath), copyOf(embeddedSkin()));

    // A click as Windows delivers it, to the other process's button.
    DWORD_PTR ignored = 0;
    ASSERT_NE(SendMessageTimeoutW(trainer.control("按钮22"), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored), 0);
    EXPECT_TRUE(waitFor([&] { return sim.get(sim::healthAddress) == 9999; }));
    EXPECT_TRUE(waitFor([&] { return trainer.text("按钮22") == "取消锁定"; }));

    ASSERT_NE(PostMessageW(trainer.window(), WM_CLOSE, 0, 0), FALSE);
    EXPECT_EQ(trainer.process().waitForExit(), 0u);
    EXPECT_EQ(wintest::fileBytes(skinPath), copyOf(embeddedSkin())) << "the skin file stays";
}

TEST(Program, ShowsItsShippedSkinOnTheScreenWithTheClockStillBlue)
{
    const std::optional<SkinDescription> skin = parseSkin(embeddedSkin());
    ASSERT_TRUE(skin && skin->windowBackground);
    RunningTrainer trainer;
    trainer.start();
    ASSERT_NE(trainer.window(), nullptr);
    ASSERT_TRUE(waitFor([&] { return !trainer.text(clockLabelName).empty(); })) << "no first refresh";

    // Night blue at the top left, as the skin begins, and blue date and time
    // in the clock, drawn by the other process: read from the screen.
    ASSERT_TRUE(closeTo(skin->windowBackground->first, test::nightBlue, 0));
    EXPECT_TRUE(waitFor([&] {
        return closeTo(wintest::grabOtherClient(trainer.window()).at(2, 2), test::nightBlue, 8);
    })) << "no night blue at the top left";
    const test::Box clock = test::placeOf(clockLabelName);
    ASSERT_GT(clock.area(), 0);
    const auto blueInTheClock = [&] {
        return test::pixelsLike(wintest::grabOtherClient(trainer.window()), clock, test::clockBlue, 40) > 40;
    };
    EXPECT_TRUE(waitFor(blueInTheClock)) << "no blue text in the clock";

    PostMessageW(trainer.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(trainer.process().waitForExit(), 0u);
}

TEST(Program, RefreshCyclesLeaveNoHandleOpen)
{
    SimProcess sim;
    RunningTrainer trainer;
    trainer.start();
    ASSERT_NE(trainer.window(), nullptr);
    const HWND clock = trainer.control(clockLabelName);
    // Counts cycles by the clock, which shows a new second every cycle.
    const auto cycles = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const std::string shown = otherProcessWindowText(clock);
            if (!waitFor([&] { return otherProcessWindowText(clock) != shown; })) {
                return false;
            }
        }
        return true;
    };
    DWORD_PTR ignored = 0;
    ASSERT_NE(SendMessageTimeoutW(trainer.control("按钮26"), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored), 0);
    ASSERT_TRUE(cycles(2));
    const std::size_t before = wintest::handleCount(trainer.process().id());
    ASSERT_GT(before, 0u);
    ASSERT_TRUE(cycles(3));
    EXPECT_EQ(wintest::handleCount(trainer.process().id()), before);
    EXPECT_EQ(sim.get(sim::scoreAddress), 999999999);
    PostMessageW(trainer.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(trainer.process().waitForExit(), 0u);
}

TEST(Program, RunsWithoutTheEmulatorAndWithASkinFileItCannotWrite)
{
    RunningTrainer trainer;
    const std::wstring skinPath = trainer.folder() + L"1.skn";
    const std::vector<std::byte> held(10, std::byte{'h'});
    ASSERT_TRUE(wintest::writeFile(skinPath, held));
    win32::UniqueHandle holder(
        CreateFileW(skinPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);

    trainer.start();
    ASSERT_NE(trainer.window(), nullptr);
    ASSERT_TRUE(waitFor([&] { return trainer.text("标签47") == "-1"; }));
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(trainer.text(entry.readoutLabel), "-1") << entry.number;
    }
    // The skin could be neither written nor read: the window keeps its plain look.
    const Rgb plain{GetRValue(GetSysColor(COLOR_BTNFACE)), GetGValue(GetSysColor(COLOR_BTNFACE)),
                    GetBValue(GetSysColor(COLOR_BTNFACE))};
    EXPECT_TRUE(closeTo(wintest::grabOtherClient(trainer.window()).at(4, 44), plain, 0));
    PostMessageW(trainer.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(trainer.process().waitForExit(), 0u);
    holder.reset();
    EXPECT_EQ(wintest::fileBytes(skinPath), held);
}

} // namespace
} // namespace tarvolin
