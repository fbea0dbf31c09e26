// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows after many cycles, painted a changed label at a time
// over cached pictures, against a window that has painted everything once:
// the same pixels, or a cached picture went stale or a repaint missed part of
// what changed. Run at the scale factors 1 and 2 (QT_SCALE_FACTOR).

#include "tests/qt/trainer_window.h"
#include "tests/qt/x11_windows.h"

#include "app/embedded_skin.h"
#include "app/skin_file.h"
#include "app/skin_look.h"
#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "tests/support/temp_dir.h"
#include "ui/window_description.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Numbers of every length a readout shows, so a text grows and shrinks
// between cycles, and digits that change in place.
constexpr std::array<std::int32_t, 8> values{7, -1234, 2147483647, 45, -2147483647 - 1, 0, 99999, 618};

SkinLook shippedLook()
{
    const std::optional<SkinDescription> skin = parseSkin(embeddedSkin());
    if (!skin) {
        throw std::runtime_error("the carried skin does not parse");
    }
    return lookOf(*skin);
}

// The shipped look on another background: every picture that holds the
// background must follow it.
SkinLook otherLook()
{
    SkinLook look = shippedLook();
    look.windowBackground = SkinFill{FillKind::horizontal, Rgb{0x20, 0x60, 0x30}, Rgb{0xF0, 0xC0, 0x40}};
    return look;
}

class IncrementalPaintTest : public testing::Test {
protected:
    void SetUp() override
    {
        view.showAs(sim.pid(), "demul.exe");
        // Keyboard focus follows the pointer on a server without a window
        // manager: keep it off both windows.
        x11.movePointer(0, 0);
        live.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&live.window()));
    }

    // The window as the screen holds it, once its pending repaints are done.
    Shot onScreen(QWidget& window)
    {
        QTest::qWait(150);
        QApplication::processEvents();
        const qreal ratio = window.devicePixelRatioF();
        Shot shot{static_cast<int>(std::lround(window.width() * ratio)),
                  static_cast<int>(std::lround(window.height() * ratio)),
                  {}};
        std::optional<std::vector<std::uint32_t>> pixels = x11.windowOnScreen(window.winId(), shot.width, shot.height);
        if (!pixels) {
            ADD_FAILURE() << "the window is not all on the screen";
            return shot;
        }
        shot.pixels = std::move(*pixels);
        return shot;
    }

    // A second window in `look` showing every text the live one shows now,
    // painted whole once beside it; its timer stopped, so nothing changes.
    Shot paintedOnce(const SkinLook& look)
    {
        TempDir freshData;
        TrainerWindow fresh(noProcesses.path(), freshData.path().string());
        fresh.open();
        fresh.timer(refreshTimerName).stop();
        fresh.skin().apply(look);
        for (const ControlDescriptor& control : windowDescription()) {
            if (control.kind == ControlKind::label) {
                fresh.runtime().setControlProperty(control.name, 8, toUtf8(live.label(control.name).text()));
            } else if (control.kind == ControlKind::button) {
                fresh.runtime().setControlProperty(control.name, 10, toUtf8(live.button(control.name).text()));
            }
        }
        fresh.window().move(live.window().x() + live.window().width() + 20, live.window().y());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&fresh.window()));
        return onScreen(fresh.window());
    }

    void expectSameAsPaintedOnce(const SkinLook& look, const char* when)
    {
        const Shot incremental = onScreen(live.window());
        const Shot whole = paintedOnce(look);
        ASSERT_EQ(incremental.width, whole.width) << when;
        ASSERT_EQ(incremental.height, whole.height) << when;
        ASSERT_FALSE(incremental.pixels.empty()) << when;
        int differing = 0;
        int left = whole.width;
        int top = whole.height;
        int right = -1;
        int bottom = -1;
        for (int y = 0; y < whole.height; ++y) {
            for (int x = 0; x < whole.width; ++x) {
                const auto at =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(whole.width) + static_cast<std::size_t>(x);
                if (incremental.pixels[at] != whole.pixels[at]) {
                    ++differing;
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
            }
        }
        EXPECT_EQ(differing, 0) << when << ": of the " << whole.width << " x " << whole.height
                                << " window, pixels differ within x " << left << "-" << right << ", y " << top << "-"
                                << bottom;
        if (differing != 0) {
            save(incremental, std::string("incremental-paint-live-") + when + ".png");
            save(whole, std::string("incremental-paint-whole-") + when + ".png");
        }
    }

    static void save(const Shot& shot, const std::string& name)
    {
        QImage image(shot.width, shot.height, QImage::Format_RGB32);
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                image.setPixel(x, y, 0xFF000000u | shot.pixels[static_cast<std::size_t>(y * shot.width + x)]);
            }
        }
        image.save(QString::fromStdString(name));
    }

    // One cycle of a player: some locks switched, the game's values moved
    // to numbers of other lengths, then the next refresh and its repaints.
    void playRound(int round)
    {
        for (std::size_t i = 0; i < cheatTable.size(); ++i) {
            const CheatEntry& entry = cheatTable[i];
            if ((i + static_cast<std::size_t>(round)) % 3 == 0) {
                QTest::mouseClick(&live.button(entry.button), Qt::LeftButton);
            }
            sim.set(hexTextToInt(entry.readoutAddress), values[(i + static_cast<std::size_t>(round)) % values.size()]);
        }
        live.waitForTicks(1);
    }

    SimProcess sim{privateSimArgs()};
    ProcRoot view;
    ProcRoot noProcesses;
    TempDir data;
    X11Connection x11;
    TrainerWindow live{view.path(), data.path().string()};
};

TEST_F(IncrementalPaintTest, ManyCyclesOfLocksShowWhatAWholePaintShows)
{
    live.waitForTicks(1);
    for (int round = 0; round < 6; ++round) {
        playRound(round);
    }
    expectSameAsPaintedOnce(shippedLook(), "after-6-cycles");

    // A new look while it runs: the background's picture and the clock's
    // picture of it are both drawn again.
    live.skin().apply(otherLook());
    for (int round = 6; round < 10; ++round) {
        playRound(round);
    }
    expectSameAsPaintedOnce(otherLook(), "after-a-new-look");

    live.skin().apply(shippedLook());
    for (int round = 10; round < 16; ++round) {
        playRound(round);
    }
    // Every lock off, then every lock on: each caption and readout changes.
    for (const CheatEntry& entry : cheatTable) {
        if (toUtf8(live.button(entry.button).text()) == "取消锁定") {
            QTest::mouseClick(&live.button(entry.button), Qt::LeftButton);
        }
    }
    live.waitForTicks(2);
    for (const CheatEntry& entry : cheatTable) {
        QTest::mouseClick(&live.button(entry.button), Qt::LeftButton);
    }
    live.waitForTicks(2);
    expectSameAsPaintedOnce(shippedLook(), "after-all-on");
}

} // namespace
} // namespace tarvolin::test
