// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows runtime in this process: the text conversions, the services the
// program asks for, and the real window built from the window description,
// with a dispatcher that records what the runtime delivers.

#include "app/win32/win32_runtime.h"
#include "platform/win32/wide_text.h"
#include "tests/support/bytes.h"
#include "tests/win32/win32_test_support.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

namespace tarvolin {
namespace {

using test::bytesOf;
using test::copyOf;
using wintest::pumpUntil;
using wintest::TempFolder;
using wintest::windowText;

// --- Text conversions -------------------------------------------------------

struct TextCase {
    // Strings that know their length, not plain pointers, because one case has a null character in
    // its middle.
    std::string utf8;
    std::wstring wide;
};

TEST(WideText, ConvertsBothWays)
{
    // The pair for U+1F3AE is worked out by taking off 0x10000, which leaves 0xF3AE. Its upper ten
    // bits, 0x3C, give 0xD83C and its lower ten, 0x3AE, give 0xDFAE.
    const std::vector<TextCase> cases{
        {"", L""},
        {"demul.exe", L"demul.exe"},
        {"北京时间：", L"\u5317\u4eac\u65f6\u95f4\uff1a"},
        {"秒杀BOSS1", L"\u79d2\u6740BOSS1"},
        {"《000000000》", L"\u300a000000000\u300b"},
        {"\xF0\x9F\x8E\xAE", L"\xD83C\xDFAE"}, // beyond the BMP: a surrogate pair
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(win32::toWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(win32::toUtf8(c.wide), c.utf8) << c.utf8;
    }
}

TEST(WideText, InvalidUtf8BecomesReplacementCharacters)
{
    // The literal is split because a hex escape takes in every hex digit after it, and "\xFFb"
    // would be one escape. The byte FF occurs nowhere in valid UTF-8, and the letters around it
    // must survive.
    EXPECT_EQ(win32::toWide("a\xFF"
                            "b"),
              L"a\uFFFDb");
    // E5 opens a three-byte character, and the text ends after two. The unfinished sequence
    // becomes one replacement character, not one for each byte.
    EXPECT_EQ(win32::toWide("\xE5\x8C"), L"\uFFFD");
}

// --- Runtime services -------------------------------------------------------

std::wstring ownFolder()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path, length);
    // The + 1 keeps the backslash, so a file name can be appended directly, as the runtime's own
    // folder is expected to allow.
    return full.substr(0, full.find_last_of(L'\\') + 1);
}

TEST(RuntimeServices, FolderIsTheExecutablesOwnEndingInABackslash)
{
    Win32Runtime runtime;
    const std::string folder = runtime.runtimeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_EQ(win32::toWide(folder), ownFolder());
    const DWORD attributes = GetFileAttributesW(win32::toWide(folder).c_str());
    // Must come before the directory test: INVALID_FILE_ATTRIBUTES has every bit set, so a folder
    // that does not exist would pass the check below.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(RuntimeServices, FolderGivenToTheRuntimeIsUsedAsItStands)
{
    // The path comes back unchanged, and the executable's folder plays no part.
    Win32Runtime runtime("C:\\skins\\");
    EXPECT_EQ(runtime.runtimeFolder(), "C:\\skins\\");
}

TEST(RuntimeServices, WrittenFileHoldsExactlyTheBytes)
{
    TempFolder folder;
    Win32Runtime runtime;
    // A longer file is there first: it must not leave a tail behind.
    const std::wstring path = folder.path() + L"1.skn";
    const std::vector<std::byte> old(100'000, std::byte{'x'});
    ASSERT_TRUE(wintest::writeFile(path, old));
    // The length of 8 is given because the text contains a null. The null, the line break and the
    // FF byte would show a write that stops at a null, translates line ends or converts text.
    std::vector<std::byte> bytes = copyOf(bytesOf(std::string("skin\0\r\n\xFF", 8)));
    EXPECT_TRUE(runtime.writeBytesToFile(win32::toUtf8(path), bytes));
    EXPECT_EQ(wintest::fileBytes(path), bytes);

    // Writing no bytes is still a write: it succeeds and empties the file that was there.
    EXPECT_TRUE(runtime.writeBytesToFile(win32::toUtf8(path), {}));
    EXPECT_TRUE(wintest::fileBytes(path).empty());
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "an empty file, not none";
}

TEST(RuntimeServices, FileNamesAreUnicode)
{
    TempFolder folder;
    Win32Runtime runtime;
    const std::wstring sub = folder.path() + L"\u76ae\u80a4\\"; // 皮肤
    ASSERT_NE(CreateDirectoryW(sub.c_str(), nullptr), FALSE);
    const std::vector<std::byte> bytes = copyOf(bytesOf("dark"));
    // The same folder is named here in UTF-8 and above in UTF-16. The bytes arrive only if the
    // runtime converts the path and does not pass it on in the system's code page.
    EXPECT_TRUE(runtime.writeBytesToFile(win32::toUtf8(folder.path()) + "皮肤\\1.skn", bytes));
    EXPECT_EQ(wintest::fileBytes(sub + L"1.skn"), bytes);
}

TEST(RuntimeServices, FilesThatCannotBeWrittenFailQuietly)
{
    TempFolder folder;
    Win32Runtime runtime;
    const std::vector<std::byte> bytes = copyOf(bytesOf("skin"));

    // No such folder.
    EXPECT_FALSE(runtime.writeBytesToFile(win32::toUtf8(folder.path()) + "missing\\1.skn", bytes));
    // A folder where the file should be.
    const std::wstring dir = folder.path() + L"1.skn";
    ASSERT_NE(CreateDirectoryW(dir.c_str(), nullptr), FALSE);
    EXPECT_FALSE(runtime.writeBytesToFile(win32::toUtf8(dir), bytes));
    // A file another program holds open without sharing.
    const std::wstring held = folder.path() + L"held.skn";
    const std::vector<std::byte> before = copyOf(bytesOf("before"));
    ASSERT_TRUE(wintest::writeFile(held, before));
    {
        // A share mode of 0 refuses every other attempt to open the file while the handle lives.
        // The block closes it again before the contents are read back below.
        const win32::UniqueHandle holder(
            CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_FALSE(runtime.writeBytesToFile(win32::toUtf8(held), bytes));
    }
    // The refused write must not have emptied or cut the file.
    EXPECT_EQ(wintest::fileBytes(held), before);
    // No name at all.
    EXPECT_FALSE(runtime.writeBytesToFile("", bytes));
}

TEST(RuntimeServices, DateAndTimeAreTheLocalClocks)
{
    Win32Runtime runtime;
    // The runtime's time is enclosed between two readings of the clock. If both show the same
    // second, its fields must equal the first reading. If the second turned over in between,
    // either answer could be right, so the round is repeated.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SYSTEMTIME before{};
        GetLocalTime(&before);
        const DateTime now = runtime.currentDateTime();
        SYSTEMTIME after{};
        GetLocalTime(&after);
        if (before.wSecond != after.wSecond) {
            continue; // a second turned over meanwhile: try again
        }
        EXPECT_EQ(now.year, before.wYear);
        EXPECT_EQ(now.month, before.wMonth);
        EXPECT_EQ(now.day, before.wDay);
        EXPECT_EQ(now.hour, before.wHour);
        EXPECT_EQ(now.minute, before.wMinute);
        EXPECT_EQ(now.second, before.wSecond);
        return;
    }
    FAIL() << "the clock kept turning over";
}

// --- The window -------------------------------------------------------------

class BuiltWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // The dispatcher only records, in order of arrival. No program stands behind this window,
        // so whatever changes in it comes from the runtime or from the test.
        runtime_.loadWindow(windowDescription(), [this](const HandlerBinding& b) { events_.push_back(b); });
        ASSERT_NE(runtime_.window(), nullptr);
    }

    [[nodiscard]] std::size_t count(HandlerId handler) const
    {
        return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                      [&](const HandlerBinding& b) { return b.handler == handler; }));
    }

    TempFolder folder_;
    Win32Runtime runtime_{win32::toUtf8(folder_.path())};
    std::vector<HandlerBinding> events_;
};

// Window class names do not depend on case, and the system reports them with capitals, such as
// "Button". The name is put in lower case so that it can be compared with plain text.
std::wstring className(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    std::wstring lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    return lower;
}

TEST_F(BuiltWindow, WindowIsFixedInSizeAndPlace)
{
    const HWND window = runtime_.window();
    // The description's first entry is the main window itself. The tests on controls start at
    // index 1 for this reason.
    const ControlDescriptor& main = windowDescription().front();
    EXPECT_EQ(windowText(window), windowTitle);
    RECT client{};
    GetClientRect(window, &client);
    // Width and height in the description measure the client area, whereas left and top, checked
    // below, place the outer frame with its caption.
    EXPECT_EQ(client.right - client.left, main.width);
    EXPECT_EQ(client.bottom - client.top, main.height);
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, main.left);
    EXPECT_EQ(outer.top, main.top);

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    // WS_CAPTION consists of two bits, one of them shared with WS_BORDER. A test for non-zero
    // would accept a window with a mere border, so the whole mask is compared.
    EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_NE(style & WS_SYSMENU, 0u);
    EXPECT_NE(style & WS_MINIMIZEBOX, 0u);
    EXPECT_EQ(style & WS_THICKFRAME, 0u) << "no resizing";
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0u);
    EXPECT_NE(IsWindowVisible(window), FALSE);
}

TEST_F(BuiltWindow, EveryControlStandsWhereTheDescriptionPutsIt)
{
    const HWND window = runtime_.window();
    const WindowDescription& description = windowDescription();
    for (std::size_t i = 1; i < description.size(); ++i) {
        const ControlDescriptor& d = description[i];
        SCOPED_TRACE(std::string(d.name));
        const HWND control = runtime_.control(d.name);
        if (d.kind == ControlKind::timer) {
            EXPECT_EQ(control, nullptr) << "a timer is never drawn";
            continue;
        }
        ASSERT_NE(control, nullptr);
        // The control's number comes from its index in the description. Inserting an entry shifts
        // the index of those after it.
        EXPECT_EQ(GetDlgItem(window, Win32Runtime::controlId(i)), control);
        EXPECT_EQ(GetParent(control), window);

        RECT rect{};
        GetWindowRect(control, &rect);
        // GetWindowRect answers in screen coordinates and the description counts from the parent's
        // client area. The rectangle is passed as two points, its upper left and lower right
        // corners.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, d.left);
        EXPECT_EQ(rect.top, d.top);
        EXPECT_EQ(rect.right - rect.left, d.width);
        EXPECT_EQ(rect.bottom - rect.top, d.height);
        EXPECT_NE(IsWindowVisible(control), FALSE);
        EXPECT_NE(IsWindowEnabled(control), FALSE);
        EXPECT_EQ(windowText(control), d.text);

        const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
        const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_EXSTYLE));
        switch (d.kind) {
        case ControlKind::label:
            EXPECT_EQ(className(control), L"static");
            // The types of a static control are numbers, not flags. SS_LEFT is 0, so it can only
            // be recognised by masking out the type field and comparing.
            EXPECT_EQ(style & SS_TYPEMASK,
                      static_cast<DWORD>(d.style.placement == TextPlacement::centred ? SS_CENTER : SS_LEFT));
            EXPECT_NE(style & SS_NOPREFIX, 0u) << "an & in a text is a character";
            break;
        case ControlKind::editBox:
            EXPECT_EQ(className(control), L"edit");
            EXPECT_EQ(style & ES_MULTILINE, 0u);
            EXPECT_NE(exStyle & WS_EX_CLIENTEDGE, 0u);
            break;
        case ControlKind::button:
            EXPECT_EQ(className(control), L"button");
            // BS_PUSHBUTTON is 0 as well, hence the mask and not a bit test.
            EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
            break;
        case ControlKind::timer:
        // Nothing to check: a timer has already left the loop above, and the main window at index
        // 0 is not visited.
        case ControlKind::window:
            break;
        }
    }
}

TEST_F(BuiltWindow, ControlsWithoutAFontOfTheirOwnUseTheDefaultGuiFont)
{
    // Stock objects are shared, so a control that uses this font reports the very same handle and
    // comparing handles is enough.
    const HGDIOBJ defaultFont = GetStockObject(DEFAULT_GUI_FONT);
    int own = 0;
    for (const ControlDescriptor& d : windowDescription()) {
        const HWND control = runtime_.control(d.name);
        // The timer has no window and so no font to ask for.
        if (control == nullptr) {
            continue;
        }
        SCOPED_TRACE(std::string(d.name));
        // WM_GETFONT answers null when a control was never given a font. That differs from the
        // default GUI font, so a forgotten WM_SETFONT is noticed.
        const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        if (!d.style.font) {
            EXPECT_EQ(font, defaultFont);
            continue;
        }
        ++own;
        ASSERT_NE(font, nullptr);
        EXPECT_NE(font, defaultFont);
        LOGFONTW record{};
        // GetObjectW returns the number of bytes it filled in. Anything but the full size would
        // leave fields of the record at zero.
        ASSERT_EQ(GetObjectW(font, sizeof record, &record), static_cast<int>(sizeof record));
        EXPECT_EQ(win32::toUtf8(record.lfFaceName), d.style.font->face);
        EXPECT_EQ(record.lfHeight, d.style.font->height);
        EXPECT_EQ(record.lfWeight, d.style.font->weight);
        EXPECT_EQ(record.lfItalic, 0);
        EXPECT_EQ(record.lfUnderline, 0);
        EXPECT_EQ(record.lfStrikeOut, 0);
        EXPECT_EQ(record.lfCharSet, d.style.font->charSet);
    }
    EXPECT_EQ(own, 1) << "only the clock label has a font of its own";
}

TEST_F(BuiltWindow, NoteIsBrokenIntoLinesThatAllFitItsBox)
{
    const HWND note = runtime_.control(noteLabelName);
    ASSERT_NE(note, nullptr);
    const ControlDescriptor* d = findControl(noteLabelName);
    const std::wstring text = win32::toWide(d->text);
    RECT client{};
    GetClientRect(note, &client);

    // The rule the static control draws by, with its own font.
    const win32::WindowDc dc(note);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(note, WM_GETFONT, 0, 0));
    // Text is measured with the font selected into the device context, and a fresh one holds the
    // system font. Without this the lines would be broken by other widths than the label's.
    const win32::SelectedObject selected(dc.get(), font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.get(), &metrics);
    // DT_CALCRECT draws nothing. It takes the width it is given as the limit for breaking lines
    // and moves the bottom edge to the last line. A word too wide for the box would widen the
    // rectangle, which the first check below catches.
    RECT needed = client;
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    EXPECT_LE(needed.right - needed.left, client.right);
    EXPECT_LE(needed.bottom - needed.top, client.bottom);
    // The lower bound guards against a text measured as a single line, which would fit the height
    // without showing that it was broken.
    EXPECT_GE(needed.bottom - needed.top, 3 * metrics.tmHeight) << "the note takes several lines";
}

TEST_F(BuiltWindow, CreationEventComesOnceBeforeAnyTickAndTheWindowIsShown)
{
    // Nothing has been pumped yet, so the event must have been delivered inside loadWindow. An
    // ASSERT, since events_[0] is read next.
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].handler, HandlerId::onMainWindowCreated);
    EXPECT_NE(IsWindowVisible(runtime_.window()), FALSE);
    ASSERT_TRUE(pumpUntil([&] { return count(HandlerId::onRefreshTimer) >= 1; }));
    EXPECT_EQ(events_.front().handler, HandlerId::onMainWindowCreated);
    EXPECT_EQ(count(HandlerId::onMainWindowCreated), 1u);
}

TEST_F(BuiltWindow, TimerIntervalCanBeSetAgain)
{
    // The first tick shows that the timer runs at its original interval before that is changed.
    ASSERT_TRUE(pumpUntil([&] { return count(HandlerId::onRefreshTimer) >= 1; }));
    // Ten ticks at 1000 ms would take ten seconds, twice the deadline.
    runtime_.setControlProperty(refreshTimerName, propertyText, 50);
    const std::size_t start = count(HandlerId::onRefreshTimer);
    // Counted from after the change: ten ticks at 50 ms take about half a second, so five seconds
    // leave ample room on a slow machine.
    EXPECT_TRUE(pumpUntil([&] { return count(HandlerId::onRefreshTimer) >= start + 10; }, std::chrono::seconds(5)));
}

TEST_F(BuiltWindow, ClickOnAnEntryButtonDeliversItsBindingAndNothingElse)
{
    for (const CheatEntry& entry : cheatTable) {
        SCOPED_TRACE(std::string(entry.button));
        // Drops the creation event in the first round and the previous button's event in the later
        // ones, so each click is judged alone.
        events_.clear();
        SendMessageW(runtime_.control(entry.button), BM_CLICK, 0, 0);
        ASSERT_EQ(events_.size(), 1u);
        EXPECT_EQ(events_[0].handler, HandlerId::toggleLock);
        // All entry buttons share one handler, and the flag number alone tells which lock is
        // meant.
        EXPECT_EQ(events_[0].flag, static_cast<std::size_t>(entry.lockFlag));
    }
    events_.clear();
    // Labels and edit boxes have no handlers: typing notifies the window, and
    // nothing is delivered.
    const HWND edit = runtime_.control("编辑框22");
    for (const wchar_t c : std::wstring(L"12345")) {
        SendMessageW(edit, WM_CHAR, c, 0);
    }
    EXPECT_EQ(windowText(edit), "12345");
    // The label gets a full press and release of the left button, the sequence a user's click
    // would produce.
    SendMessageW(runtime_.control("标签69"), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageW(runtime_.control("标签69"), WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(events_.empty());
}

TEST_F(BuiltWindow, PropertiesSetTextsAndIgnoreWhatTheyDoNotKnow)
{
    // Each kind takes its own property: labels their text, buttons their caption. The numbers are
    // matched together with the kind, so a caption for a label is ignored below just like an
    // unknown number.
    runtime_.setControlProperty(clockLabelName, propertyText, "北京时间：2026年12月20日 04:05:06");
    EXPECT_EQ(windowText(runtime_.control(clockLabelName)), "北京时间：2026年12月20日 04:05:06");
    runtime_.setControlProperty("按钮24", propertyCaption, lockedCaption);
    EXPECT_EQ(windowText(runtime_.control("按钮24")), "取消锁定");
    runtime_.setControlProperty("标签68", propertyText, "-1");
    EXPECT_EQ(windowText(runtime_.control("标签68")), "-1");

    // Wrong property numbers, wrong kinds, a number for a text and unknown
    // names change nothing.
    runtime_.setControlProperty("标签68", 99, "ignored");
    runtime_.setControlProperty("标签68", propertyCaption, "ignored");
    runtime_.setControlProperty("标签68", propertyText, 7);
    runtime_.setControlProperty("按钮24", propertyText, "ignored");
    runtime_.setControlProperty("编辑框22", propertyText, "ignored");
    runtime_.setControlProperty("编辑框22", propertyCaption, "ignored");
    EXPECT_EQ(windowText(runtime_.control("标签68")), "-1");
    EXPECT_EQ(windowText(runtime_.control("按钮24")), "取消锁定");
    EXPECT_EQ(windowText(runtime_.control("编辑框22")), "");
    runtime_.setControlProperty("标签999", propertyText, "nowhere");
    // The timer takes a number as its interval, so a text given for it is ignored, the mirror
    // image of the number given to a label above.
    runtime_.setControlProperty(refreshTimerName, propertyText, "not a number");
    runtime_.setControlProperty("", propertyText, "no name");
    EXPECT_EQ(runtime_.control("标签999"), nullptr);
    // An empty name must not be taken to mean the main window, whose title would then have
    // changed.
    EXPECT_EQ(windowText(runtime_.window()), windowTitle);
}

// Pixels as the window shows them.
struct Pixels {
    explicit Pixels(HWND window)
    {
        // RDW_UPDATENOW makes the window paint before the call returns. Without it the pixels
        // could still show the text from before the last property change.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        GetClientRect(window, &rect);
        const win32::WindowDc dc(window);
        for (int y = 0; y < rect.bottom; ++y) {
            for (int x = 0; x < rect.right; ++x) {
                colours.push_back(GetPixel(dc.get(), x, y));
            }
        }
    }
    // Expects a position inside the client area. With a width of 100, the pixel at 3, 2 is element
    // 2 * 100 + 3 = 203.
    [[nodiscard]] COLORREF at(int x, int y) const { return colours[static_cast<std::size_t>(y * rect.right + x)]; }
    // The inset leaves out that many pixels on each side, so that a frame is not counted together
    // with the text inside it.
    template <typename Test> [[nodiscard]] int countInside(int inset, Test test) const
    {
        int n = 0;
        for (int y = inset; y < rect.bottom - inset; ++y) {
            for (int x = inset; x < rect.right - inset; ++x) {
                n += test(at(x, y)) ? 1 : 0;
            }
        }
        return n;
    }
    // Darkness is the sum of the three channels. The window must have an area, since an empty list
    // has no smallest element.
    [[nodiscard]] COLORREF darkest() const
    {
        const auto sum = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); };
        return *std::min_element(colours.begin(), colours.end(),
                                 [&](COLORREF a, COLORREF b) { return sum(a) < sum(b); });
    }
    RECT rect{};
    std::vector<COLORREF> colours;
};

// Bounds instead of one exact value, because smoothed edges of the letters mix the text colour
// with the background.
bool strongBlue(COLORREF c)
{
    return GetBValue(c) >= 200 && GetRValue(c) <= 80 && GetGValue(c) <= 80;
}

bool nearBlack(COLORREF c)
{
    return GetRValue(c) <= 80 && GetGValue(c) <= 80 && GetBValue(c) <= 80;
}

TEST_F(BuiltWindow, ClockIsBlueInAThreeColourFrameAndRowLabelsAreBlack)
{
    runtime_.setControlProperty(clockLabelName, propertyText, "北京时间：2026年12月20日 04:05:06");
    ASSERT_TRUE(pumpUntil([] { return true; }));
    const ControlStyle& style = findControl(clockLabelName)->style;

    const Pixels clock(runtime_.control(clockLabelName));
    // The frame is three nested rings, each one pixel wide. Each is checked at its upper left
    // corner, its lower right corner and the middle of its top edge, so a ring drawn in the wrong
    // order or off by a pixel shows up.
    for (int ring = 0; ring < 3; ++ring) {
        const Rgb c = style.decorationColours[static_cast<std::size_t>(ring)];
        const COLORREF expected = RGB(c.r, c.g, c.b);
        SCOPED_TRACE(ring);
        EXPECT_EQ(clock.at(ring, ring), expected);
        EXPECT_EQ(clock.at(clock.rect.right - 1 - ring, clock.rect.bottom - 1 - ring), expected);
        EXPECT_EQ(clock.at(clock.rect.right / 2, ring), expected);
    }
    // An inset of 3 skips the three rings, so only the text and its background are counted.
    EXPECT_GT(clock.countInside(3, strongBlue), 20) << "blue text";
    EXPECT_EQ(clock.countInside(3, nearBlack), 0);

    runtime_.setControlProperty("标签68", propertyText, "9999");
    for (const std::string_view name : {"标签69", "标签68"}) {
        SCOPED_TRACE(std::string(name));
        const Pixels label(runtime_.control(name));
        // Thin digits are drawn antialiased: their darkest pixel is a dark grey.
        const COLORREF dark = label.darkest();
        // The darkest pixel must be dark and nearly colourless. A grey of 96, 96, 96 has a maximum
        // of 96 and a spread of 0 and passes. A pure blue of 0, 0, 128 keeps within the first
        // bound but has a spread of 128 and fails the second.
        EXPECT_LE(std::max({GetRValue(dark), GetGValue(dark), GetBValue(dark)}), 128) << std::hex << dark;
        EXPECT_LE(std::max({GetRValue(dark), GetGValue(dark), GetBValue(dark)}) -
                      std::min({GetRValue(dark), GetGValue(dark), GetBValue(dark)}),
                  48)
            << "black text is grey where it thins out, never coloured " << std::hex << dark;
        EXPECT_EQ(label.countInside(0, strongBlue), 0);
        EXPECT_EQ(label.at(0, 0), GetSysColor(COLOR_BTNFACE)) << "the window's own background";
    }
}

TEST_F(BuiltWindow, ClosingTheWindowEndsTheLoop)
{
    // A guard: should the loop not end, a quit message ends it and the test fails.
    const DWORD thread = GetCurrentThreadId();
    // Atomic because the test thread sets it while the guard thread reads it.
    std::atomic<bool> ended{false};
    std::thread guard([&] {
        // Up to 200 rounds of 50 ms, about ten seconds. Checking in short steps lets the guard
        // stop soon after the loop has ended.
        for (int i = 0; i < 200 && !ended; ++i) {
            Sleep(50);
        }
        if (!ended) {
            // Posted to the test's thread by its identifier, since PostQuitMessage would reach
            // only the guard's own queue.
            PostThreadMessageW(thread, WM_QUIT, 0, 0);
        }
    });
    // Posted, not sent: the close must be handled inside the loop started next. A sent message
    // would destroy the window before the loop had begun.
    PostMessageW(runtime_.window(), WM_CLOSE, 0, 0);
    runtime_.runMessageLoop();
    // Must be set before the join, which would otherwise wait until the guard's time has run out.
    ended = true;
    guard.join();
    EXPECT_EQ(runtime_.window(), nullptr);
    EXPECT_EQ(runtime_.control("按钮22"), nullptr);
    // Nothing of the window is left to set.
    runtime_.setControlProperty("标签68", propertyText, "after");
    // The timer was bound to the window that is gone, so a new interval must be ignored like the
    // text above.
    runtime_.setControlProperty(refreshTimerName, propertyText, 1000);
}

TEST(Runtime, GoingAwayWithItsWindowLeavesNoQuitMessage)
{
    {
        // The inner block makes the runtime, and its window with it, go away before the message
        // queue is examined.
        Win32Runtime runtime;
        runtime.loadWindow(windowDescription(), [](const HandlerBinding&) {});
        ASSERT_NE(runtime.window(), nullptr);
    }
    MSG message{};
    // Looks for WM_QUIT alone. One left behind would end the next message loop run on this thread
    // as soon as it started.
    EXPECT_EQ(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE), FALSE);
}

} // namespace
} // namespace tarvolin
