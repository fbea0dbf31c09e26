// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shown_texts.h"

#include "memory/cheat_table.h"
#include "runtime/text.h"
#include "ui/window_description.h"

#include <cstdint>
#include <limits>

namespace tarvolin {

std::vector<ShownText> shownTexts()
{
    std::vector<ShownText> texts;
    for (const ControlDescriptor& d : windowDescription()) {
        // The title is the window manager's to draw, an edit box the user's to fill.
        if (d.kind != ControlKind::label && d.kind != ControlKind::button) {
            continue;
        }
        if (!d.text.empty()) {
            texts.push_back({d.name, std::string(d.text)});
        }
    }
    for (const CheatEntry& entry : cheatTable) {
        texts.push_back({entry.button, std::string(entry.offCaption)});
        texts.push_back({entry.button, std::string(lockedCaption)});
        // A failed read, the extremes, and every digit somewhere.
        texts.push_back({entry.readoutLabel, valueToText(-1)});
        texts.push_back({entry.readoutLabel, valueToText(std::numeric_limits<std::int32_t>::min())});
        texts.push_back({entry.readoutLabel, valueToText(std::numeric_limits<std::int32_t>::max())});
        texts.push_back({entry.readoutLabel, valueToText(std::int64_t{1234567890})});
    }
    // Every digit in every field of the date and the time.
    for (int digit = 0; digit <= 9; ++digit) {
        const DateTime moment{.year = 1111 * digit,
                              .month = digit,
                              .day = 10 + digit,
                              .hour = digit,
                              .minute = 10 * (digit % 6) + digit,
                              .second = digit};
        texts.push_back({clockLabelName, joinTexts({clockPrefix, valueToText(moment)})});
    }
    return texts;
}

} // namespace tarvolin
