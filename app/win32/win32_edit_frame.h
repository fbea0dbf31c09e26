// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame a skin gives an edit box on Windows: one pixel in the skin's
// border colour, brighter while the box has the focus, in place of the
// platform's sunken edge, and room above and below so the one line of text
// sits in the middle.

#include "app/skin_look.h"

#include <windows.h>

#include <optional>

namespace tarvolin {

struct EditFrame {
    HBRUSH background; // under the frame, where the text does not reach
    Rgb border;
    Rgb focusBorder;
};

// The messages of a framed edit box that the frame answers; none: the box's
// own answer. For a box subclassed with SetWindowSubclass.
std::optional<LRESULT> answerForEditFrame(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                          const EditFrame& frame);

} // namespace tarvolin
