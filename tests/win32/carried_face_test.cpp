// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer's window in this process, in the two prefixes CTest runs this
// program in (tests/win32/CMakeLists.txt): one as `wineboot` alone makes it,
// whose GUI font has no Chinese glyph, and the project's own, where the GUI
// font and 宋体 stand for WenQuanYi Micro Hei. Every label's and button's
// font (WM_GETFONT) has a glyph (GetGlyphIndicesW) for every character any
// text of that control can hold; the carried face comes in only where the
// prefix's font has none.

#include "app/embedded_skin.h"
#include "app/font_needs.h"
#include "app/startup.h"
#include "app/win32/win32_runtime.h"
#include "app/win32/win32_skin.h"
#include "memory/win32/win32_process_platform.h"
#include "platform/win32/gdi.h"
#include "platform/win32/wide_text.h"
#include "tests/win32/win32_test_support.h"
#include "ui/shown_texts.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace tarvolin {
namespace {

constexpr std::wstring_view carriedName = L"Tarvolin Micro Hei";

std::wstring utf16(std::u32string_view characters)
{
    std::wstring text;
    for (const char32_t c : characters) {
        if (c < 0x10000) {
            text.push_back(static_cast<wchar_t>(c));
        } else {
            text.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            text.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return text;
}

// The characters of `text` that `font` has no glyph for.
std::wstring missingIn(HFONT font, const std::wstring& text)
{
    const win32::WindowDc screen(nullptr);
    const win32::SelectedObject selected(screen.get(), font);
    std::vector<WORD> glyphs(text.size());
    GetGlyphIndicesW(screen.get(), text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                     GGI_MARK_NONEXISTING_GLYPHS);
    std::wstring missing;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (glyphs[i] == 0xFFFF) {
            missing.push_back(text[i]);
        }
    }
    return missing;
}

std::wstring faceOf(HFONT font)
{
    LOGFONTW record{};
    GetObjectW(font, sizeof record, &record);
    return record.lfFaceName;
}

class CarriedFace : public testing::Test {
protected:
    void SetUp() override
    {
        runtime_.loadWindow(windowDescription(), [this](const HandlerBinding& binding) { program_.dispatch(binding); });
        ASSERT_NE(runtime_.window(), nullptr);
        chineseInGuiFont_ = missingIn(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), L"人物血量").empty();
    }

    // Each label and button: its font, and every character its texts can hold.
    template <typename Check> void forEachControl(Check check)
    {
        const std::vector<ShownText> texts = shownTexts();
        for (const FontNeed& need : fontNeeds(windowDescription(), texts)) {
            for (const ControlDescriptor& d : windowDescription()) {
                if (needOf(std::span(&need, 1), d) == nullptr || runtime_.control(d.name) == nullptr) {
                    continue;
                }
                SCOPED_TRACE(std::string(d.name));
                const auto font = reinterpret_cast<HFONT>(SendMessageW(runtime_.control(d.name), WM_GETFONT, 0, 0));
                ASSERT_NE(font, nullptr);
                check(d, font, utf16(need.characters));
            }
        }
    }

    wintest::TempFolder home_;
    Win32Runtime runtime_{win32::toUtf8(home_.path())};
    Win32ProcessPlatform platform_;
    Win32Skin skin_{runtime_};
    Program program_{runtime_, platform_, skin_, embeddedSkin()};
    bool chineseInGuiFont_ = false;
};

TEST_F(CarriedFace, PlainPrefixDrawsEveryTextInAFontThatHasItsGlyphs)
{
    ASSERT_FALSE(chineseInGuiFont_) << "this prefix's GUI font has Chinese glyphs: not a prefix as wineboot makes it";
    int carried = 0;
    forEachControl([&](const ControlDescriptor& d, HFONT font, const std::wstring& characters) {
        EXPECT_EQ(missingIn(font, characters), L"") << win32::toUtf8(faceOf(font));
        if (!d.style.font) {
            EXPECT_EQ(faceOf(font), carriedName);
            ++carried;
        }
    });
    EXPECT_GT(carried, 40);
}

TEST_F(CarriedFace, ProjectPrefixKeepsTheFontsItHas)
{
    ASSERT_TRUE(chineseInGuiFont_) << "this prefix's GUI font has no Chinese glyphs: not the project's prefix";
    forEachControl([&](const ControlDescriptor& d, HFONT font, const std::wstring& characters) {
        EXPECT_EQ(missingIn(font, characters), L"") << win32::toUtf8(faceOf(font));
        if (d.style.font) {
            EXPECT_EQ(win32::toUtf8(faceOf(font)), d.style.font->face);
        } else {
            EXPECT_EQ(font, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
        }
    });
}

} // namespace
} // namespace tarvolin
