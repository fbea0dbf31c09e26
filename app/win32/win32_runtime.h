// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows runtime: the window and its controls built from the window
// description with the Unicode (W) functions, the timers, the message loop and
// the services the program asks of its host.

#include "runtime/runtime.h"
#include "app/font_needs.h"
#include "app/win32/win32_fonts.h"
#include "platform/win32/gdi.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

class Win32Runtime final : public Runtime {
public:
    // `folder` is what runtimeFolder gives; empty: the executable's folder.
    explicit Win32Runtime(std::string folder = {});
    ~Win32Runtime() override;
    Win32Runtime(const Win32Runtime&) = delete;
    Win32Runtime& operator=(const Win32Runtime&) = delete;

    // Builds the window and its controls in description order (a timer starts
    // where it stands in the order), then delivers the creation event, then
    // shows the window. No tick can come before the creation handler returns:
    // ticks are only delivered by the message loop.
    void loadWindow(std::span<const ControlDescriptor> description, EventDispatcher dispatch) override;
    // GetMessageW / DispatchMessageW until the window has been destroyed.
    void runMessageLoop() override;

    // As the property table says: 8 sets a label's text or, with a number,
    // restarts a timer with that interval; 10 sets a button's caption.
    void setControlProperty(std::string_view control, int property, std::string_view text) override;
    void setControlProperty(std::string_view control, int property, std::int32_t value) override;

    DateTime currentDateTime() override;
    std::string runtimeFolder() override;
    bool writeBytesToFile(const std::string& path, std::span<const std::byte> bytes) override;

    // The main window; null before loadWindow and once it is destroyed.
    [[nodiscard]] HWND window() const { return window_; }
    // The child window of the control with that name; null for unknown names,
    // for timers and once the window is gone.
    [[nodiscard]] HWND control(std::string_view name) const;
    // The identifier a control's child window carries (GetDlgItem, WM_COMMAND)
    // or a timer's identifier: derived from its place in the description.
    static int controlId(std::size_t descriptorIndex);

    // The font of every control without one of its own: the default GUI
    // font, or the carried face at its size where that cannot draw the texts
    // those controls show.
    [[nodiscard]] HFONT guiFont() const;

    // Every control that has a child window, in description order.
    using ControlVisitor = std::function<void(const ControlDescriptor&, HWND)>;
    void forEachControl(const ControlVisitor& visit) const;

private:
    struct Control {
        const ControlDescriptor* descriptor = nullptr;
        int id = 0;
        HWND hwnd = nullptr; // null for a timer
        win32::UniqueFont font;
        win32::UniqueBrush background;
    };

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK decoratedLabelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                               UINT_PTR subclassId, DWORD_PTR data);
    LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void createControl(const ControlDescriptor& descriptor, std::size_t index);
    void chooseGuiFont();
    // `font` where it draws every character of the control's texts, else it in the carried face.
    win32::UniqueFont drawable(const ControlDescriptor& descriptor, win32::UniqueFont font);
    const CarriedFace& carriedFace();
    [[nodiscard]] const Control* findById(int id) const;
    [[nodiscard]] const Control* findByName(std::string_view name) const;
    void deliver(const HandlerBinding& binding);

    std::string folder_;
    EventDispatcher dispatch_;
    std::span<const ControlDescriptor> description_; // the one the window was built from
    std::vector<FontNeed> fontNeeds_;                // what its controls draw in which font
    std::unique_ptr<CarriedFace> carriedFace_;       // added once a font needs it; outlives the fonts
    win32::UniqueFont carriedGuiFont_;
    std::vector<Control> controls_; // one for each descriptor, in its order
    HWND window_ = nullptr;
    bool destroying_ = false;
};

} // namespace tarvolin
