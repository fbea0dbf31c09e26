// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer in this process as the program runs it: the real window, the
// real Windows platform, the real simulator beside it. Clicks come as Windows
// delivers them (BM_CLICK to the button), texts are read back from the window.

#include "app/embedded_skin.h"
#include "app/startup.h"
#include "app/win32/win32_runtime.h"
#include "memory/win32/win32_process_platform.h"
#include "platform/win32/gdi.h"
#include "platform/win32/wide_text.h"
#include "sim/game.h"
#include "tests/win32/chip_xpm.h"
#include "tests/support/bytes.h"
#include "tests/win32/win32_test_support.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

using test::copyOf;
using wintest::pumpUntil;
using wintest::SimProcess;
using wintest::TempFolder;
using wintest::windowText;

// The value that button 按钮22 locks and label 标签68 shows. The lock test sets it in the simulator
// and reads it back from both sides.
constexpr std::uint32_t health = sim::healthAddress;

// Records where the skin was applied and what lay on disk at that moment.
class RecordingSkin final : public SkinLayer {
public:
    void applySkinFile(const std::string& path) override
    {
        // Paths are appended, not overwritten, so a test can tell one application of the skin from
        // several.
        paths.push_back(path);
        // The file is read during the call itself. A skin applied before its file was written
        // would leave other bytes here than the embedded ones, and the order of the two steps
        // would show.
        bytesAtApply = wintest::fileBytes(win32::toWide(path));
    }
    std::vector<std::string> paths;
    std::vector<std::byte> bytesAtApply;
};

// Runs the whole program against a simulator started for the test. Events go from the runtime's
// window through the SetUp callback into Program::dispatch, and the tests look only at window
// texts, simulator values, lock flags and the recorded skin.
class TrainerWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // The creation handler runs inside this call, so program_ and all it uses must exist by
        // now. They do, being members built before SetUp starts.
        runtime_.loadWindow(windowDescription(), [this](const HandlerBinding& binding) {
            program_.dispatch(binding);
            if (binding.handler == HandlerId::onRefreshTimer) {
                // Counted after the dispatch, so that ticks_ >= n means the program has finished
                // its n-th refresh and has not merely begun it.
                ++ticks_;
            }
        });
        ASSERT_NE(runtime_.window(), nullptr);
    }

    std::string text(std::string_view control) { return windowText(runtime_.control(control)); }
    // The number is a total since the window was loaded, not a count from this call: waiting for
    // tick 2 after tick 1 waits for one more refresh.
    bool waitForTick(int tick)
    {
        return pumpUntil([&] { return ticks_ >= tick; });
    }
    // SendMessageW returns only when the button has handled the click, and the button notifies its
    // parent on the way. The toggle handler has therefore run by the time this returns, without
    // any pumping.
    void click(std::string_view button) { SendMessageW(runtime_.control(button), BM_CLICK, 0, 0); }

    SimProcess sim_;
    TempFolder folder_;
    Win32Runtime runtime_{win32::toUtf8(folder_.path())};
    Win32ProcessPlatform platform_;
    RecordingSkin skin_;
    // Must stay below runtime_, platform_ and skin_: members are built in the order of
    // declaration, and the program is built from those three.
    Program program_{runtime_, platform_, skin_, embeddedSkin()};
    int ticks_ = 0;
};

// Builds a numbered caption: "秒杀BOSS" and 1 give "秒杀BOSS1".
std::string numbered(std::string_view text, std::size_t number)
{
    std::string out(text);
    out += std::to_string(number);
    return out;
}

TEST_F(TrainerWindow, BeforeTheFirstTickTheWindowShowsItsDescription)
{
    // The texts checked below are the description's own. A refresh replaces readouts and boss
    // captions, so the test means something only before the first one.
    ASSERT_EQ(ticks_, 0);
    // The creation handler has run: the skin lies in the folder and was applied.
    const std::string skinPath = win32::toUtf8(folder_.path()) + "1.skn";
    // An ASSERT, because the next check indexes paths[0].
    ASSERT_EQ(skin_.paths.size(), 1u);
    EXPECT_EQ(skin_.paths[0], skinPath);
    EXPECT_EQ(skin_.bytesAtApply, copyOf(embeddedSkin()));

    EXPECT_EQ(text(clockLabelName), "");
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        const CheatEntry& entry = cheatTable[i];
        SCOPED_TRACE(entry.number);
        EXPECT_EQ(text(entry.readoutLabel), "");
        // The first three rows carry their off caption from the start. The rest are numbered from
        // 1, so index 3 gives 秒杀BOSS1 and index 11 gives 秒杀BOSS9.
        if (i < 3) {
            EXPECT_EQ(text(entry.button), entry.offCaption);
        } else {
            EXPECT_EQ(text(entry.button), numbered("秒杀BOSS", i - 2));
        }
    }
}

TEST_F(TrainerWindow, FirstTickShowsTheGameAndTheOffCaptions)
{
    // Taken from the simulator before the tick, so the labels are held against what the game had
    // when the refresh read it. No lock is on, so the refresh writes nothing in between.
    std::map<std::string_view, std::int32_t> values;
    for (const CheatEntry& entry : cheatTable) {
        values[entry.readoutLabel] = sim_.get(sim::addressFromText(entry.readoutAddress));
    }
    ASSERT_TRUE(waitForTick(1));
    // rfind with position 0 looks only at the very start, which makes this a test for the prefix.
    EXPECT_EQ(text(clockLabelName).rfind("北京时间：", 0), 0u) << text(clockLabelName);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Only the year is compared, since the seconds may have moved on after the tick wrote the
    // label.
    EXPECT_NE(text(clockLabelName).find(std::to_string(now.wYear) + "年"), std::string::npos);
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        const CheatEntry& entry = cheatTable[i];
        SCOPED_TRACE(entry.number);
        EXPECT_EQ(text(entry.readoutLabel), std::to_string(values[entry.readoutLabel]));
        // For the boss rows the tick writes 秒boss1 where the description had 秒杀BOSS1. The changed
        // wording proves that the refresh set the caption, while the first three rows read the
        // same before and after.
        if (i < 3) {
            EXPECT_EQ(text(entry.button), entry.offCaption);
        } else {
            EXPECT_EQ(text(entry.button), numbered("秒boss", i - 2));
        }
    }
}

TEST_F(TrainerWindow, ClickLocksFromTheNextTickOnAndASecondClickStopsIt)
{
    // Beginning right after a tick leaves the time up to tick 2 for the checks on the click alone.
    ASSERT_TRUE(waitForTick(1));
    sim_.set(health, 500);
    click("按钮22");
    // Only the flag changes now; caption and write follow at the next tick.
    EXPECT_EQ(program_.state().flag(LockFlagId::lockHealth), 1);
    EXPECT_EQ(text("按钮22"), "锁定血量");
    EXPECT_EQ(sim_.get(health), 500);

    // With the lock on, tick 2 reads 500, shows it and then writes 9999. Tick 3 is the first to
    // read 9999 back, so the label runs one tick behind the write.
    ASSERT_TRUE(waitForTick(2));
    EXPECT_EQ(text("按钮22"), "取消锁定");
    EXPECT_EQ(sim_.get(health), 9999);
    EXPECT_EQ(text("标签68"), "500") << "the readout comes before the cycle's write";
    ASSERT_TRUE(waitForTick(3));
    EXPECT_EQ(text("标签68"), "9999");
    EXPECT_EQ(text("按钮26"), "锁定分数") << "other rows are untouched";

    click("按钮22");
    ASSERT_TRUE(waitForTick(4));
    EXPECT_EQ(text("按钮22"), "锁定血量");
    // Set only after tick 4, which has already handled the lock being off. A write still going on
    // at tick 5 would turn 400 back into 9999.
    sim_.set(health, 400);
    ASSERT_TRUE(waitForTick(5));
    EXPECT_EQ(sim_.get(health), 400) << "no write once the lock is off";
    EXPECT_EQ(text("标签68"), "400");
}

TEST_F(TrainerWindow, KillingBossNineZeroesTheValueEntrySevenShows)
{
    // Entries are counted from 1 in the test's name and from 0 in the table, so entry 7 is index 6
    // and entry 12 is index 11.
    const std::uint32_t entry7 = sim::addressFromText(cheatTable[6].readoutAddress);
    const std::uint32_t entry12 = sim::addressFromText(cheatTable[11].readoutAddress);
    const std::int32_t untouched = sim_.get(entry12);
    // The value must start away from zero, or finding zero later would prove nothing.
    ASSERT_NE(sim_.get(entry7), 0);
    // Clicked before any tick, so the very first refresh already finds the flag set and performs
    // the write.
    click("按钮15");
    ASSERT_TRUE(waitForTick(1));
    EXPECT_EQ(text("按钮15"), "取消锁定");
    EXPECT_EQ(sim_.get(entry7), 0);
    // The readout is taken before the write of the same cycle, so the zero written at tick 1
    // reaches the label at tick 2.
    ASSERT_TRUE(waitForTick(2));
    EXPECT_EQ(text("标签50"), "0");
    EXPECT_EQ(text("标签47"), std::to_string(untouched));
    EXPECT_EQ(sim_.get(entry12), untouched);
}

TEST_F(TrainerWindow, TypingInAnEditBoxChangesNothing)
{
    std::vector<std::int32_t> before;
    for (const std::uint32_t address : sim::valueAddresses) {
        before.push_back(sim_.get(address));
    }
    const HWND edit = runtime_.control("编辑框22");
    // The wstring leaves out the literal's terminating null, which a loop over the bare array
    // would send as a sixth character.
    for (const wchar_t c : std::wstring(L"12345")) {
        SendMessageW(edit, WM_CHAR, c, 0);
    }
    // Two refreshes, so that a lock switched on by the typing would have had the time to write its
    // value.
    ASSERT_TRUE(waitForTick(2));
    EXPECT_EQ(windowText(edit), "12345");
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(sim_.get(sim::valueAddresses[i]), before[i]);
    }
    EXPECT_EQ(text("按钮22"), "锁定血量");
}

// --- The icon ---------------------------------------------------------------

// The chip picture as its XPM source gives it: nullopt where it is transparent.
struct Picture {
    int width = 0;
    int height = 0;
    // Row by row from the top: the pixel at x, y has index y * width + x.
    std::vector<std::optional<COLORREF>> pixels;
};

// Collects the quoted strings of the XPM text and reads them by position: a header, one line for
// each colour, then one line for each pixel row. It expects a well-formed picture with colours
// given as None or #RRGGBB. A missing string or an unknown key makes at() throw, which fails the
// test.
Picture parseXpm(std::string_view text)
{
    std::vector<std::string> strings;
    for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at)) {
        const std::size_t end = text.find('"', at + 1);
        strings.emplace_back(text.substr(at + 1, end - at - 1));
        // Steps past the closing quote, which the next search would otherwise take for an opening
        // one.
        at = end + 1;
    }
    Picture picture;
    int colours = 0;
    int perPixel = 0;
    std::istringstream header(strings.at(0));
    header >> picture.width >> picture.height >> colours >> perPixel;
    std::map<std::string, std::optional<COLORREF>> table;
    for (int i = 1; i <= colours; ++i) {
        const std::string& line = strings.at(static_cast<std::size_t>(i));
        // The key is cut by position because a space can be a key too. The value is what follows
        // the last space: "a c #FF8000" gives key "a" and value "#FF8000".
        const std::string key = line.substr(0, static_cast<std::size_t>(perPixel));
        const std::string value = line.substr(line.rfind(' ') + 1);
        if (value == "None") {
            table[key] = std::nullopt;
        } else {
            const unsigned long rgb = std::stoul(value.substr(1), nullptr, 16);
            // COLORREF keeps red in the lowest byte, so FF8000 becomes 0x000080FF.
            table[key] = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        }
    }
    for (int y = 0; y < picture.height; ++y) {
        // Rows follow the header and the colours: with 5 colours the first row is string 6.
        const std::string& row = strings.at(static_cast<std::size_t>(1 + colours + y));
        for (int x = 0; x < picture.width; ++x) {
            picture.pixels.push_back(
                table.at(row.substr(static_cast<std::size_t>(x * perPixel), static_cast<std::size_t>(perPixel))));
        }
    }
    return picture;
}

// Top-down 32-bit pixels of a bitmap.
std::vector<std::uint32_t> bitmapPixels(HBITMAP bitmap, int width, int height)
{
    BITMAPINFO info = win32::topDownBitmapInfo(width, height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    const win32::WindowDc screen(nullptr);
    // GetDIBits converts to the format asked for, so a one-bit mask comes out as 32-bit pixels
    // too, black for 0 and white for 1.
    GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    return pixels;
}

TEST_F(TrainerWindow, WindowIconIsTheChipPicture)
{
    // The icon is read from the window class, so this checks what the class was registered with.
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(runtime_.window(), GCLP_HICON));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_NE(GetIconInfo(icon, &info), FALSE);
    // GetIconInfo hands out new copies of both bitmaps, and the caller must delete them. The two
    // wrappers do so on every way out of the test.
    const win32::UniqueGdiObject<HBITMAP> colour(info.hbmColor);
    const win32::UniqueGdiObject<HBITMAP> mask(info.hbmMask);
    // An icon without colours has no colour bitmap, and the size is read from this one.
    ASSERT_TRUE(colour);
    BITMAP size{};
    GetObjectW(colour.get(), sizeof size, &size);

    const auto xpm = wintest::chipXpm();
    const Picture picture = parseXpm({reinterpret_cast<const char*>(xpm.data()), xpm.size()});
    ASSERT_EQ(size.bmWidth, picture.width);
    ASSERT_EQ(size.bmHeight, picture.height);

    const auto colours = bitmapPixels(colour.get(), picture.width, picture.height);
    const auto masks = bitmapPixels(mask.get(), picture.width, picture.height);
    int transparent = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const auto i = static_cast<std::size_t>(y * picture.width + x);
            // A set mask bit means that the screen shows through. The top byte is dropped because
            // it carries no colour in such pixels.
            const bool clear = (masks[i] & 0xFFFFFF) != 0;
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // Must be an ASSERT: the optional is dereferenced below, which is allowed only once an
            // opaque pixel is known to have a colour in the picture.
            ASSERT_EQ(clear, !picture.pixels[i].has_value());
            if (clear) {
                ++transparent;
                continue;
            }
            const std::uint32_t bgr = colours[i] & 0xFFFFFF; // 0x00RRGGBB
            const COLORREF expected = *picture.pixels[i];
            // Pixel words hold red in the third byte and COLORREF holds it in the first, so the
            // channels are taken apart and put together again.
            EXPECT_EQ(RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF), expected);
        }
    }
    // Makes sure the mask was tested on both kinds of pixel, not on opaque ones alone.
    EXPECT_GT(transparent, 0);
}

} // namespace
} // namespace tarvolin
