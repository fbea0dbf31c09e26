// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win32/win32_runtime.h"

#include "runtime/control_properties.h"
#include "app/win32/resource_ids.h"
#include "app/win32/win32_file_system.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "ui/shown_texts.h"

#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

namespace tarvolin {
namespace {

constexpr wchar_t windowClassName[] = L"TarvolinMainWindow";
constexpr int firstControlId = 1000;
constexpr UINT_PTR decorationSubclassId = 1;
// A decoration's frame: its first three colours, one pixel each.
constexpr int decorationFrames = 3;

// A fixed-size window with a title bar, a close and a minimise box.
constexpr DWORD mainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// AdjustWindowRectEx and CreateWindowExW must be given the same styles, or the client area would
// not come out at the described size.
constexpr DWORD mainWindowExStyle = 0;

// RGB puts red in the lowest byte, so {255, 128, 0} becomes 0x000080FF.
COLORREF toColorRef(Rgb colour)
{
    return RGB(colour.r, colour.g, colour.b);
}

// Row labels: one line, left, vertically centred. The clock and the note are
// centred; a decorated label is a one-line banner, so it is also centred
// vertically, while the note keeps its lines from the top.
DWORD labelStyle(const ControlStyle& style)
{
    // SS_NOPREFIX shows an ampersand as it is; without it the static would drop it and underline
    // the next character.
    DWORD s = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
    if (style.placement == TextPlacement::rowLabel) {
        s |= SS_LEFT | SS_CENTERIMAGE;
    } else {
        s |= SS_CENTER;
        if (style.decorationCode != 0) {
            s |= SS_CENTERIMAGE;
        }
    }
    return s;
}

win32::UniqueFont createFont(const FontDescriptor& font)
{
    LOGFONTW record{};
    // The sign matters: GDI takes a negative height as the character height and a positive one as
    // the cell height, so -16 and 16 give different sizes.
    record.lfHeight = font.height;
    record.lfWeight = font.weight;
    record.lfItalic = font.italic ? TRUE : FALSE;
    record.lfUnderline = font.underline ? TRUE : FALSE;
    record.lfStrikeOut = font.strikeOut ? TRUE : FALSE;
    record.lfCharSet = static_cast<BYTE>(font.charSet);
    record.lfOutPrecision = OUT_DEFAULT_PRECIS;
    record.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    record.lfQuality = DEFAULT_QUALITY;
    record.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    const std::wstring face = win32::toWide(font.face);
    // copy adds no terminator. The record starts zeroed and at most 31 characters are written, so
    // a longer name is cut and still ends in a null.
    face.copy(record.lfFaceName, LF_FACESIZE - 1);
    return win32::UniqueFont(CreateFontIndirectW(&record));
}

// Every decoration is drawn as a frame of its first three colours, outermost
// first, one pixel each, just inside the label's edge.
void drawDecoration(HWND label, const ControlStyle& style)
{
    RECT rect{};
    GetClientRect(label, &rect);
    const win32::WindowDc dc(label);
    if (dc.get() == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < decorationFrames; ++i) {
        const win32::UniqueBrush brush(CreateSolidBrush(toColorRef(style.decorationColours[i])));
        FrameRect(dc.get(), &rect, brush.get());
        InflateRect(&rect, -1, -1);
    }
}

// The part of a decorated label inside its frame.
RECT insideDecoration(HWND label)
{
    RECT rect{};
    GetClientRect(label, &rect);
    InflateRect(&rect, -decorationFrames, -decorationFrames);
    return rect;
}

void registerWindowClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    // One procedure serves all windows of the class, because each window finds its own runtime
    // through its user data.
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    // Shared icons belong to the system: nothing to destroy. A module without
    // the icon (a test program) gets the default one.
    windowClass.hIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(TARVOLIN_ICON), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    windowClass.hIconSm =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(TARVOLIN_ICON), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    // A system brush, which must not be deleted. It is the same colour that labels without a
    // background get in WM_CTLCOLORSTATIC, so they blend into the window.
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = windowClassName;
    // A second runtime in the same process finds the class already there.
    RegisterClassExW(&windowClass);
}

} // namespace

Win32Runtime::Win32Runtime(std::string folder) : folder_(std::move(folder))
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
}

Win32Runtime::~Win32Runtime()
{
    if (window_ != nullptr) {
        // Going away with the runtime is not the user closing the window: no
        // quit message is left behind for the thread.
        destroying_ = true;
        // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, so handle still runs
        // on a complete object and has cleared window_ by the end of this call.
        DestroyWindow(window_);
    }
}

int Win32Runtime::controlId(std::size_t descriptorIndex)
{
    return firstControlId + static_cast<int>(descriptorIndex);
}

void Win32Runtime::loadWindow(std::span<const ControlDescriptor> description, EventDispatcher dispatch)
{
    dispatch_ = std::move(dispatch);
    controls_.clear();
    description_ = {};
    const std::optional<std::size_t> mainIndex = windowIndex(description);
    if (!mainIndex) {
        return;
    }
    description_ = description;
    // Sized once: the label painter keeps pointers into it.
    controls_.resize(description.size());
    chooseGuiFont();

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerWindowClass(instance, &Win32Runtime::windowProc);

    const ControlDescriptor& main = description[*mainIndex];
    RECT outer{0, 0, main.width, main.height};
    AdjustWindowRectEx(&outer, mainWindowStyle, FALSE, mainWindowExStyle);
    const std::wstring title = win32::toWide(main.text);
    CreateWindowExW(mainWindowExStyle, windowClassName, title.c_str(), mainWindowStyle, main.left, main.top,
                    outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        return;
    }

    for (std::size_t i = 0; i < description.size(); ++i) {
        createControl(description[i], i);
    }

    // The skin layer is applied here, so the controls it draws already exist.
    if (main.handler.handler != HandlerId::none) {
        deliver(main.handler);
    }

    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
}

void Win32Runtime::createControl(const ControlDescriptor& descriptor, std::size_t index)
{
    Control& control = controls_[index];
    control.descriptor = &descriptor;
    control.id = controlId(index);

    const wchar_t* className = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    switch (descriptor.kind) {
    case ControlKind::label:
        className = L"STATIC";
        style = labelStyle(descriptor.style);
        break;
    case ControlKind::editBox:
        className = L"EDIT";
        style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case ControlKind::button:
        className = L"BUTTON";
        style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
        break;
    case ControlKind::timer:
        // A timer runs from the moment the window is built.
        SetTimer(window_, static_cast<UINT_PTR>(control.id), static_cast<UINT>(std::max(descriptor.interval, 0)),
                 nullptr);
        return;
    case ControlKind::window:
        return;
    }

    const std::wstring text = win32::toWide(descriptor.text);
    // Control identifiers travel in the menu parameter of a child window.
    control.hwnd = CreateWindowExW(
        exStyle, className, text.c_str(), style, descriptor.left, descriptor.top, descriptor.width, descriptor.height,
        window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), GetModuleHandleW(nullptr), nullptr);
    if (control.hwnd == nullptr) {
        return;
    }

    if (descriptor.style.font) {
        control.font = drawable(descriptor, createFont(*descriptor.style.font));
    }
    const HGDIOBJ font = control.font ? static_cast<HGDIOBJ>(control.font.get()) : guiFont();
    SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    if (descriptor.style.background) {
        control.background = win32::UniqueBrush(CreateSolidBrush(toColorRef(*descriptor.style.background)));
    }
    if (descriptor.kind == ControlKind::label && descriptor.style.decorationCode != 0) {
        SetWindowSubclass(control.hwnd, &Win32Runtime::decoratedLabelProc, decorationSubclassId,
                          reinterpret_cast<DWORD_PTR>(&control));
    }
}

void Win32Runtime::chooseGuiFont()
{
    // The description's own texts, and all the trainer's controls show later.
    std::vector<ShownText> texts = shownTexts();
    for (const ControlDescriptor& d : description_) {
        if (!d.text.empty() && (d.kind == ControlKind::label || d.kind == ControlKind::button)) {
            texts.push_back({d.name, std::string(d.text)});
        }
    }
    fontNeeds_ = fontNeeds(description_, texts);
    carriedGuiFont_.reset();
    const auto stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (const FontNeed& need : fontNeeds_) {
        if (!need.font && !drawsEveryCharacter(stock, need.characters)) {
            carriedGuiFont_ = carriedFace().like(stock);
            return;
        }
    }
}

HFONT Win32Runtime::guiFont() const
{
    return carriedGuiFont_ ? carriedGuiFont_.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

win32::UniqueFont Win32Runtime::drawable(const ControlDescriptor& descriptor, win32::UniqueFont font)
{
    const FontNeed* need = needOf(fontNeeds_, descriptor);
    if (!font || need == nullptr || drawsEveryCharacter(font.get(), need->characters)) {
        return font;
    }
    win32::UniqueFont carried = carriedFace().like(font.get());
    return carried ? std::move(carried) : std::move(font);
}

const CarriedFace& Win32Runtime::carriedFace()
{
    if (!carriedFace_) {
        carriedFace_ = std::make_unique<CarriedFace>();
    }
    return *carriedFace_;
}

void Win32Runtime::runMessageLoop()
{
    MSG message{};
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop. window_ is
    // tested first, so the call does not wait for messages when there is no window.
    while (window_ != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Turns key presses into WM_CHAR, without which nothing could be typed into the edit
        // boxes.
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32Runtime::setControlProperty(std::string_view control, int property, std::string_view text)
{
    const std::optional<std::size_t> target = textTarget(description_, control, property);
    if (!target || controls_[*target].hwnd == nullptr) {
        return;
    }
    const HWND hwnd = controls_[*target].hwnd;
    const std::wstring shown = win32::toWide(text);
    // The cycle sets every caption and most readouts to what they already
    // show; a control given its own text again repaints all the same.
    std::wstring current(shown.size() + 2, L'\0');
    const int length = GetWindowTextW(hwnd, current.data(), static_cast<int>(current.size()));
    if (length >= 0 && current.compare(0, static_cast<std::size_t>(length), shown) == 0 &&
        static_cast<std::size_t>(length) == shown.size()) {
        return;
    }
    SetWindowTextW(hwnd, shown.c_str());
}

void Win32Runtime::setControlProperty(std::string_view control, int property, std::int32_t value)
{
    const std::optional<std::size_t> target = intervalTarget(description_, control, property, value);
    // Without a window SetTimer would ignore the identifier and start a new timer whose ticks
    // never reach windowProc.
    if (!target || window_ == nullptr) {
        return;
    }
    // The same identifier: the timer starts over with the new interval.
    SetTimer(window_, static_cast<UINT_PTR>(controls_[*target].id), static_cast<UINT>(value), nullptr);
}

DateTime Win32Runtime::currentDateTime()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The values are matched by position. SYSTEMTIME also holds the weekday and the milliseconds,
    // which are left out.
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::string Win32Runtime::runtimeFolder()
{
    // A folder given to the constructor is returned as it stands; no separator is added to it.
    if (!folder_.empty()) {
        return folder_;
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length means a whole path. Otherwise the buffer doubles, from 260 to 520 to
        // 1040 characters, and the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Up to and including the last backslash: "1.skn" is joined right after it.
    const std::size_t separator = path.find_last_of(L'\\');
    // In "C:\Apps\tool.exe" the last backslash is at index 7, so 8 characters stay: "C:\Apps\". A
    // path without a backslash gives an empty string.
    path.resize(separator == std::wstring::npos ? 0 : separator + 1);
    return win32::toUtf8(path);
}

bool Win32Runtime::writeBytesToFile(const std::string& path, std::span<const std::byte> bytes)
{
    Win32FileSystem files;
    return replaceFile(files, path, bytes);
}

HWND Win32Runtime::control(std::string_view name) const
{
    const Control* found = findByName(name);
    return found != nullptr ? found->hwnd : nullptr;
}

void Win32Runtime::forEachControl(const ControlVisitor& visit) const
{
    for (const Control& control : controls_) {
        // Leaves out timers, the window's own slot and children that could not be created. Once
        // the window is gone it leaves out everything.
        if (control.hwnd != nullptr) {
            visit(*control.descriptor, control.hwnd);
        }
    }
}

// With 5 descriptors the identifiers 1000 to 1004 are in range. Anything else gives null, as does
// a slot createControl has not reached yet, whose descriptor is still null.
const Win32Runtime::Control* Win32Runtime::findById(int id) const
{
    // Control i is descriptor i; the window's own has no identifier.
    if (id < firstControlId || static_cast<std::size_t>(id - firstControlId) >= controls_.size()) {
        return nullptr;
    }
    const Control& found = controls_[static_cast<std::size_t>(id - firstControlId)];
    return found.descriptor != nullptr && found.descriptor->kind != ControlKind::window ? &found : nullptr;
}

const Win32Runtime::Control* Win32Runtime::findByName(std::string_view name) const
{
    const std::optional<std::size_t> found = controlIndex(description_, name);
    return found ? &controls_[*found] : nullptr;
}

void Win32Runtime::deliver(const HandlerBinding& binding)
{
    if (dispatch_ && binding.handler != HandlerId::none) {
        dispatch_(binding);
    }
}

LRESULT CALLBACK Win32Runtime::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE brings the creation parameter. Storing the runtime in the user data here lets
    // the messages that follow during creation reach handle.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* runtime = static_cast<Win32Runtime*>(create->lpCreateParams);
        runtime->window_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(runtime));
    }
    auto* runtime = reinterpret_cast<Win32Runtime*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no runtime is stored
    // yet; they get the default treatment.
    if (runtime == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return runtime->handle(hwnd, message, wParam, lParam);
}

LRESULT Win32Runtime::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER: {
        const Control* timer = findById(static_cast<int>(wParam));
        if (timer != nullptr && timer->descriptor->kind == ControlKind::timer) {
            deliver(timer->descriptor->handler);
        }
        return 0;
    }
    case WM_COMMAND: {
        const Control* source = findById(LOWORD(wParam));
        // Edit boxes send WM_COMMAND too, for instance when their text changes, and buttons have
        // other notifications. Both tests are needed so that nothing but a click runs a handler.
        if (source != nullptr && source->descriptor->kind == ControlKind::button && HIWORD(wParam) == BN_CLICKED) {
            deliver(source->descriptor->handler);
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        const Control* label = findById(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        if (label == nullptr) {
            break;
        }
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, toColorRef(label->descriptor->style.textColour));
        if (label->background) {
            // The background colour fills the cells behind the characters and the brush fills the
            // rest of the label. They have to match, or the text would stand in a box of another
            // colour.
            SetBkColor(dc, toColorRef(*label->descriptor->style.background));
            return reinterpret_cast<LRESULT>(label->background.get());
        }
        // No colour of its own: the window's.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DESTROY:
        if (!destroying_) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_NCDESTROY:
        // The children are gone with the window; a later lookup finds none.
        for (Control& control : controls_) {
            control.hwnd = nullptr;
        }
        window_ = nullptr;
        // From here windowProc finds no runtime and passes late messages to DefWindowProcW, so
        // they never touch the runtime.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32Runtime::decoratedLabelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                  UINT_PTR subclassId, DWORD_PTR data)
{
    const auto* control = reinterpret_cast<const Control*>(data);
    switch (message) {
    case WM_PAINT: {
        // The static control draws its text; the frame goes on top, at the
        // edge, where the part to paint reaches it.
        RECT update{};
        GetUpdateRect(hwnd, &update, FALSE);
        const RECT inner = insideDecoration(hwnd);
        RECT outside{};
        SubtractRect(&outside, &update, &inner);
        const bool reachesFrame = wParam != 0 || IsRectEmpty(&update) || !IsRectEmpty(&outside);
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        if (reachesFrame) {
            drawDecoration(hwnd, control->descriptor->style);
        }
        return result;
    }
    case WM_SETTEXT: {
        // A static control repaints all of itself when its text changes (Wine's
        // at once, frame and all): the text is only stored here, and the part
        // inside the frame is repainted, so the frame is never drawn again.
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        const RECT inner = insideDecoration(hwnd);
        InvalidateRect(hwnd, &inner, TRUE);
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, &Win32Runtime::decoratedLabelProc, subclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace tarvolin
