// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win32/win32_fonts.h"

#include "app/win32/resource_ids.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifndef TARVOLIN_CARRIED_FACE_NAME
#error "the build names the carried face"
#endif

namespace tarvolin {
namespace {

// Unassigned in every Unicode version so far: no font maps it.
constexpr char32_t noFontHasIt = 0x0378;

// Gives the UTF-16 units of one code point: a single unit below 0x10000, otherwise a surrogate
// pair. For 0x1F512, v is 0xF512, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x112
// give 0xDD12.
std::wstring utf16(char32_t c)
{
    if (c < 0x10000) {
        return std::wstring(1, static_cast<wchar_t>(c));
    }
    const char32_t v = c - 0x10000;
    return {static_cast<wchar_t>(0xD800 + (v >> 10)), static_cast<wchar_t>(0xDC00 + (v & 0x3FF))};
}

// One character drawn black on white, as the controls draw text.
class GlyphPicture {
public:
    explicit GlyphPicture(HFONT font) : dc_(nullptr)
    {
        if (dc_.get() == nullptr) {
            return;
        }
        const win32::SelectedObject measuring(dc_.get(), font);
        TEXTMETRICW metrics{};
        // The floor of 8 keeps the bitmap's sides above zero even when the metrics stay zeroed.
        GetTextMetricsW(dc_.get(), &metrics);
        // A wide glyph may reach past its cell: room on every side.
        width_ = std::max(8, 3 * static_cast<int>(metrics.tmMaxCharWidth));
        height_ = std::max(8, 2 * static_cast<int>(metrics.tmHeight));
        const BITMAPINFO info = win32::topDownBitmapInfo(width_, height_);
        void* bits = nullptr;
        // The pixels belong to the bitmap, so bits_ is valid only as long as bitmap_ lives. If
        // creation fails, bits_ stays null and ready() reports false.
        bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        bits_ = static_cast<const std::uint32_t*>(bits);
        font_ = font;
    }

    [[nodiscard]] bool ready() const { return bits_ != nullptr; }

    // Call only when ready() is true, since the copy at the end reads through bits_.
    std::vector<std::uint32_t> draw(char32_t c)
    {
        const win32::SelectedObject bitmap(dc_.get(), bitmap_.get());
        const win32::SelectedObject font(dc_.get(), font_);
        RECT all{0, 0, width_, height_};
        // Wipes the character drawn before; otherwise its pixels would spoil the comparison
        // between pictures.
        FillRect(dc_.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetTextColor(dc_.get(), RGB(0, 0, 0));
        SetBkMode(dc_.get(), TRANSPARENT);
        const std::wstring text = utf16(c);
        // With a width of 30 and a height of 32, the text starts at 10, 8, which leaves space for
        // overhang to the left and above.
        RECT place{width_ / 3, height_ / 4, width_, height_};
        DrawTextW(dc_.get(), text.c_str(), static_cast<int>(text.size()), &place, DT_SINGLELINE | DT_NOPREFIX);
        // GDI may batch its drawing, so it must finish before the pixels are read directly.
        GdiFlush();
        return {bits_, bits_ + static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)};
    }

private:
    win32::MemoryDc dc_;
    win32::UniqueBitmap bitmap_;
    const std::uint32_t* bits_ = nullptr;
    // Borrowed, not deleted here: the caller's font must outlive the picture.
    HFONT font_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace

CarriedFace::CarriedFace()
{
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(TARVOLIN_CARRIED_FACE), MAKEINTRESOURCEW(10));
    if (resource == nullptr) {
        return;
    }
    const HGLOBAL loaded = LoadResource(module, resource);
    void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, resource);
    if (bytes == nullptr || size == 0) {
        return;
    }
    DWORD faces = 0;
    handle_ = AddFontMemResourceEx(bytes, size, nullptr, &faces);
}

CarriedFace::~CarriedFace()
{
    if (handle_ != nullptr) {
        RemoveFontMemResourceEx(handle_);
    }
}

// Copies the size, weight and slant of `font` and swaps only the face. The result is empty when
// the carried face did not load or `font` cannot be queried.
win32::UniqueFont CarriedFace::like(HFONT font) const
{
    LOGFONTW record{};
    if (handle_ == nullptr || GetObjectW(font, sizeof record, &record) == 0) {
        return {};
    }
    // The face by its name, in whatever character set it has.
    record.lfCharSet = DEFAULT_CHARSET;
    record.lfOutPrecision = OUT_DEFAULT_PRECIS;
    record.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    // Clearing the whole array leaves the copied name terminated, provided it is shorter than the
    // array.
    std::fill(std::begin(record.lfFaceName), std::end(record.lfFaceName), L'\0');
    constexpr std::wstring_view name = L"" TARVOLIN_CARRIED_FACE_NAME;
    std::copy(name.begin(), name.end(), record.lfFaceName);
    return win32::UniqueFont(CreateFontIndirectW(&record));
}

bool drawsEveryCharacter(HFONT font, std::u32string_view characters)
{
    GlyphPicture picture(font);
    if (!picture.ready()) {
        // Nothing to tell by: the font as the system gives it.
        return true;
    }
    const std::vector<std::uint32_t> missing = picture.draw(noFontHasIt);
    // A character counts as missing when its picture equals that of the unassigned one, pixel for
    // pixel. The search stops at the first such match, and an empty list gives true.
    return std::none_of(characters.begin(), characters.end(), [&](char32_t c) { return picture.draw(c) == missing; });
}

} // namespace tarvolin
