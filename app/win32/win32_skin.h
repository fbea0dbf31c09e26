// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skin layer on Windows: draws the runtime's window in the look of a
// Tarvolin skin file (docs/skin-format.md) with plain Win32 and GDI. The
// window's background is painted by the window, labels let it show through,
// buttons are owner-drawn and edit boxes get their colours and frame. The
// pixels are drawn in win32_skin_drawing, the edit box's frame in
// win32_edit_frame.

#include "app/skin.h"
#include "app/skin_look.h"
#include "app/win32/win32_edit_frame.h"
#include "platform/win32/gdi.h"

#include <windows.h>

#include <commctrl.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

class Win32Runtime;

class Win32Skin final : public SkinLayer {
public:
    // Draws whatever window `runtime` has when a skin is applied.
    explicit Win32Skin(Win32Runtime& runtime);
    // Gives a window that is still there its plain look back.
    ~Win32Skin() override;
    Win32Skin(const Win32Skin&) = delete;
    Win32Skin& operator=(const Win32Skin&) = delete;

    // Whatever lies at the path is the skin; a file that is missing, cannot
    // be read or is not a skin leaves the window as it is.
    void applySkinFile(const std::string& path) override;

    // Draws the window in `look`, replacing any look applied before; what
    // the look leaves to the platform gets its plain look.
    void apply(const SkinLook& look);

private:
    struct Control {
        const ControlDescriptor* descriptor = nullptr;
        HWND hwnd = nullptr;
        RECT place{}; // in the window's client area
        LONG_PTR plainStyle = 0;
        LONG_PTR plainExStyle = 0;
        bool subclassed = false;
        bool fontChanged = false;
    };

    // The subclass procedure of each kind of window: hands the skin its messages.
    template <LRESULT (Win32Skin::*onMessage)(HWND, UINT, WPARAM, LPARAM)>
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);

    LRESULT onWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onEditMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onTextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The window's messages the skin answers; none: the window's own answer.
    [[nodiscard]] std::optional<LRESULT> eraseBackground(HWND window, HDC dc) const;
    std::optional<LRESULT> labelColours(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> editColours(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> buttonBackground(HDC dc, HWND button);
    std::optional<LRESULT> drawItem(const DRAWITEMSTRUCT* item);

    // Parts of apply: the brushes, the font size, each control, the clock's wash.
    void makeBrushes();
    void chooseFontSize();
    void dress(Control& control);
    void makeDecorationWash();

    void subclass(Control& control, SUBCLASSPROC callback);
    // Back to the plain look and nothing of ours left on the window.
    void remove();
    void forgetWindow();
    [[nodiscard]] Control* find(HWND hwnd);
    [[nodiscard]] bool drawsButtons() const;
    [[nodiscard]] bool framesEdits() const;

    [[nodiscard]] Rgb backgroundAt(int x, int y) const;
    // The background brush lined up for a control at `place`.
    HBRUSH backgroundFor(HDC dc, const RECT& place) const;
    void drawButton(const DRAWITEMSTRUCT& item, const Control& control);
    void drawCaption(HDC dc, HWND button, const RECT& all, bool pressed, bool focused) const;
    [[nodiscard]] EditFrame editFrame() const;

    HFONT font(int pixels);
    // The largest font up to the skin's size that `text` fits the control in.
    int fittingPixels(const Control& control, std::wstring_view text);

    Win32Runtime& runtime_;
    HWND window_ = nullptr; // the window our subclass sits on
    SIZE client_{};
    SkinLook look_;
    std::vector<Control> controls_;
    HWND hovered_ = nullptr;

    win32::UniqueBrush background_; // the whole client area, a pattern
    win32::UniqueBrush clockWash_;  // under the clock's text, over a skin background
    win32::UniqueBrush editBackground_;
    LOGFONTW baseFont_{};
    int basePixels_ = 0;
    std::optional<int> wantedPixels_; // none: the default font stays
    std::map<int, win32::UniqueFont> fonts_;
};

} // namespace tarvolin
