// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the Windows program at rest: a plain Win32 window of the same
// size with the same 63 controls, built from the same window description, and
// nothing else: no skin, no icon, no fitting of texts, no cycle. Its timer
// runs and does nothing. It runs until its window is closed or it is killed.

#include "platform/win32/gdi.h"
#include "platform/win32/wide_text.h"
#include "ui/window_description.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr wchar_t className[] = L"TarvolinStillWindow";
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Timer ticks end here with no work done. WM_DESTROY posts WM_QUIT, which is what ends the message
// loop in WinMain; without it the process would outlive its window.
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace

// Walks the description twice: the first pass creates the top-level window, the second its
// children and timers, which need that window's handle wherever its entry stands in the list.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);

    HWND window = nullptr;
    // Holds the created fonts until WinMain returns, because WM_SETFONT hands a control the handle
    // without giving it ownership.
    std::vector<tarvolin::win32::UniqueFont> fonts;
    const auto guiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (const tarvolin::ControlDescriptor& control : tarvolin::windowDescription()) {
        if (control.kind == tarvolin::ControlKind::window) {
            // The described size is the client area. AdjustWindowRectEx moves the edges outwards,
            // so left and top turn negative: a width of 400 with 3-pixel borders gives -3 to 403,
            // hence right minus left, 406.
            RECT outer{0, 0, control.width, control.height};
            AdjustWindowRectEx(&outer, windowStyle, FALSE, 0);
            const std::wstring title = tarvolin::win32::toWide(control.text);
            window = CreateWindowExW(0, className, title.c_str(), windowStyle, control.left, control.top,
                                     outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                                     nullptr);
            break;
        }
    }
    // Catches both a description without a window entry and a failed creation.
    if (window == nullptr) {
        return 1;
    }
    // Timers and child controls draw from this one counter, incremented before use, so the first
    // gets 1001.
    int id = 1000;
    for (const tarvolin::ControlDescriptor& control : tarvolin::windowDescription()) {
        const wchar_t* kind = nullptr;
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        switch (control.kind) {
        case tarvolin::ControlKind::label:
            kind = L"STATIC";
            // The conditional binds looser than |, so SS_CENTERIMAGE, which centres vertically,
            // goes only to labels that are not centred. SS_NOPREFIX shows an ampersand as it is.
            style |=
                SS_NOPREFIX |
                (control.style.placement == tarvolin::TextPlacement::centred ? SS_CENTER : SS_LEFT | SS_CENTERIMAGE);
            break;
        case tarvolin::ControlKind::editBox:
            kind = L"EDIT";
            style |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case tarvolin::ControlKind::button:
            kind = L"BUTTON";
            style |= WS_TABSTOP | BS_PUSHBUTTON;
            break;
        case tarvolin::ControlKind::timer:
            // A negative interval is raised to 0 first, since -1 cast to UINT would become
            // 4294967295. With no callback, ticks arrive as WM_TIMER in windowProc.
            SetTimer(window, static_cast<UINT_PTR>(++id), static_cast<UINT>(std::max(control.interval, 0)), nullptr);
            continue;
        case tarvolin::ControlKind::window:
            continue;
        }
        const std::wstring text = tarvolin::win32::toWide(control.text);
        HWND child = CreateWindowExW(exStyle, kind, text.c_str(), style, control.left, control.top, control.width,
                                     control.height, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(++id)),
                                     instance, nullptr);
        HFONT font = guiFont;
        if (const auto& wanted = control.style.font) {
            LOGFONTW record{};
            record.lfHeight = wanted->height;
            record.lfWeight = wanted->weight;
            record.lfCharSet = static_cast<BYTE>(wanted->charSet);
            // Copies at most 31 characters; the zeroed record supplies the terminator.
            tarvolin::win32::toWide(wanted->face).copy(record.lfFaceName, LF_FACESIZE - 1);
            fonts.emplace_back(CreateFontIndirectW(&record));
            font = fonts.back().get();
        }
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message{};
    // GetMessageW returns 0 for WM_QUIT and -1 on error, so comparing with 0 stops on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
