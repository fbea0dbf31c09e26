// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GDI objects and device contexts that give themselves back.

#include <windows.h>

#include <utility>

namespace tarvolin::win32 {

// A font, brush, pen or bitmap of our own, deleted by DeleteObject. Stock
// objects are never put in one.
template <typename Object> class UniqueGdiObject {
public:
    UniqueGdiObject() = default;
    explicit UniqueGdiObject(Object object) noexcept : object_(object) {}
    UniqueGdiObject(const UniqueGdiObject&) = delete;
    UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;
    UniqueGdiObject(UniqueGdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    UniqueGdiObject& operator=(UniqueGdiObject&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.object_, nullptr));
        }
        return *this;
    }
    ~UniqueGdiObject() { reset(); }

    [[nodiscard]] Object get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    void reset(Object object = nullptr) noexcept
    {
        if (object_ != nullptr) {
            DeleteObject(object_);
        }
        object_ = object;
    }

private:
    Object object_ = nullptr;
};

using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniquePen = UniqueGdiObject<HPEN>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniqueRegion = UniqueGdiObject<HRGN>;

// The header of a 32-bit picture stored top row first, one 0x00RRGGBB word a
// pixel: what a DIB section is made with and GetDIBits fills in.
inline BITMAPINFO topDownBitmapInfo(int width, int height) noexcept
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A window's device context, released on destruction: the client area's
// (GetDC) or the whole window's, frame included (GetWindowDC).
template <HDC(WINAPI* Acquire)(HWND)> class ReleasedDc {
public:
    explicit ReleasedDc(HWND window) noexcept : window_(window), dc_(Acquire(window)) {}
    ReleasedDc(const ReleasedDc&) = delete;
    ReleasedDc& operator=(const ReleasedDc&) = delete;
    ~ReleasedDc()
    {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    [[nodiscard]] HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};
using WindowDc = ReleasedDc<GetDC>;
using WholeWindowDc = ReleasedDc<GetWindowDC>;

// A memory DC of our own (CreateCompatibleDC), deleted on destruction.
class MemoryDc {
public:
    explicit MemoryDc(HDC like) noexcept : dc_(CreateCompatibleDC(like)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc()
    {
        if (dc_ != nullptr) {
            DeleteDC(dc_);
        }
    }
    [[nodiscard]] HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
};

// Selects an object into a DC and puts the old one back on destruction.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(SelectObject(dc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject()
    {
        if (old_ != nullptr && old_ != HGDI_ERROR) {
            SelectObject(dc_, old_);
        }
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

} // namespace tarvolin::win32
