#include "app/win32/win32_skin.h"

#include "app/win32/win32_runtime.h"
#include "platform/win32/gdi.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarvolin {
namespace {

constexpr UINT_PTR skinSubclassId = 0x534B; // "SK"

COLORREF toColorRef(Rgb c)
{
    return RGB(c.r, c.g, c.b);
}

Rgb fromColorRef(COLORREF c)
{
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

Rgb systemColour(int index)
{
    return fromColorRef(GetSysColor(index));
}

// How much of the pixel at x, y a rounded rectangle covers, 0 to 1, so
// that round corners come out smooth.
double coverage(int x, int y, double left, double top, double right, double bottom, double radius)
{
    if (right <= left || bottom <= top) {
        return 0.0;
    }
    radius = std::clamp(radius, 0.0, std::min(right - left, bottom - top) / 2);
    const double qx = std::abs(x + 0.5 - (left + right) / 2) - ((right - left) / 2 - radius);
    const double qy = std::abs(y + 0.5 - (top + bottom) / 2) - ((bottom - top) / 2 - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double distance = outside + std::min(std::max(qx, qy), 0.0) - radius;
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

// A 32-bit top-down DIB section in a memory DC of its own: pixels set one by
// one, GDI drawing on top.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), dc_(nullptr)
    {
        const BITMAPINFO info = win32::topDownBitmapInfo(width, height);
        void* bits = nullptr;
        bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (bitmap_ && dc_.get() != nullptr && width > 0 && height > 0) {
            bits_ = static_cast<std::uint32_t*>(bits);
            selected_.emplace(dc_.get(), bitmap_.get());
        }
    }

    [[nodiscard]] bool ready() const { return bits_ != nullptr; }
    [[nodiscard]] HDC dc() const { return dc_.get(); }

    void set(int x, int y, Rgb c)
    {
        bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
            (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b;
    }

    // Pixels and GDI drawing take turns: GDI finishes before pixels are set.
    static void flush() { GdiFlush(); }

    // A brush of the picture; the canvas is done with after that.
    win32::UniqueBrush patternBrush()
    {
        GdiFlush();
        selected_.reset();
        return win32::UniqueBrush(bitmap_ ? CreatePatternBrush(bitmap_.get()) : nullptr);
    }

private:
    int width_;
    win32::MemoryDc dc_;
    win32::UniqueBitmap bitmap_;
    std::optional<win32::SelectedObject> selected_; // goes first: the bitmap leaves the DC before both die
    std::uint32_t* bits_ = nullptr;
};

// A picture of `width` by `height` whose pixels `colourAt` gives, as a brush.
template <typename ColourAt> win32::UniqueBrush pictureBrush(int width, int height, ColourAt colourAt)
{
    Canvas canvas(width, height);
    if (!canvas.ready()) {
        return {};
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            canvas.set(x, y, colourAt(x, y));
        }
    }
    return canvas.patternBrush();
}

// A button of the skin's own drawing: border, face and, with the focus, a
// brighter rim between them, with smooth round corners over the background
// that `backgroundAt` gives.
template <typename BackgroundAt>
void paintFace(Canvas& canvas, const ButtonLook& look, const RECT& all, ButtonState state, bool focused,
               BackgroundAt backgroundAt)
{
    const SkinFill plainFace{FillKind::solid, systemColour(COLOR_BTNFACE), systemColour(COLOR_BTNFACE)};
    const SkinFill face = look.face(state).value_or(plainFace);
    const Rgb border = look.border.value_or(systemColour(COLOR_BTNSHADOW));
    const Rgb rim = focusRim(border);
    const double radius = look.radius;
    const int width = all.right;
    const int height = all.bottom;
    const double w = width;
    const double h = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double outer = coverage(x, y, 0, 0, w, h, radius);
            const double inner = coverage(x, y, 1, 1, w - 1, h - 1, radius - 1);
            // Layer on layer, each over what lies below by its coverage.
            const Rgb fill = fillAt(face, x, y, width, height);
            Rgb c = backgroundAt(x, y);
            c = mix(c, border, outer);
            if (focused) {
                c = mix(c, rim, inner);
                c = mix(c, fill, coverage(x, y, 2, 2, w - 2, h - 2, radius - 2));
            } else {
                c = mix(c, fill, inner);
            }
            canvas.set(x, y, c);
        }
    }
}

std::wstring windowText(HWND hwnd)
{
    std::wstring text(static_cast<std::size_t>(std::max(GetWindowTextLengthW(hwnd), 0)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(std::max(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())), 0)));
    return text;
}

bool isLabel(const ControlDescriptor& d)
{
    return d.kind == ControlKind::label;
}

// A file opened with the system's own calls: the standard streams would
// bring their locale and file-system code into the executable.
class SystemFile final : public FileToRead {
public:
    explicit SystemFile(const std::string& path)
    {
        const std::wstring widePath = win32::toWide(path);
        if (!widePath.empty()) {
            file_.reset(CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }

    // A folder does not open this way; a pipe or a device is not a disk file.
    [[nodiscard]] bool isRegularFile() const override { return file_ && GetFileType(file_.get()) == FILE_TYPE_DISK; }

    std::optional<std::size_t> read(std::span<std::byte> out) override
    {
        DWORD moved = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 20));
        if (ReadFile(file_.get(), out.data(), chunk, &moved, nullptr) == FALSE) {
            return std::nullopt;
        }
        return moved;
    }

private:
    win32::UniqueHandle file_;
};

} // namespace

Win32Skin::Win32Skin(Win32Runtime& runtime) : runtime_(runtime) {}

Win32Skin::~Win32Skin()
{
    remove();
}

void Win32Skin::applySkinFile(const std::string& path)
{
    // Whatever lies at the path is the skin; only a regular file is read, so
    // a pipe or a device there never holds up the window's creation.
    SystemFile file(path);
    if (const std::optional<SkinDescription> skin = loadSkin(file)) {
        apply(lookOf(*skin));
    }
}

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
        control.descriptor = &d;
        control.hwnd = hwnd;
        GetWindowRect(hwnd, &control.place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&control.place), 2);
        control.plainStyle = GetWindowLongPtrW(hwnd, GWL_STYLE);
        control.plainExStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    });
    SetWindowSubclass(window, &Win32Skin::windowProc, skinSubclassId, reinterpret_cast<DWORD_PTR>(this));
    for (Control& control : controls_) {
        dress(control);
    }
    makeDecorationWash();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void Win32Skin::makeBrushes()
{
    RECT client{};
    GetClientRect(window_, &client);
    client_ = {client.right, client.bottom};
    if (look_.windowBackground) {
        const SkinFill fill = *look_.windowBackground;
        background_ = pictureBrush(client_.cx, client_.cy,
                                   [&](int x, int y) { return fillAt(fill, x, y, client_.cx, client_.cy); });
    }
    if (look_.edit.background) {
        editBackground_.reset(CreateSolidBrush(toColorRef(*look_.edit.background)));
    }
}

void Win32Skin::chooseFontSize()
{
    if (!look_.changesFonts()) {
        return;
    }
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof baseFont_, &baseFont_);
    basePixels_ = -baseFont_.lfHeight;
    if (baseFont_.lfHeight >= 0) {
        // A cell height or none: the character height as drawn.
        const win32::WindowDc dc(window_);
        const win32::SelectedObject selected(dc.get(), GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc.get(), &metrics);
        basePixels_ = metrics.tmHeight - metrics.tmInternalLeading;
    }
    wantedPixels_ = look_.fontPixels(basePixels_);
}

void Win32Skin::dress(Control& control)
{
    const ControlDescriptor& d = *control.descriptor;
    const HWND hwnd = control.hwnd;
    if (d.kind == ControlKind::button && drawsButtons()) {
        subclass(control, &Win32Skin::buttonProc);
        // The type bits only: the button keeps everything else.
        SendMessageW(hwnd, BM_SETSTYLE, (control.plainStyle & 0xFFFF & ~BS_TYPEMASK) | BS_OWNERDRAW, FALSE);
    }
    if (d.kind == ControlKind::editBox && framesEdits()) {
        subclass(control, &Win32Skin::editProc);
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, control.plainExStyle & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
    }
    if (wantedPixels_ && takesSkinFont(d.style)) {
        // Labels and buttons follow their text with the size that fits it.
        if (d.kind == ControlKind::label || d.kind == ControlKind::button) {
            subclass(control, &Win32Skin::textProc);
        }
        const int pixels = d.kind == ControlKind::editBox ? *wantedPixels_ : fittingPixels(control, windowText(hwnd));
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font(pixels)), FALSE);
        control.fontChanged = true;
    }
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
    for (const Control& control : controls_) {
        const ControlStyle& style = control.descriptor->style;
        if (!isLabel(*control.descriptor) || style.decorationCode == 0) {
            continue;
        }
        const int width = control.place.right - control.place.left;
        const int height = control.place.bottom - control.place.top;
        const std::array<Rgb, 3> wash = decorationWash(style);
        clockWash_ = pictureBrush(width, height, [&](int x, int) { return washAt(wash, x, width); });
        return;
    }
}

void Win32Skin::subclass(Control& control, SUBCLASSPROC procedure)
{
    if (SetWindowSubclass(control.hwnd, procedure, skinSubclassId, reinterpret_cast<DWORD_PTR>(this)) != FALSE) {
        control.subclassed = true;
    }
}

void Win32Skin::remove()
{
    if (window_ != nullptr && IsWindow(window_) != FALSE) {
        const HGDIOBJ plainFont = GetStockObject(DEFAULT_GUI_FONT);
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
                RemoveWindowSubclass(hwnd, &Win32Skin::buttonProc, skinSubclassId);
                RemoveWindowSubclass(hwnd, &Win32Skin::editProc, skinSubclassId);
                RemoveWindowSubclass(hwnd, &Win32Skin::textProc, skinSubclassId);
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
        RemoveWindowSubclass(window_, &Win32Skin::windowProc, skinSubclassId);
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    forgetWindow();
}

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

Win32Skin::Control* Win32Skin::find(HWND hwnd)
{
    const auto found =
        std::find_if(controls_.begin(), controls_.end(), [hwnd](const Control& c) { return c.hwnd == hwnd; });
    return found != controls_.end() ? &*found : nullptr;
}

Rgb Win32Skin::backgroundAt(int x, int y) const
{
    return look_.windowBackground ? fillAt(*look_.windowBackground, x, y, client_.cx, client_.cy)
                                  : systemColour(COLOR_BTNFACE);
}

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
    auto& slot = fonts_[pixels];
    if (!slot) {
        LOGFONTW record = baseFont_;
        record.lfHeight = -pixels;
        record.lfWidth = 0;
        slot.reset(CreateFontIndirectW(&record));
    }
    return slot ? slot.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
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
    const bool lines = d.kind == ControlKind::label && d.style.placement == TextPlacement::centred;
    const win32::WindowDc dc(control.hwnd);
    for (int pixels = wanted; pixels > smallestFontPixels; --pixels) {
        const win32::SelectedObject selected(dc.get(), font(pixels));
        RECT needed = room;
        UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
        format |= lines ? DT_WORDBREAK | DT_CENTER : DT_SINGLELINE;
        DrawTextW(dc.get(), text.data(), static_cast<int>(text.size()), &needed, format);
        if (needed.right - needed.left <= room.right - room.left &&
            needed.bottom - needed.top <= room.bottom - room.top) {
            return pixels;
        }
    }
    return smallestFontPixels;
}

int Win32Skin::editPadding(HWND edit) const
{
    RECT outer{};
    GetWindowRect(edit, &outer);
    const win32::WindowDc dc(edit);
    const auto current = reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0));
    const win32::SelectedObject selected(dc.get(), current != nullptr ? current : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.get(), &metrics);
    // A one-line edit box draws its text at the top: the room above and
    // below centres it.
    return std::max(static_cast<int>(outer.bottom - outer.top - 2 - metrics.tmHeight) / 2, 0);
}

void Win32Skin::paintEditFrame(HWND edit)
{
    RECT outer{};
    GetWindowRect(edit, &outer);
    RECT inner{};
    GetClientRect(edit, &inner);
    MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&inner), 2);
    OffsetRect(&inner, -outer.left, -outer.top);
    OffsetRect(&outer, -outer.left, -outer.top);

    const win32::WholeWindowDc dc(edit);
    if (dc.get() == nullptr) {
        return;
    }
    ExcludeClipRect(dc.get(), inner.left, inner.top, inner.right, inner.bottom);
    FillRect(dc.get(), &outer, editBackground_ ? editBackground_.get() : GetSysColorBrush(COLOR_WINDOW));
    // The box being typed into stands out by a brighter rim.
    const Rgb rim = GetFocus() == edit ? *look_.edit.focusBorder : *look_.edit.border;
    const win32::UniqueBrush border(CreateSolidBrush(toColorRef(rim)));
    FrameRect(dc.get(), &outer, border.get());
}

void Win32Skin::drawButton(const DRAWITEMSTRUCT& item, const Control& control)
{
    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    Canvas canvas(width, height);
    if (!canvas.ready()) {
        return;
    }
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0;
    const ButtonState state = pressed                     ? ButtonState::pressed
                              : hovered_ == item.hwndItem ? ButtonState::hover
                                                          : ButtonState::rest;
    RECT all{0, 0, width, height}; // DrawFrameControl takes it writable
    if (look_.button.paintsFace) {
        paintFace(canvas, look_.button, all, state, focused,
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
    const auto current = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
    const HFONT captionFont = current != nullptr ? current : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const win32::SelectedObject selected(dc, captionFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, toColorRef(look_.button.text.value_or(systemColour(COLOR_BTNTEXT))));
    const bool platformFace = !look_.button.paintsFace;
    RECT text = all;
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

LRESULT CALLBACK Win32Skin::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    return reinterpret_cast<Win32Skin*>(self)->onWindowMessage(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32Skin::buttonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    return reinterpret_cast<Win32Skin*>(self)->onButtonMessage(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32Skin::editProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    return reinterpret_cast<Win32Skin*>(self)->onEditMessage(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32Skin::textProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self)
{
    return reinterpret_cast<Win32Skin*>(self)->onTextMessage(hwnd, message, wParam, lParam);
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
        RemoveWindowSubclass(hwnd, &Win32Skin::windowProc, skinSubclassId);
        forgetWindow();
        break;
    default:
        break;
    }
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
            SetBrushOrgEx(dc, 0, 0, nullptr);
            return reinterpret_cast<LRESULT>(clockWash_.get());
        }
        return plain;
    }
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
    return TRUE;
}

LRESULT Win32Skin::onButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
        if (hovered_ != hwnd) {
            if (hovered_ != nullptr) {
                InvalidateRect(hovered_, nullptr, FALSE);
            }
            hovered_ = hwnd;
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            TrackMouseEvent(&track);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
        if (hovered_ == hwnd) {
            hovered_ = nullptr;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    case WM_ERASEBKGND:
        // The whole button is drawn in one go: nothing to erase first.
        return 1;
    case WM_NCDESTROY:
        if (hovered_ == hwnd) {
            hovered_ = nullptr;
        }
        RemoveWindowSubclass(hwnd, &Win32Skin::buttonProc, skinSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT Win32Skin::onEditMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCALCSIZE: {
        // A one-pixel frame of our own, and room above and below the text.
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        auto* rect = reinterpret_cast<RECT*>(lParam); // the first rectangle either way
        const int padding = editPadding(hwnd);
        rect->left += 1;
        rect->right -= 1;
        rect->top += 1 + padding;
        rect->bottom -= 1 + padding;
        rect->right = std::max(rect->right, rect->left);
        rect->bottom = std::max(rect->bottom, rect->top);
        return result;
    }
    case WM_NCPAINT:
        paintEditFrame(hwnd);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, &Win32Skin::editProc, skinSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT Win32Skin::onTextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        // The font changes before the text, so the new text is drawn only once, in its size.
        if (const Control* control = find(hwnd); control != nullptr && lParam != 0) {
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            const HFONT fitting = font(fittingPixels(*control, text));
            if (reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)) != fitting) {
                SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fitting), FALSE);
            }
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, &Win32Skin::textProc, skinSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace tarvolin
