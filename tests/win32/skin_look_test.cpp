// The window as the Windows skin layer draws it: colours found in a capture
// of the real window, skins written by each test into its own folder, broken
// skins that must leave the plain look or just their good part, and the
// shipped skin.

#include "app/embedded_skin.h"
#include "app/skin_file.h"
#include "app/skin_look.h"
#include "app/startup.h"
#include "app/win32/win32_runtime.h"
#include "app/win32/win32_skin.h"
#include "memory/win32/win32_process_platform.h"
#include "platform/win32/gdi.h"
#include "platform/win32/wide_text.h"
#include "tests/win32/win32_test_support.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {
namespace {

using wintest::grabClient;
using wintest::Image;
using wintest::pumpUntil;
using wintest::TempFolder;

// Every part in a colour of its own, far from any platform colour.
constexpr std::string_view testSkin = "TARVOLIN-SKIN 1\n"
                                      "window.background = #102030\n"
                                      "label.text = #F0E000\n"
                                      "button.face = #00A000\n"
                                      "button.hover = #00C0C0\n"
                                      "button.pressed = #A00000\n"
                                      "button.border = #FF00FF\n"
                                      "button.text = #FFFFFF\n"
                                      "button.radius = 0\n"
                                      "edit.background = #300030\n"
                                      "edit.text = #00FFFF\n"
                                      "edit.border = #FF8000\n";

constexpr Rgb testBackground{0x10, 0x20, 0x30};
constexpr Rgb testLabel{0xF0, 0xE0, 0x00};
constexpr Rgb testFace{0x00, 0xA0, 0x00};
constexpr Rgb testHover{0x00, 0xC0, 0xC0};
constexpr Rgb testPressed{0xA0, 0x00, 0x00};
constexpr Rgb testBorder{0xFF, 0x00, 0xFF};
constexpr Rgb white{0xFF, 0xFF, 0xFF};
constexpr Rgb testEdit{0x30, 0x00, 0x30};
constexpr Rgb testEditText{0x00, 0xFF, 0xFF};
constexpr Rgb testEditBorder{0xFF, 0x80, 0x00};
constexpr Rgb blue{0, 0, 255};

constexpr std::string_view firstButton = "按钮22";
constexpr std::string_view firstEdit = "编辑框22";
constexpr std::string_view firstCaption = "标签69";
constexpr std::string_view firstReadout = "标签68";

// The left margin halfway between the first two rows: no control there.
constexpr POINT betweenRows{4, 44};

std::span<const std::byte> bytesOf(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// Where a control stands in the client area, as the description puts it.
RECT placeOf(std::string_view name)
{
    const ControlDescriptor* d = findControl(name);
    if (d == nullptr) {
        return {};
    }
    return {d->left, d->top, d->left + d->width, d->top + d->height};
}

RECT inset(RECT r, int by)
{
    InflateRect(&r, -by, -by);
    return r;
}

int distance(Rgb a, Rgb b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::string hex(Rgb c)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "#";
    for (const std::uint8_t v : {c.r, c.g, c.b}) {
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

testing::AssertionResult closeTo(Rgb actual, Rgb expected, int tolerance = 2)
{
    if (distance(actual, expected) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << hex(actual) << " where " << hex(expected) << " was expected";
}

Rgb between(Rgb from, Rgb to, double t)
{
    const auto mix = [t](int a, int b) { return static_cast<std::uint8_t>(a + (b - a) * t + 0.5); };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

Rgb fromColorRef(COLORREF c)
{
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// How many pixels of `area` lie within `tolerance` of `colour`.
int pixelsLike(const Image& image, const RECT& area, Rgb colour, int tolerance = 12)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            count += distance(image.at(x, y), colour) <= tolerance ? 1 : 0;
        }
    }
    return count;
}

// The colour most of `area` has.
Rgb mostOf(const Image& image, const RECT& area)
{
    std::map<std::uint32_t, int> counts;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const Rgb c = image.at(x, y);
            ++counts[(static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b];
        }
    }
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (best == counts.end()) {
        return {};
    }
    return {static_cast<std::uint8_t>(best->first >> 16), static_cast<std::uint8_t>(best->first >> 8),
            static_cast<std::uint8_t>(best->first)};
}

int lightness(Rgb c)
{
    return (std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b})) / 2;
}

// The clock's wash inside its frame, above its text.
testing::AssertionResult paleRow(const Image& image, const RECT& clock)
{
    const int y = clock.top + 5;
    for (int x = clock.left + 10; x < clock.right - 10; ++x) {
        if (lightness(image.at(x, y)) < 220) {
            return testing::AssertionFailure() << hex(image.at(x, y)) << " at " << x;
        }
    }
    return testing::AssertionSuccess();
}

// Points on a button's face above its caption, and below it.
POINT faceTop(const RECT& button)
{
    return {(button.left + button.right) / 2, button.top + 2};
}
POINT faceBottom(const RECT& button)
{
    return {(button.left + button.right) / 2, button.bottom - 3};
}

Rgb at(const Image& image, POINT p)
{
    return image.at(p.x, p.y);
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
    Image shot() const { return grabClient(runtime_.window()); }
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
Image plainShot()
{
    const Trainer plain(bytesOf(""));
    return plain.shot();
}

TEST(SkinLook, TestSkinColoursEveryPartOfTheWindow)
{
    const Trainer trainer(bytesOf(testSkin));
    ASSERT_NE(trainer.window(), nullptr);
    const Image image = trainer.shot();
    ASSERT_EQ(image.width, windowDescription().front().width);

    EXPECT_TRUE(closeTo(at(image, betweenRows), testBackground));
    EXPECT_TRUE(closeTo(image.at(0, 0), testBackground));
    EXPECT_TRUE(closeTo(image.at(image.width - 1, image.height - 1), testBackground));
    // Labels fill nothing of their own: an empty readout is all background.
    const RECT readout = placeOf(firstReadout);
    EXPECT_EQ(pixelsLike(image, readout, testBackground, 0),
              (readout.right - readout.left) * (readout.bottom - readout.top));

    for (const std::string_view label : {firstCaption, std::string_view("标签46"), noteLabelName}) {
        SCOPED_TRACE(std::string(label));
        EXPECT_GT(pixelsLike(image, placeOf(label), testLabel), 3) << "no text in the label colour";
        EXPECT_EQ(pixelsLike(image, placeOf(label), fromColorRef(GetSysColor(COLOR_BTNFACE)), 0), 0);
    }

    const RECT button = placeOf(firstButton);
    EXPECT_TRUE(closeTo(at(image, faceTop(button)), testFace));
    EXPECT_TRUE(closeTo(mostOf(image, inset(button, 1)), testFace));
    EXPECT_TRUE(closeTo(image.at(button.left, (button.top + button.bottom) / 2), testBorder)) << "border";
    EXPECT_TRUE(closeTo(image.at(button.left, button.top), testBorder)) << "square corner";
    EXPECT_TRUE(closeTo(image.at(button.right - 1, button.bottom - 1), testBorder)) << "square corner";
    EXPECT_GT(pixelsLike(image, button, white), 3) << "no caption in the text colour";

    const RECT edit = placeOf(firstEdit);
    EXPECT_TRUE(closeTo(mostOf(image, inset(edit, 1)), testEdit));
    EXPECT_EQ(pixelsLike(image, inset(edit, 1), testEdit, 0),
              (edit.right - edit.left - 2) * (edit.bottom - edit.top - 2))
        << "an empty box is its background inside its frame";
    EXPECT_TRUE(closeTo(image.at(edit.left, (edit.top + edit.bottom) / 2), testEditBorder)) << "edit border";
    EXPECT_TRUE(closeTo(image.at(edit.right - 1, edit.bottom - 1), testEditBorder)) << "edit border";

    // The clock keeps its blue text and frame, over a pale wash.
    const RECT clock = placeOf(clockLabelName);
    const ControlStyle& style = findControl(clockLabelName)->style;
    EXPECT_TRUE(closeTo(image.at(clock.left, clock.top), style.decorationColours[0], 0)) << "the clock's frame";
    EXPECT_TRUE(paleRow(image, clock));
}

TEST(SkinLook, LabelTextsChangeOverTheBackgroundWithoutLeavingTheOldOnesBehind)
{
    const std::string skin = "TARVOLIN-SKIN 1\nwindow.background = vertical #000080 #800000\nlabel.text = #F0E000\n";
    Trainer trainer(bytesOf(skin));
    ASSERT_TRUE(trainer.waitForTicks(1));
    const HWND readout = trainer.control(firstReadout);
    SetWindowTextW(readout, L"-88888888");
    const Image wide = trainer.shot();
    const RECT place = placeOf(firstReadout);
    // Thin digits are drawn smoothed: their pixels come near the colour.
    EXPECT_GT(pixelsLike(wide, place, testLabel, 80), 20);
    SetWindowTextW(readout, L"");
    const Image empty = trainer.shot();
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
    const Image image = trainer.shot();
    // Thin digits are drawn smoothed: their pixels come near the colour.
    EXPECT_GT(pixelsLike(image, placeOf(firstEdit), testEditText, 80), 15);
    // The text sits in the middle of the box, not at its top.
    const RECT edge = placeOf(firstEdit);
    int top = edge.bottom;
    int bottom = edge.top;
    for (int y = edge.top; y < edge.bottom; ++y) {
        if (pixelsLike(image, {edge.left + 1, y, edge.right - 1, y + 1}, testEditText, 60) > 0) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_LE(top, bottom);
    EXPECT_LE(std::abs((top - edge.top) - (edge.bottom - 1 - bottom)), 3) << top << ".." << bottom;
}

TEST(SkinLook, TheBoxBeingTypedIntoStandsOutByItsRim)
{
    const Trainer trainer(bytesOf(testSkin));
    const RECT edit = placeOf(firstEdit);
    const RECT other = placeOf("编辑框26");
    SetFocus(trainer.control(firstEdit));
    const Image focused = trainer.shot();
    EXPECT_TRUE(closeTo(focused.at(edit.left, (edit.top + edit.bottom) / 2), focusRim(testEditBorder), 0));
    EXPECT_TRUE(closeTo(focused.at(other.left, (other.top + other.bottom) / 2), testEditBorder, 0))
        << "the other boxes keep the skin's border";
    SetFocus(trainer.control("编辑框26"));
    const Image moved = trainer.shot();
    EXPECT_TRUE(closeTo(moved.at(edit.left, (edit.top + edit.bottom) / 2), testEditBorder, 0));
    EXPECT_TRUE(closeTo(moved.at(other.left, (other.top + other.bottom) / 2), focusRim(testEditBorder), 0));
}

// Puts the mouse on a point of the window's client area and lets the window
// see it move there.
void moveMouse(HWND window, POINT client)
{
    ClientToScreen(window, &client);
    SetCursorPos(client.x, client.y);
}

TEST(SkinLook, ButtonTakesTheHoverFaceUnderTheMouseAndThePressedFaceHeldDown)
{
    Trainer trainer(bytesOf(testSkin));
    const HWND window = trainer.window();
    SetForegroundWindow(window);
    const RECT place = placeOf(firstButton);
    const POINT centre{(place.left + place.right) / 2, (place.top + place.bottom) / 2};

    moveMouse(window, betweenRows);
    static_cast<void>(pumpUntil([] { return false; }, std::chrono::milliseconds(200)));
    moveMouse(window, centre);
    EXPECT_TRUE(pumpUntil([&] { return closeTo(at(trainer.shot(), faceTop(place)), testHover); })) << "no hover face";
    EXPECT_TRUE(closeTo(at(trainer.shot(), faceTop(placeOf("按钮26"))), testFace)) << "the other buttons stay at rest";

    const HWND button = trainer.control(firstButton);
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    EXPECT_TRUE(closeTo(at(trainer.shot(), faceTop(place)), testPressed)) << "pressed face";
    SendMessageW(button, BM_SETSTATE, FALSE, 0);

    moveMouse(window, betweenRows);
    EXPECT_TRUE(pumpUntil([&] { return closeTo(at(trainer.shot(), faceTop(place)), testFace); }))
        << "face not back at rest";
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
    const RECT place = placeOf(firstButton);
    SetFocus(button);
    SendMessageW(button, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    const Image focused = trainer.shot();
    SetFocus(trainer.control("按钮26"));
    const Image unfocused = trainer.shot();
    const POINT rim{(place.left + place.right) / 2, place.top + 1};
    EXPECT_TRUE(closeTo(at(unfocused, rim), testFace));
    EXPECT_FALSE(closeTo(at(focused, rim), testFace, 20)) << "no focus shown";
    EXPECT_TRUE(closeTo(at(focused, faceTop(place)), testFace));
}

TEST(SkinLook, PartsASkinLeavesOutKeepTheirPlainLook)
{
    const std::string skin = "TARVOLIN-SKIN 1\nbutton.text = #FF0000\nedit.background = #300030\n";
    const Trainer trainer(bytesOf(skin));
    const Image image = trainer.shot();
    const Rgb face = fromColorRef(GetSysColor(COLOR_BTNFACE));
    EXPECT_TRUE(closeTo(at(image, betweenRows), face, 0));

    // The platform's button with a red caption.
    const RECT button = placeOf(firstButton);
    EXPECT_GT(pixelsLike(image, button, {0xFF, 0x00, 0x00}, 40), 3) << "no caption in the text colour";
    EXPECT_TRUE(closeTo(mostOf(image, inset(button, 2)), face, 0));
    // The platform's sunken frame around a box of the skin's colour.
    const RECT edit = placeOf(firstEdit);
    EXPECT_NE(GetWindowLongPtrW(trainer.control(firstEdit), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    EXPECT_TRUE(closeTo(mostOf(image, inset(edit, 2)), testEdit, 0));
    EXPECT_FALSE(closeTo(image.at(edit.left, edit.top), testEdit, 20));
    // Labels keep their black text over the plain window.
    EXPECT_EQ(pixelsLike(image, placeOf(firstCaption), testLabel, 60), 0);
}

TEST(SkinLook, GradientsRunAcrossTheWholeAreaTheyFill)
{
    const std::string skin = "TARVOLIN-SKIN 1\n"
                             "window.background = horizontal #000080 #800000\n"
                             "button.face = vertical #00FF00 #0000FF\n"
                             "button.radius = 6\n";
    const Trainer trainer(bytesOf(skin));
    const Image image = trainer.shot();
    const int right = image.width - 1;
    for (const int y : {0, 44, image.height - 1}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(closeTo(image.at(0, y), {0x00, 0x00, 0x80}));
        EXPECT_TRUE(closeTo(image.at(right, y), {0x80, 0x00, 0x00}));
        EXPECT_TRUE(closeTo(image.at(right / 2, y), between({0, 0, 0x80}, {0x80, 0, 0}, 0.5), 3));
    }
    const RECT button = placeOf(firstButton);
    const auto along = [&](POINT p) {
        return static_cast<double>(p.y - button.top) / (button.bottom - button.top - 1);
    };
    EXPECT_TRUE(closeTo(at(image, faceTop(button)), between({0, 255, 0}, {0, 0, 255}, along(faceTop(button))), 3));
    EXPECT_TRUE(
        closeTo(at(image, faceBottom(button)), between({0, 255, 0}, {0, 0, 255}, along(faceBottom(button))), 3));
    // Round corners: the window shows at the very corner of the button.
    const Rgb ground = image.at(button.left - 2, button.top);
    EXPECT_TRUE(closeTo(image.at(button.left, button.top), ground, 3));
    EXPECT_TRUE(
        closeTo(image.at(button.right - 1, button.bottom - 1), image.at(button.right + 1, button.bottom - 1), 3));
    // The platform's shadow colour outlines a skinned button without a border colour.
    EXPECT_TRUE(closeTo(image.at(button.left, (button.top + button.bottom) / 2),
                        fromColorRef(GetSysColor(COLOR_BTNSHADOW)), 3));
}

TEST(SkinLook, AppliesTheFileAtTheGivenPathNotTheSkinTheProgramCarries)
{
    Trainer trainer;
    const TempFolder elsewhere;
    const std::wstring other = writeSkin(elsewhere.path() + L"other.skn", testSkin);
    trainer.skin().applySkinFile(win32::toUtf8(other));
    const Image image = trainer.shot();
    EXPECT_TRUE(closeTo(image.at(0, 0), testBackground));
    EXPECT_TRUE(closeTo(at(image, faceTop(placeOf(firstButton))), testFace));
    EXPECT_GT(pixelsLike(image, placeOf(firstCaption), testLabel), 3);
    // The file the program wrote was neither read in its place nor rewritten.
    const auto carried = embeddedSkin();
    EXPECT_EQ(wintest::fileBytes(win32::toWide(trainer.folder()) + L"1.skn"),
              std::vector<std::byte>(carried.begin(), carried.end()));
}

TEST(SkinLook, WhatCannotBeReadAtThePathLeavesTheLook)
{
    Trainer trainer(bytesOf(testSkin));
    const Image before = trainer.shot();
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
    EXPECT_EQ(wintest::fileBytes(win32::toWide(trainer.folder()) + L"1.skn"),
              std::vector<std::byte>(bytesOf(testSkin).begin(), bytesOf(testSkin).end()));
    EXPECT_TRUE(closeTo(at(trainer.shot(), betweenRows), testBackground));
}

TEST(SkinLook, ASecondSkinReplacesTheFirstAndWhatItLacksTurnsPlain)
{
    const std::string labelsOnly = "TARVOLIN-SKIN 1\nlabel.text = #F0E000\n";
    const TempFolder elsewhere;
    Image twice;
    {
        Trainer trainer(bytesOf(testSkin));
        // Hovered and focused under the first skin: nothing of that may stay.
        SendMessageW(trainer.control(firstButton), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        SetFocus(trainer.control(firstEdit));
        trainer.skin().applySkinFile(win32::toUtf8(writeSkin(elsewhere.path() + L"labels.skn", labelsOnly)));
        SetFocus(nullptr);
        twice = trainer.shot();
        EXPECT_EQ(GetWindowLongPtrW(trainer.control(firstButton), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
        EXPECT_NE(GetWindowLongPtrW(trainer.control(firstEdit), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    }
    Image once;
    {
        const Trainer trainer(bytesOf(labelsOnly));
        SetFocus(nullptr);
        once = trainer.shot();
    }
    EXPECT_TRUE(twice == once);
    EXPECT_FALSE(once == plainShot()) << "the label colour shows";
}

TEST(SkinLook, ARemovedSkinLayerLeavesTheWindowPlain)
{
    const Image plain = plainShot();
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
    ASSERT_FALSE(grabClient(runtime.window()) == plain);
    skin.reset();
    EXPECT_TRUE(grabClient(runtime.window()) == plain);
}

struct FontCase {
    const char* name;
    int delta;
};

void PrintTo(const FontCase& c, std::ostream* out)
{
    *out << c.name;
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
    const Image image = trainer.shot();
    const RECT note = placeOf(noteLabelName);
    const int area = (note.right - note.left) * (note.bottom - note.top);
    EXPECT_GT(area - pixelsLike(image, note, fromColorRef(GetSysColor(COLOR_BTNFACE)), 30), 100);
}

INSTANTIATE_TEST_SUITE_P(Delta, SkinFont, testing::Values(FontCase{"Larger", 4}, FontCase{"Smaller", -4}),
                         [](const testing::TestParamInfo<FontCase>& p) { return std::string(p.param.name); });

// A skin that is broken somehow, beside the clean skin it must look like.
struct BrokenSkin {
    const char* name;
    std::optional<std::string> bytes; // none: the file cannot even be written
    std::string looksLike;            // empty: the plain look
    bool held = false;                // the file is held open, shared with nobody
};

void PrintTo(const BrokenSkin& c, std::ostream* out)
{
    *out << c.name;
}

std::string oversized()
{
    std::string text(testSkin);
    text += "# " + std::string(maxSkinFileSize, 'x') + "\n";
    return text;
}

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
    const Image image = trainer->shot();
    ASSERT_TRUE(trainer->waitForTicks(1));
    EXPECT_EQ(wintest::windowText(trainer->control(clockLabelName)).rfind("北京时间：", 0), 0u);
    EXPECT_EQ(wintest::windowText(trainer->control("按钮24")), "秒boss1");
    EXPECT_EQ(visibleWindows(), 1) << "nothing told the user";
    trainer.reset();

    const Trainer clean(bytesOf(broken.looksLike));
    EXPECT_TRUE(image == clean.shot());
    if (!broken.looksLike.empty()) {
        EXPECT_FALSE(image == plainShot()) << "the good part shows";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSkinLook,
    testing::Values(BrokenSkin{"MissingFile", std::nullopt, ""}, BrokenSkin{"EmptyFile", std::string(), ""},
                    BrokenSkin{"HeldOpenByAnother", std::string(testSkin), "", true},
                    BrokenSkin{"WrongMagic", "TARVOLIN-SKINS 1\nwindow.background = #102030\n", ""},
                    BrokenSkin{"OtherVersion", "TARVOLIN-SKIN 2\nwindow.background = #102030\n", ""},
                    BrokenSkin{"CutInTheMagicLine", "TARVOLIN-SK", ""}, BrokenSkin{"Oversized", oversized(), ""},
                    BrokenSkin{"BinaryGarbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ""},
                    BrokenSkin{"CutInTheLastLine", "TARVOLIN-SKIN 1\nlabel.text = #F0E000\nbutton.face = #00A0",
                               "TARVOLIN-SKIN 1\nlabel.text = #F0E000\n"},
                    BrokenSkin{"BadValuesBesideGoodOnes",
                               "TARVOLIN-SKIN 1\n"
                               "window.background = #10203G\n"
                               "label.text = 300,0,0\n"
                               "button.face = diagonal #000000 #FFFFFF\n"
                               "button.border = #FF00FF\n"
                               "button.radius = 13\n"
                               "edit.background = #300030\n"
                               "edit.text = #0FF\n"
                               "font.size = +9\n"
                               "no equals sign here\n"
                               "window.colour = #FFFFFF\n",
                               "TARVOLIN-SKIN 1\nbutton.border = #FF00FF\nedit.background = #300030\n"}),
    [](const testing::TestParamInfo<BrokenSkin>& p) { return std::string(p.param.name); });

TEST(ShippedSkin, TheProgramShowsMidnightVioletAndTheClockStaysBlue)
{
    const std::optional<SkinDescription> skin = parseSkin(embeddedSkin());
    ASSERT_TRUE(skin.has_value());
    ASSERT_TRUE(skin->windowBackground && skin->labelText && skin->buttonFace && skin->editBackground);

    Trainer trainer;
    ASSERT_TRUE(trainer.waitForTicks(1));
    const Image image = trainer.shot();

    EXPECT_TRUE(closeTo(image.at(0, 0), {0x14, 0x1B, 0x4D}, 8)) << "night blue at the top";
    const SkinFill& ground = *skin->windowBackground;
    const double bottom = ground.kind == FillKind::vertical ? 1.0 : 0.0;
    EXPECT_TRUE(closeTo(image.at(0, image.height - 1), between(ground.first, ground.second, bottom), 3));
    EXPECT_TRUE(closeTo(image.at(0, (image.height - 1) / 2), between(ground.first, ground.second, bottom / 2), 3));

    EXPECT_GT(pixelsLike(image, placeOf(firstCaption), *skin->labelText), 3);
    EXPECT_GT(pixelsLike(image, placeOf(noteLabelName), *skin->labelText), 100);

    const RECT button = placeOf(firstButton);
    const SkinFill& face = *skin->buttonFace;
    const double top = face.kind == FillKind::vertical ? 2.0 / 23.0 : 0.5;
    EXPECT_TRUE(closeTo(at(image, faceTop(button)), between(face.first, face.second, top), 3));
    EXPECT_TRUE(closeTo(mostOf(image, inset(placeOf(firstEdit), 2)), *skin->editBackground));

    // Blue date and time over the clock's pale wash.
    const RECT clock = placeOf(clockLabelName);
    EXPECT_GT(pixelsLike(image, clock, blue, 40), 40) << "no blue text";
    EXPECT_TRUE(paleRow(image, clock)) << "no pale wash";
}

} // namespace
} // namespace tarvolin
