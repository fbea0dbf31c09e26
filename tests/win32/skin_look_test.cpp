// SPDX-License-Identifier: GPL-3.0-or-later
// The window as the Windows skin layer draws it: colours found in a capture
// of the real window, skins written by each test into its own folder, broken
// skins that must leave the plain look or just their good part, and the
// shipped skin. What both programs' windows must show is checked by the
// shared expectations; this suite adds what only Win32 shows.

#include "app/embedded_skin.h"
#include "app/skin_look.h"
#include "app/startup.h"
#include "app/win32/win32_runtime.h"
#include "app/win32/win32_skin.h"
#include "memory/win32/win32_process_platform.h"
#include "platform/win32/gdi.h"
#include "platform/win32/wide_text.h"
#include "tests/skin/expected_look.h"
#include "tests/support/bytes.h"
#include "tests/win32/win32_test_support.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {
namespace {

using wintest::grabClient;
using wintest::pumpUntil;
using wintest::TempFolder;

Rgb fromColorRef(COLORREF c)
{
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

Rgb systemColour(int index)
{
    return fromColorRef(GetSysColor(index));
}

// The trainer as tarvolin.exe runs it, in this process: the real runtime, the
// real platform and the Windows skin layer, with the skin bytes a test gives
// in place of the shipped ones.
class Trainer {
public:
    explicit Trainer(std::span<const std::byte> skinBytes = embeddedSkin(), std::string folder = {})
        : folder_(folder.empty() ? win32::toUtf8(home_.path()) : std::move(folder)), runtime_(folder_), skin_(runtime_),
          program_(runtime_, platform_, skin_, skinBytes)
    {
        runtime_.loadWindow(windowDescription(), [this](const HandlerBinding& binding) {
            program_.dispatch(binding);
            if (binding.handler == HandlerId::onRefreshTimer) {
                ++ticks_;
            }
        });
    }

    [[nodiscard]] HWND window() const { return runtime_.window(); }
    [[nodiscard]] HWND control(std::string_view name) const { return runtime_.control(name); }
    [[nodiscard]] const std::string& folder() const { return folder_; }
    Win32Skin& skin() { return skin_; }
    Program& program() { return program_; }
    Picture shot() const { return grabClient(runtime_.window()); }
    bool waitForTicks(int n)
    {
        return pumpUntil([&] { return ticks_ >= n; });
    }

private:
    TempFolder home_;
    std::string folder_;
    Win32Runtime runtime_;
    Win32ProcessPlatform platform_;
    Win32Skin skin_; // goes before the runtime, whose window it draws
    Program program_;
    int ticks_ = 0;
};

std::wstring writeSkin(const std::wstring& path, std::string_view text)
{
    EXPECT_TRUE(wintest::writeFile(path, bytesOf(text)));
    return path;
}

// The window's plain look: a skin that cannot be read changes nothing.
Picture plainShot()
{
    const Trainer plain(bytesOf(""));
    return plain.shot();
}

TEST(SkinLook, TestSkinColoursEveryPartOfTheWindow)
{
    const Trainer trainer(bytesOf(testSkin));
    ASSERT_NE(trainer.window(), nullptr);
    const Picture image = trainer.shot();
    ASSERT_EQ(image.width, windowDescription().front().width);
    expectTestSkinLook(image);

    // No label fills itself with the platform's colour.
    for (const std::string_view label : skinnedLabels) {
        SCOPED_TRACE(std::string(label));
        EXPECT_EQ(pixelsLike(image, placeOf(label), systemColour(COLOR_BTNFACE), 0), 0);
    }
    const Box button = placeOf(firstButton);
    EXPECT_TRUE(closeTo(image.at(button.bottomRight()), testButton.border)) << "square corner";
    const Box edit = placeOf(firstEdit);
    EXPECT_EQ(pixelsLike(image, edit.inset(1), testEditBox.background, 0), edit.inset(1).area())
        << "an empty box is its background inside its frame";
    EXPECT_TRUE(closeTo(image.at(edit.bottomRight()), testEditBox.border)) << "edit border";
    // The clock keeps its frame.
    const Box clock = placeOf(clockLabelName);
    const ControlStyle& style = findControl(clockLabelName)->style;
    EXPECT_TRUE(closeTo(image.at(clock.topLeft()), style.decorationColours[0], 0)) << "the clock's frame";
}

TEST(SkinLook, LabelTextsChangeOverTheBackgroundWithoutLeavingTheOldOnesBehind)
{
    const std::string skin = "TARVOLIN-SKIN 1\nwindow.background = vertical #000080 #800000\nlabel.text = #F0E000\n";
    Trainer trainer(bytesOf(skin));
    ASSERT_TRUE(trainer.waitForTicks(1));
    const HWND readout = trainer.control(firstReadout);
    SetWindowTextW(readout, L"-88888888");
    const Picture wide = trainer.shot();
    const Box place = placeOf(firstReadout);
    // Thin digits are drawn smoothed: their pixels come near the colour.
    EXPECT_GT(pixelsLike(wide, place, testLabel, 80), 20);
    SetWindowTextW(readout, L"");
    const Picture empty = trainer.shot();
    EXPECT_EQ(pixelsLike(empty, place, testLabel, 160), 0) << "the old text stayed";
    // What shows is the window's gradient, row by row.
    for (int y = place.top; y < place.bottom; ++y) {
        const Rgb expected = between({0, 0, 0x80}, {0x80, 0, 0}, static_cast<double>(y) / (empty.height - 1));
        ASSERT_TRUE(closeTo(empty.at(place.left + 10, y), expected, 2)) << "row " << y;
    }
}

TEST(SkinLook, TypedTextTakesTheEditTextColour)
{
    const Trainer trainer(bytesOf(testSkin));
    const HWND edit = trainer.control(firstEdit);
    for (const wchar_t c : std::wstring(L"88888")) {
        SendMessageW(edit, WM_CHAR, c, 0);
    }
    ASSERT_EQ(wintest::windowText(edit), "88888");
    const Picture image = trainer.shot();
    const Box place = placeOf(firstEdit);
    // Thin digits are drawn smoothed: their pixels come near the colour.
    EXPECT_GT(pixelsLike(image, place, testEditBox.text, 80), 15);
    // The text sits in the middle of the box, not at its top.
    int top = place.bottom;
    int bottom = place.top;
    for (int y = place.top; y < place.bottom; ++y) {
        if (pixelsLike(image, {place.left + 1, y, place.right - 1, y + 1}, testEditBox.text, 60) > 0) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_LE(top, bottom);
    EXPECT_LE(std::abs((top - place.top) - (place.bottom - 1 - bottom)), 3) << top << ".." << bottom;
}

TEST(SkinLook, TheBoxBeingTypedIntoStandsOutByItsRim)
{
    const Trainer trainer(bytesOf(testSkin));
    const Spot edge = placeOf(firstEdit).leftEdge();
    const Spot otherEdge = placeOf(otherEdit).leftEdge();
    SetFocus(trainer.control(firstEdit));
    const Picture focused = trainer.shot();
    EXPECT_TRUE(closeTo(focused.at(edge), focusRim(testEditBox.border), 0));
    EXPECT_TRUE(closeTo(focused.at(otherEdge), testEditBox.border, 0)) << "the other boxes keep the skin's border";
    SetFocus(trainer.control(otherEdit));
    const Picture moved = trainer.shot();
    EXPECT_TRUE(closeTo(moved.at(edge), testEditBox.border, 0));
    EXPECT_TRUE(closeTo(moved.at(otherEdge), focusRim(testEditBox.border), 0));
}

// Puts the mouse on a point of the window's client area and lets the window
// see it move there.
void moveMouse(HWND window, Spot spot)
{
    POINT client{spot.x, spot.y};
    ClientToScreen(window, &client);
    SetCursorPos(client.x, client.y);
}

TEST(SkinLook, ButtonTakesTheHoverFaceUnderTheMouseAndThePressedFaceHeldDown)
{
    Trainer trainer(bytesOf(testSkin));
    const HWND window = trainer.window();
    SetForegroundWindow(window);
    const Box place = placeOf(firstButton);
    const auto faceShows = [&](Rgb colour) { return closeTo(trainer.shot().at(place.faceTop()), colour); };

    moveMouse(window, betweenRows);
    static_cast<void>(pumpUntil([] { return false; }, std::chrono::milliseconds(200)));
    moveMouse(window, place.centre());
    EXPECT_TRUE(pumpUntil([&] { return faceShows(testButton.hover); })) << "no hover face";
    EXPECT_TRUE(closeTo(trainer.shot().at(placeOf(otherButton).faceTop()), testButton.face))
        << "the other buttons stay at rest";

    const HWND button = trainer.control(firstButton);
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    EXPECT_TRUE(faceShows(testButton.pressed)) << "pressed face";
    SendMessageW(button, BM_SETSTATE, FALSE, 0);

    moveMouse(window, betweenRows);
    EXPECT_TRUE(pumpUntil([&] { return faceShows(testButton.face); })) << "face not back at rest";
}

TEST(SkinLook, OwnerDrawnButtonsStillClickAndShowFocus)
{
    Trainer trainer(bytesOf(testSkin));
    const HWND button = trainer.control(firstButton);
    EXPECT_EQ(GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(trainer.program().state().flag(LockFlagId::lockHealth), 1);
    SendMessageW(trainer.control("按钮15"), BM_CLICK, 0, 0);
    EXPECT_EQ(trainer.program().state().flag(LockFlagId::killBoss9), 1);
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(trainer.program().state().flag(LockFlagId::lockHealth), 0);

    // The button with the focus has a brighter rim inside its border.
    const Box place = placeOf(firstButton);
    SetFocus(button);
    SendMessageW(button, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    const Picture focused = trainer.shot();
    SetFocus(trainer.control(otherButton));
    const Picture unfocused = trainer.shot();
    const Spot rim{place.faceTop().x, place.top + 1};
    EXPECT_TRUE(closeTo(unfocused.at(rim), testButton.face));
    EXPECT_FALSE(closeTo(focused.at(rim), testButton.face, 20)) << "no focus shown";
    EXPECT_TRUE(closeTo(focused.at(place.faceTop()), testButton.face));
}

TEST(SkinLook, PartsASkinLeavesOutKeepTheirPlainLook)
{
    const std::string skin = "TARVOLIN-SKIN 1\nbutton.text = #FF0000\nedit.background = #300030\n";
    const Trainer trainer(bytesOf(skin));
    const Picture image = trainer.shot();
    const Rgb face = systemColour(COLOR_BTNFACE);
    EXPECT_TRUE(closeTo(image.at(betweenRows), face, 0));

    // The platform's button with a red caption.
    const Box button = placeOf(firstButton);
    EXPECT_GT(pixelsLike(image, button, {0xFF, 0x00, 0x00}, 40), 3) << "no caption in the text colour";
    EXPECT_TRUE(closeTo(mostOf(image, button.inset(2)), face, 0));
    // The platform's sunken frame around a box of the skin's colour.
    const Box edit = placeOf(firstEdit);
    EXPECT_NE(GetWindowLongPtrW(trainer.control(firstEdit), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    EXPECT_TRUE(closeTo(mostOf(image, edit.inset(2)), testEditBox.background, 0));
    EXPECT_FALSE(closeTo(image.at(edit.topLeft()), testEditBox.background, 20));
    // Labels keep their black text over the plain window.
    EXPECT_EQ(pixelsLike(image, placeOf(firstCaption), testLabel, 60), 0);
}

TEST(SkinLook, GradientsRunAcrossTheWholeAreaTheyFill)
{
    const Trainer trainer(bytesOf(gradientSkin));
    const Picture image = trainer.shot();
    expectGradientLook(image, 3);
    // Round at the far corner too.
    const Box button = placeOf(firstButton);
    EXPECT_TRUE(closeTo(image.at(button.bottomRight()), image.at(button.right + 1, button.bottom - 1), 3));
    // The platform's shadow colour outlines a skinned button without a border colour.
    EXPECT_TRUE(closeTo(image.at(button.leftEdge()), systemColour(COLOR_BTNSHADOW), 3));
}

TEST(SkinLook, AppliesTheFileAtTheGivenPathNotTheSkinTheProgramCarries)
{
    Trainer trainer;
    const TempFolder elsewhere;
    const std::wstring other = writeSkin(elsewhere.path() + L"other.skn", testSkin);
    trainer.skin().applySkinFile(win32::toUtf8(other));
    const Picture image = trainer.shot();
    EXPECT_TRUE(closeTo(image.at(0, 0), testBackground));
    EXPECT_TRUE(closeTo(image.at(placeOf(firstButton).faceTop()), testButton.face));
    EXPECT_GT(pixelsLike(image, placeOf(firstCaption), testLabel), 3);
    // The file the program wrote was neither read in its place nor rewritten.
    EXPECT_EQ(wintest::fileBytes(win32::toWide(trainer.folder()) + L"1.skn"), copyOf(embeddedSkin()));
}

TEST(SkinLook, WhatCannotBeReadAtThePathLeavesTheLook)
{
    Trainer trainer(bytesOf(testSkin));
    const Picture before = trainer.shot();
    const TempFolder elsewhere;
    // Held open by someone who shares it with nobody.
    const std::wstring held =
        writeSkin(elsewhere.path() + L"held.skn", "TARVOLIN-SKIN 1\nwindow.background = #FF0000\n");
    const win32::UniqueHandle holder(
        CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    for (const std::wstring& path : {held, elsewhere.path(), elsewhere.path() + L"absent.skn", std::wstring()}) {
        SCOPED_TRACE(win32::toUtf8(path));
        trainer.skin().applySkinFile(win32::toUtf8(path));
        EXPECT_EQ(trainer.shot(), before);
    }
}

TEST(SkinLook, TheProgramShowsWhateverSkinItCarries)
{
    // The creation handler writes these bytes as 1.skn and the layer reads them back from there.
    const Trainer trainer(bytesOf(testSkin));
    EXPECT_EQ(wintest::fileBytes(win32::toWide(trainer.folder()) + L"1.skn"), copyOf(bytesOf(testSkin)));
    EXPECT_TRUE(closeTo(trainer.shot().at(betweenRows), testBackground));
}

TEST(SkinLook, ASecondSkinReplacesTheFirstAndWhatItLacksTurnsPlain)
{
    const TempFolder elsewhere;
    Picture twice;
    {
        Trainer trainer(bytesOf(testSkin));
        // Hovered and focused under the first skin: nothing of that may stay.
        SendMessageW(trainer.control(firstButton), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        SetFocus(trainer.control(firstEdit));
        trainer.skin().applySkinFile(win32::toUtf8(writeSkin(elsewhere.path() + L"labels.skn", labelsOnlySkin)));
        SetFocus(nullptr);
        twice = trainer.shot();
        EXPECT_EQ(GetWindowLongPtrW(trainer.control(firstButton), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
        EXPECT_NE(GetWindowLongPtrW(trainer.control(firstEdit), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    }
    Picture once;
    {
        const Trainer trainer(bytesOf(labelsOnlySkin));
        SetFocus(nullptr);
        once = trainer.shot();
    }
    EXPECT_EQ(twice, once);
    EXPECT_NE(once, plainShot()) << "the label colour shows";
}

TEST(SkinLook, ARemovedSkinLayerLeavesTheWindowPlain)
{
    const Picture plain = plainShot();
    const TempFolder home;
    Win32Runtime runtime(win32::toUtf8(home.path()));
    Win32ProcessPlatform platform;
    std::optional<Win32Skin> skin(std::in_place, runtime);
    Program program(runtime, platform, *skin, bytesOf(testSkin));
    // Only the creation event is wanted: the skin is gone before any tick.
    runtime.loadWindow(windowDescription(), [&](const HandlerBinding& b) {
        if (b.handler == HandlerId::onMainWindowCreated) {
            program.dispatch(b);
        }
    });
    ASSERT_NE(grabClient(runtime.window()), plain);
    skin.reset();
    EXPECT_EQ(grabClient(runtime.window()), plain);
}

class SkinFont : public testing::TestWithParam<FontCase> {};

LOGFONTW fontOf(HWND control)
{
    LOGFONTW record{};
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    GetObjectW(font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT), sizeof record, &record);
    return record;
}

// The room a text takes in a control with the control's font.
SIZE textSize(HWND control, const std::wstring& text, bool lines)
{
    RECT client{};
    GetClientRect(control, &client);
    const win32::WindowDc dc(control);
    const win32::SelectedObject selected(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT needed = client;
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (lines ? DT_WORDBREAK | DT_CENTER : DT_SINGLELINE));
    return {needed.right - needed.left, needed.bottom - needed.top};
}

TEST_P(SkinFont, DefaultFontsGrowOrShrinkAndTextsStillFitButTheClockKeepsItsFont)
{
    const std::string skin = "TARVOLIN-SKIN 1\nfont.size = " + std::to_string(GetParam().delta) + "\n";
    Trainer trainer(bytesOf(skin));
    ASSERT_TRUE(trainer.waitForTicks(1));

    LOGFONTW plain{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof plain, &plain);
    ASSERT_LT(plain.lfHeight, 0);
    const int wanted = -plain.lfHeight + GetParam().delta;
    EXPECT_EQ(fontOf(trainer.control(firstEdit)).lfHeight, -wanted);
    // "-1": short enough to be drawn at the skin's size.
    EXPECT_EQ(fontOf(trainer.control(firstReadout)).lfHeight, -wanted);
    const LOGFONTW clock = fontOf(trainer.control(clockLabelName));
    EXPECT_EQ(clock.lfHeight, -14);
    EXPECT_EQ(clock.lfWeight, 700);

    for (const ControlDescriptor& d : windowDescription()) {
        if (d.kind != ControlKind::label && d.kind != ControlKind::button) {
            continue;
        }
        if (d.style.font) {
            continue;
        }
        SCOPED_TRACE(std::string(d.name));
        const HWND control = trainer.control(d.name);
        const std::wstring text = win32::toWide(wintest::windowText(control));
        const bool lines = d.style.placement == TextPlacement::centred && d.kind == ControlKind::label;
        const SIZE size = textSize(control, text, lines);
        const int room = d.kind == ControlKind::button ? d.width - 4 : d.width;
        EXPECT_LE(size.cx, room);
        EXPECT_LE(size.cy, d.height);
        EXPECT_GE(fontOf(control).lfHeight, -wanted) << "never larger than the skin asks";
        if (GetParam().delta < 0) {
            EXPECT_EQ(fontOf(control).lfHeight, -wanted) << "a smaller font always fits";
        }
    }
    // The note is still drawn, in any size.
    const Picture image = trainer.shot();
    const Box note = placeOf(noteLabelName);
    EXPECT_GT(note.area() - pixelsLike(image, note, systemColour(COLOR_BTNFACE), 30), 100);
}

INSTANTIATE_TEST_SUITE_P(Delta, SkinFont, testing::ValuesIn(fontCases()), caseName);

BOOL CALLBACK countVisibleWindow(HWND window, LPARAM counter)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) != FALSE) {
        ++*reinterpret_cast<int*>(counter);
    }
    return TRUE;
}

// The visible top-level windows of this process.
int visibleWindows()
{
    int count = 0;
    EnumWindows(&countVisibleWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The broken skins both programs meet, and one held open by another program
// that shares it with nobody, which only Windows has.
std::vector<BrokenSkin> windowsBrokenSkins()
{
    std::vector<BrokenSkin> cases = brokenSkins();
    const auto afterEmpty = std::find_if(cases.begin(), cases.end(),
                                         [](const BrokenSkin& c) { return std::string_view(c.name) == "EmptyFile"; });
    cases.insert(afterEmpty + 1, BrokenSkin{"HeldOpenByAnother", std::string(testSkin), "", true});
    return cases;
}

class BrokenSkinLook : public testing::TestWithParam<BrokenSkin> {};

TEST_P(BrokenSkinLook, LeavesThePlainLookOrJustItsGoodPartAndTheProgramRunsOn)
{
    const BrokenSkin& broken = GetParam();
    const TempFolder home;
    std::wstring folder = home.path();
    std::optional<win32::UniqueHandle> holder;
    if (!broken.bytes) {
        // A file where the folder should be: no 1.skn can be written there.
        const std::wstring inTheWay = home.path() + L"in-the-way";
        ASSERT_TRUE(wintest::writeFile(inTheWay, bytesOf("not a folder")));
        folder = inTheWay + L"\\";
    }
    if (broken.held) {
        const std::wstring skinFile = home.path() + L"1.skn";
        ASSERT_TRUE(wintest::writeFile(skinFile, bytesOf(testSkin)));
        holder.emplace(
            CreateFileW(skinFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(*holder);
    }
    const std::string bytes = broken.bytes.value_or(std::string());
    std::optional<Trainer> trainer(std::in_place, bytesOf(bytes), win32::toUtf8(folder));
    ASSERT_NE(trainer->window(), nullptr);
    const Picture image = trainer->shot();
    ASSERT_TRUE(trainer->waitForTicks(1));
    EXPECT_EQ(wintest::windowText(trainer->control(clockLabelName)).rfind("北京时间：", 0), 0u);
    EXPECT_EQ(wintest::windowText(trainer->control("按钮24")), "秒boss1");
    EXPECT_EQ(visibleWindows(), 1) << "nothing told the user";
    trainer.reset();

    const Trainer clean(bytesOf(broken.looksLike));
    EXPECT_EQ(image, clean.shot());
    if (!broken.looksLike.empty()) {
        EXPECT_NE(image, plainShot()) << "the good part shows";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenSkinLook, testing::ValuesIn(windowsBrokenSkins()), caseName);

TEST(ShippedSkin, TheProgramShowsMidnightVioletAndTheClockStaysBlue)
{
    Trainer trainer;
    ASSERT_TRUE(trainer.waitForTicks(1));
    expectShippedLook(trainer.shot(), 3);
}

} // namespace
} // namespace tarvolin::test
