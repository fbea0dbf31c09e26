// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win32/win32_skin.h"

#include "app/win32/win32_edit_frame.h"
#include "app/win32/win32_file_reader.h"
#include "app/win32/win32_runtime.h"
#include "app/win32/win32_skin_drawing.h"
#include "platform/win32/gdi.h"

#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace tarvolin {
namespace {

// Dresses an already built window in a skin and can undress it again, by hooking the window and
// its controls with comctl32 subclass procedures. Applying a look first removes the old one, then
// prepares brushes and font size, records how each control stood, hooks the parent and finally
// changes the controls. After that messages drive the painting: a handler finds its control by
// window handle and reads the shared look, brushes and fonts. Controls must let go of those fonts
// and hooks before the shared state is cleared, so removal always works on the controls first.
constexpr UINT_PTR skinSubclassId = 0x534B; // "SK"

std::wstring windowText(HWND hwnd)
{
    // One character more than the text length, for the terminator GetWindowTextW writes. The
    // reported length may exceed the real one, so the string is then cut to the number actually
    // copied.
    std::wstring text(static_cast<std::size_t>(std::max(GetWindowTextLengthW(hwnd), 0)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(std::max(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())), 0)));
    return text;
}

bool isLabel(const ControlDescriptor& d)
{
    return d.kind == ControlKind::label;
}

} // namespace

Win32Skin::Win32Skin(Win32Runtime& runtime) : runtime_(runtime) {}

// Turns a member function into a plain subclass callback, with the skin's address in the reference
// data. Each member gives a callback of its own, and comctl32 tells subclasses apart by callback
// and identifier together, so one identifier serves them all, even two on the same button.
template <LRESULT (Win32Skin::*onMessage)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK Win32Skin::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    return (reinterpret_cast<Win32Skin*>(self)->*onMessage)(hwnd, message, wParam, lParam);
}

Win32Skin::~Win32Skin()
{
    // The hooks carry this object's address, so none may stay on a living window. If the window
    // was destroyed first, window_ is already null and the runtime is not touched.
    remove();
}

void Win32Skin::applySkinFile(const std::string& path)
{
    // Whatever lies at the path is the skin; only a regular file is read, so
    // a pipe or a device there never holds up the window's creation.
    Win32FileReader file(path);
    // When no skin can be loaded, nothing is applied and the look in use stays as it is.
    if (const std::optional<SkinDescription> skin = loadSkin(file)) {
        apply(lookOf(*skin));
    }
}

// dress and remove both ask this, and remove must get the answer dress got, or buttons would stay
// owner-drawn. look_ therefore changes only once the old skin is off; the same goes for
// framesEdits.
bool Win32Skin::drawsButtons() const
{
    // A caption colour alone needs the button drawn by us too: a push button
    // takes its text colour from nothing else.
    return look_.button.paintsFace || look_.button.text.has_value();
}

bool Win32Skin::framesEdits() const
{
    return look_.edit.border.has_value();
}

void Win32Skin::apply(const SkinLook& look)
{
    // Comes before look_ is replaced, because undoing the old skin depends on the old look. It
    // also puts the controls back to their plain state, which is what gets recorded below.
    remove();
    const HWND window = runtime_.window();
    if (window == nullptr) {
        return;
    }
    window_ = window;
    look_ = look;
    makeBrushes();
    chooseFontSize();
    runtime_.forEachControl([&](const ControlDescriptor& d, HWND hwnd) {
        Control& control = controls_.emplace_back();
        // Points into the description the runtime was given, which has to outlive the skin's use
        // of the window.
        control.descriptor = &d;
        control.hwnd = hwnd;
        GetWindowRect(hwnd, &control.place);
        // The rectangle is passed as two points, from screen to the window's client coordinates,
        // the ones in which the background picture is laid out.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&control.place), 2);
        // Both style words are kept from before dress alters them; remove restores from these
        // copies.
        control.plainStyle = GetWindowLongPtrW(hwnd, GWL_STYLE);
        control.plainExStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    });
    // The parent is hooked before any button becomes owner-drawn, since WM_DRAWITEM and the colour
    // messages go to the parent and not to the control.
    SetWindowSubclass(window, &Win32Skin::procedure<&Win32Skin::onWindowMessage>, skinSubclassId,
                      reinterpret_cast<DWORD_PTR>(this));
    for (Control& control : controls_) {
        dress(control);
    }
    makeDecorationWash();
    // Only marks everything as needing paint; RDW_FRAME includes the non-client areas, where the
    // edit boxes have their frames.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void Win32Skin::makeBrushes()
{
    RECT client{};
    GetClientRect(window_, &client);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    client_ = {client.right, client.bottom};
    if (look_.windowBackground) {
        const SkinFill fill = *look_.windowBackground;
        // One picture as large as the client area, computed once. The runtime creates the window
        // without a sizing border, so the user cannot drag it to another size.
        background_ = pictureBrush(client_.cx, client_.cy,
                                   [&](int x, int y) { return fillAt(fill, x, y, client_.cx, client_.cy); });
    }
    if (look_.edit.background) {
        editBackground_.reset(CreateSolidBrush(toColorRef(*look_.edit.background)));
    }
}

void Win32Skin::chooseFontSize()
{
    // wantedPixels_ stays empty here, and dress then leaves every font alone.
    if (!look_.changesFonts()) {
        return;
    }
    GetObjectW(runtime_.guiFont(), sizeof baseFont_, &baseFont_);
    // A negative lfHeight is a character height in pixels: -11 gives 11. Zero and positive values
    // mean something else and are measured below.
    basePixels_ = -baseFont_.lfHeight;
    if (baseFont_.lfHeight >= 0) {
        // A cell height or none: the character height as drawn.
        const win32::WindowDc dc(window_);
        const win32::SelectedObject selected(dc.get(), runtime_.guiFont());
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc.get(), &metrics);
        // The cell height less its internal leading is the character height: a cell of 16 with a
        // leading of 3 gives 13.
        basePixels_ = metrics.tmHeight - metrics.tmInternalLeading;
    }
    wantedPixels_ = look_.fontPixels(basePixels_);
}

void Win32Skin::dress(Control& control)
{
    const ControlDescriptor& d = *control.descriptor;
    const HWND hwnd = control.hwnd;
    if (d.kind == ControlKind::button && drawsButtons()) {
        // BM_SETSTYLE takes only the low 16 bits, where the button styles are. A plain push button
        // has none of them set, so it gets just BS_OWNERDRAW, and remove sends the recorded low
        // bits back.
        subclass(control, &Win32Skin::procedure<&Win32Skin::onButtonMessage>);
        // The type bits only: the button keeps everything else.
        SendMessageW(hwnd, BM_SETSTYLE, (control.plainStyle & 0xFFFF & ~BS_TYPEMASK) | BS_OWNERDRAW, FALSE);
    }
    if (d.kind == ControlKind::editBox && framesEdits()) {
        subclass(control, &Win32Skin::procedure<&Win32Skin::onEditMessage>);
        // Without the sunken edge, the skin's own border is the only one. Windows does not
        // recalculate the frame on this call; the SetWindowPos at the end does that.
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, control.plainExStyle & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
    }
    if (wantedPixels_ && takesSkinFont(d.style)) {
        // Labels and buttons follow their text with the size that fits it.
        if (d.kind == ControlKind::label || d.kind == ControlKind::button) {
            subclass(control, &Win32Skin::procedure<&Win32Skin::onTextMessage>);
        }
        // An edit box gets the wanted size unfitted, as its text changes while the user types and
        // scrolls sideways. Labels and buttons get the largest size at which the present text
        // fits.
        const int pixels = d.kind == ControlKind::editBox ? *wantedPixels_ : fittingPixels(control, windowText(hwnd));
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font(pixels)), FALSE);
        // Tells remove to give this control the default font back before the skin's fonts are
        // deleted.
        control.fontChanged = true;
    }
    // Kept until after WM_SETFONT, so that the frame is calculated with the new font already in
    // place.
    if (d.kind == ControlKind::editBox && framesEdits()) {
        // The frame and the room around the text are worked out anew.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Win32Skin::makeDecorationWash()
{
    // The clock keeps its own colours and frame; over a skin background a
    // pale wash under its text keeps the blue readable.
    if (!look_.windowBackground) {
        return;
    }
    // One wash is kept, in the size of the first decorated label in description order;
    // labelColours hands it to every decorated label.
    for (const Control& control : controls_) {
        const ControlStyle& style = control.descriptor->style;
        if (!isLabel(*control.descriptor) || style.decorationCode == 0) {
            continue;
        }
        const int width = control.place.right - control.place.left;
        const int height = control.place.bottom - control.place.top;
        const std::array<Rgb, 3> wash = decorationWash(style);
        // The colour depends on x alone, so each column has one colour from top to bottom.
        clockWash_ = pictureBrush(width, height, [&](int x, int) { return washAt(wash, x, width); });
        return;
    }
}

void Win32Skin::subclass(Control& control, SUBCLASSPROC callback)
{
    // The flag is set only when a hook is really in place. A second hook on the same control
    // leaves it set.
    if (SetWindowSubclass(control.hwnd, callback, skinSubclassId, reinterpret_cast<DWORD_PTR>(this)) != FALSE) {
        control.subclassed = true;
    }
}

void Win32Skin::remove()
{
    // A window that is already gone needs nothing restored, and only the skin's own state is
    // cleared.
    if (window_ != nullptr && IsWindow(window_) != FALSE) {
        const HGDIOBJ plainFont = runtime_.guiFont();
        for (const Control& control : controls_) {
            const HWND hwnd = control.hwnd;
            if (IsWindow(hwnd) == FALSE) {
                continue;
            }
            const ControlKind kind = control.descriptor->kind;
            if (kind == ControlKind::button && drawsButtons()) {
                SendMessageW(hwnd, BM_SETSTYLE, control.plainStyle & 0xFFFF, FALSE);
            }
            if (control.subclassed) {
                // All three are tried without noting which were installed: RemoveWindowSubclass
                // merely returns FALSE for a callback that is not there.
                RemoveWindowSubclass(hwnd, &Win32Skin::procedure<&Win32Skin::onButtonMessage>, skinSubclassId);
                RemoveWindowSubclass(hwnd, &Win32Skin::procedure<&Win32Skin::onEditMessage>, skinSubclassId);
                RemoveWindowSubclass(hwnd, &Win32Skin::procedure<&Win32Skin::onTextMessage>, skinSubclassId);
            }
            if (control.fontChanged) {
                SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(plainFont), FALSE);
            }
            if (kind == ControlKind::editBox && framesEdits()) {
                SetWindowLongPtrW(hwnd, GWL_EXSTYLE, control.plainExStyle);
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        RemoveWindowSubclass(window_, &Win32Skin::procedure<&Win32Skin::onWindowMessage>, skinSubclassId);
        // Nothing is painted during this call, so the repaint comes when the hooks are off and
        // shows the plain look.
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    forgetWindow();
}

// The common end of remove and of the window's WM_NCDESTROY. It sends no messages, so it can run
// while the window is being destroyed.
void Win32Skin::forgetWindow()
{
    window_ = nullptr;
    controls_.clear();
    hovered_ = nullptr;
    look_ = {};
    background_.reset();
    clockWash_.reset();
    editBackground_.reset();
    wantedPixels_.reset();
    // No control uses these any more: they went back to the default font or are gone.
    fonts_.clear();
}

// The result points into controls_ and holds until the next apply or remove, or the end of the
// window. Null means the handle is not one of the recorded controls.
Win32Skin::Control* Win32Skin::find(HWND hwnd)
{
    const auto found =
        std::find_if(controls_.begin(), controls_.end(), [hwnd](const Control& c) { return c.hwnd == hwnd; });
    return found != controls_.end() ? &*found : nullptr;
}

// Takes window client coordinates and uses the same fillAt as the background brush, so a button
// painted from it meets its surroundings without a seam.
Rgb Win32Skin::backgroundAt(int x, int y) const
{
    return look_.windowBackground ? fillAt(*look_.windowBackground, x, y, client_.cx, client_.cy)
                                  : systemColour(COLOR_BTNFACE);
}

// For a control at 40,100 the brush origin becomes -40,-100, so the control's pixel 0,0 shows the
// picture's pixel 40,100. The brush stays the skin's; the receiver must not delete it.
HBRUSH Win32Skin::backgroundFor(HDC dc, const RECT& place) const
{
    if (!background_) {
        return GetSysColorBrush(COLOR_BTNFACE);
    }
    // The picture spans the window: moved so that the control shows its own part.
    SetBrushOrgEx(dc, -place.left, -place.top, nullptr);
    return background_.get();
}

HFONT Win32Skin::font(int pixels)
{
    // Height alone is enough as a key, because baseFont_ changes only in chooseFontSize, which
    // apply reaches after fonts_ has been emptied.
    auto& slot = fonts_[pixels];
    if (!slot) {
        LOGFONTW record = baseFont_;
        record.lfHeight = -pixels;
        // Zero lets Windows choose the width that suits the new height, instead of stretching
        // letters to the old one.
        record.lfWidth = 0;
        slot.reset(CreateFontIndirectW(&record));
    }
    // If the font could not be created, the default one stands in and the next request for this
    // size tries again.
    return slot ? slot.get() : runtime_.guiFont();
}

int Win32Skin::fittingPixels(const Control& control, std::wstring_view text)
{
    const int wanted = wantedPixels_.value_or(basePixels_);
    RECT room{};
    GetClientRect(control.hwnd, &room);
    const ControlDescriptor& d = *control.descriptor;
    if (d.kind == ControlKind::button) {
        InflateRect(&room, -2, 0); // the border and a pixel of air
    }
    // Centred labels may break their text over several lines; everything else is measured as a
    // single line.
    const bool lines = d.kind == ControlKind::label && d.style.placement == TextPlacement::centred;
    const win32::WindowDc dc(control.hwnd);
    // Goes down one pixel at a time and takes the first size that fits. In a room 100 wide, with
    // widths of 112 at 16, 105 at 15 and 98 at 14, the result is 14. The smallest size is returned
    // without being measured, so a very long text can still be cut off.
    for (int pixels = wanted; pixels > smallestFontPixels; --pixels) {
        const win32::SelectedObject selected(dc.get(), font(pixels));
        RECT needed = room;
        UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
        format |= lines ? DT_WORDBREAK | DT_CENTER : DT_SINGLELINE;
        DrawTextW(dc.get(), text.data(), static_cast<int>(text.size()), &needed, format);
        // Both directions count: a single line or an unbreakable word grows in width, while
        // wrapped text grows in height.
        if (needed.right - needed.left <= room.right - room.left &&
            needed.bottom - needed.top <= room.bottom - room.top) {
            return pixels;
        }
    }
    return smallestFontPixels;
}

void Win32Skin::drawButton(const DRAWITEMSTRUCT& item, const Control& control)
{
    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    // The button is composed off screen and copied in one step, so no half-drawn state is seen.
    Canvas canvas(width, height);
    if (!canvas.ready()) {
        return;
    }
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0;
    // Pressed wins over hover, since the mouse is normally over the button while it is held down.
    const ButtonState state = pressed                     ? ButtonState::pressed
                              : hovered_ == item.hwndItem ? ButtonState::hover
                                                          : ButtonState::rest;
    RECT all{0, 0, width, height}; // DrawFrameControl takes it writable
    if (look_.button.paintsFace) {
        // The background is asked for in window coordinates: with the button at 40, its column 3
        // is the window's column 43.
        paintButtonFace(canvas, look_.button, {width, height}, state, focused,
                        [&](int x, int y) { return backgroundAt(control.place.left + x, control.place.top + y); });
    } else {
        // Only the caption's colour: the platform's own button under it.
        FillRect(canvas.dc(), &all, GetSysColorBrush(COLOR_BTNFACE));
        DrawFrameControl(canvas.dc(), &all, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    }
    Canvas::flush();
    drawCaption(canvas.dc(), item.hwndItem, all, pressed, focused);
    Canvas::flush();
    BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, canvas.dc(), 0, 0, SRCCOPY);
}

void Win32Skin::drawCaption(HDC dc, HWND button, const RECT& all, bool pressed, bool focused) const
{
    const std::wstring caption = windowText(button);
    // Asks the button itself, because onTextMessage may have given it a smaller font for its
    // present caption. WM_GETFONT answers null for a control using the system font.
    const auto current = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
    const HFONT captionFont = current != nullptr ? current : runtime_.guiFont();
    const win32::SelectedObject selected(dc, captionFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, toColorRef(look_.button.text.value_or(systemColour(COLOR_BTNTEXT))));
    const bool platformFace = !look_.button.paintsFace;
    RECT text = all;
    // On the platform's face a pressed caption moves one pixel right and down, and focus gets a
    // dotted rectangle. A skinned face has received both states in paintButtonFace, so neither is
    // added here.
    if (platformFace && pressed) {
        OffsetRect(&text, 1, 1);
    }
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (platformFace && focused) {
        RECT focus = all;
        InflateRect(&focus, -4, -4);
        DrawFocusRect(dc, &focus);
    }
}

LRESULT Win32Skin::onWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::optional<LRESULT> handled;
    switch (message) {
    case WM_ERASEBKGND:
        handled = eraseBackground(hwnd, reinterpret_cast<HDC>(wParam));
        break;
    case WM_CTLCOLORSTATIC:
        handled = labelColours(hwnd, message, wParam, lParam);
        break;
    case WM_CTLCOLOREDIT:
        handled = editColours(hwnd, message, wParam, lParam);
        break;
    case WM_CTLCOLORBTN:
        handled = buttonBackground(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        break;
    case WM_DRAWITEM:
        handled = drawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        break;
    case WM_NCDESTROY:
        // The window goes, and its controls went before it: nothing is left to give back.
        RemoveWindowSubclass(hwnd, &Win32Skin::procedure<&Win32Skin::onWindowMessage>, skinSubclassId);
        forgetWindow();
        break;
    default:
        break;
    }
    // An empty result means the skin has no say, and the message goes on to the runtime. A handler
    // that has called DefSubclassProc itself returns a value, so the message is not passed on
    // twice.
    return handled ? *handled : DefSubclassProc(hwnd, message, wParam, lParam);
}

std::optional<LRESULT> Win32Skin::eraseBackground(HWND window, HDC dc) const
{
    if (!background_) {
        return std::nullopt;
    }
    RECT client{};
    GetClientRect(window, &client);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    FillRect(dc, &client, background_.get());
    return 1;
}

std::optional<LRESULT> Win32Skin::labelColours(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const Control* label = find(reinterpret_cast<HWND>(lParam));
    // Read-only and disabled edit boxes send WM_CTLCOLORSTATIC too; they are left to the runtime.
    if (label == nullptr || !isLabel(*label->descriptor)) {
        return std::nullopt;
    }
    // The runtime sets the label's own colours first; the skin goes on top.
    const LRESULT plain = DefSubclassProc(window, message, wParam, lParam);
    const auto dc = reinterpret_cast<HDC>(wParam);
    const ControlStyle& style = label->descriptor->style;
    SetTextColor(dc, toColorRef(labelTextColour(look_, style)));
    if (style.decorationCode != 0) {
        if (clockWash_) {
            SetBkMode(dc, TRANSPARENT);
            // The wash has the label's own size, so it starts at the label's corner and not at the
            // window's.
            SetBrushOrgEx(dc, 0, 0, nullptr);
            return reinterpret_cast<LRESULT>(clockWash_.get());
        }
        return plain;
    }
    // A label with a background of its own keeps it; only its text colour comes from the skin.
    if (background_ && !style.background) {
        // The static fills its box with this brush before its text, so
        // a new text never leaves the old one behind.
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(backgroundFor(dc, label->place));
    }
    return plain;
}

std::optional<LRESULT> Win32Skin::editColours(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (find(reinterpret_cast<HWND>(lParam)) == nullptr || (!look_.edit.text && !editBackground_)) {
        return std::nullopt;
    }
    const LRESULT plain = DefSubclassProc(window, message, wParam, lParam);
    const auto dc = reinterpret_cast<HDC>(wParam);
    if (look_.edit.text) {
        SetTextColor(dc, toColorRef(*look_.edit.text));
    }
    if (editBackground_) {
        // The colour behind the letters must equal the brush, or the text would stand in strips of
        // another colour. The brush exists only when the look names a background, so the value is
        // there to read.
        SetBkColor(dc, toColorRef(*look_.edit.background));
        return reinterpret_cast<LRESULT>(editBackground_.get());
    }
    return plain;
}

std::optional<LRESULT> Win32Skin::buttonBackground(HDC dc, HWND hwnd)
{
    const Control* button = find(hwnd);
    if (button == nullptr || !drawsButtons()) {
        return std::nullopt;
    }
    return reinterpret_cast<LRESULT>(backgroundFor(dc, button->place));
}

std::optional<LRESULT> Win32Skin::drawItem(const DRAWITEMSTRUCT* item)
{
    const Control* button = item != nullptr && item->CtlType == ODT_BUTTON ? find(item->hwndItem) : nullptr;
    if (button == nullptr || !drawsButtons()) {
        return std::nullopt;
    }
    drawButton(*item, *button);
    // TRUE tells Windows that the item has been handled.
    return TRUE;
}

LRESULT Win32Skin::onButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
        if (hovered_ != hwnd) {
            // The next button can report a move before the last one reports that the mouse left,
            // so the old one is repainted here.
            if (hovered_ != nullptr) {
                InvalidateRect(hovered_, nullptr, FALSE);
            }
            hovered_ = hwnd;
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            // A leave request is used up by the one WM_MOUSELEAVE it brings, so it is made again
            // on each entry.
            TrackMouseEvent(&track);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
        // A late leave from the previous button finds hovered_ already on the new one and must not
        // clear it.
        if (hovered_ == hwnd) {
            hovered_ = nullptr;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    case WM_ERASEBKGND:
        // The whole button is drawn in one go: nothing to erase first.
        return 1;
    case WM_NCDESTROY:
        // Keeps hovered_ from holding the handle of a destroyed window.
        if (hovered_ == hwnd) {
            hovered_ = nullptr;
        }
        RemoveWindowSubclass(hwnd, &Win32Skin::procedure<&Win32Skin::onButtonMessage>, skinSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT Win32Skin::onEditMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &Win32Skin::procedure<&Win32Skin::onEditMessage>, skinSubclassId);
    } else if (const std::optional<LRESULT> answer = answerForEditFrame(hwnd, message, wParam, lParam, editFrame())) {
        return *answer;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

EditFrame Win32Skin::editFrame() const
{
    const Rgb border = look_.edit.border.value_or(systemColour(COLOR_WINDOWFRAME));
    // The brush matches the one editColours gives the text area. With no separate focus colour,
    // the border looks the same with and without focus.
    return {editBackground_ ? editBackground_.get() : GetSysColorBrush(COLOR_WINDOW), border,
            look_.edit.focusBorder.value_or(border)};
}

// comctl32 calls the newest hook first, so this one sees WM_SETTEXT before the runtime's
// decoratedLabelProc, which answers it without passing it along.
LRESULT Win32Skin::onTextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        // The font changes before the text, so the new text is drawn only once, in its size.
        if (const Control* control = find(hwnd); control != nullptr && lParam != 0) {
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            const HFONT fitting = font(fittingPixels(*control, text));
            // Equal sizes share one handle in fonts_, so comparing handles is enough to skip a
            // needless WM_SETFONT.
            if (reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)) != fitting) {
                SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fitting), FALSE);
            }
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, &Win32Skin::procedure<&Win32Skin::onTextMessage>, skinSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace tarvolin
