// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win32/win32_edit_frame.h"

#include "app/win32/win32_skin_drawing.h"
#include "platform/win32/gdi.h"

#include <commctrl.h>

#include <algorithm>

namespace tarvolin {
namespace {

int textPadding(HWND edit)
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

void paintFrame(HWND edit, const EditFrame& frame)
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
    FillRect(dc.get(), &outer, frame.background);
    // The box being typed into stands out by a brighter rim.
    const win32::UniqueBrush border(
        CreateSolidBrush(toColorRef(GetFocus() == edit ? frame.focusBorder : frame.border)));
    FrameRect(dc.get(), &outer, border.get());
}

} // namespace

std::optional<LRESULT> answerForEditFrame(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, const EditFrame& frame)
{
    switch (message) {
    case WM_NCCALCSIZE: {
        // A one-pixel frame of our own, and room above and below the text.
        const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
        auto* rect = reinterpret_cast<RECT*>(lParam); // the first rectangle either way
        const int padding = textPadding(edit);
        rect->left += 1;
        rect->right -= 1;
        rect->top += 1 + padding;
        rect->bottom -= 1 + padding;
        rect->right = std::max(rect->right, rect->left);
        rect->bottom = std::max(rect->bottom, rect->top);
        return result;
    }
    case WM_NCPAINT:
        paintFrame(edit, frame);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
        RedrawWindow(edit, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        return result;
    }
    default:
        return std::nullopt;
    }
}

} // namespace tarvolin
