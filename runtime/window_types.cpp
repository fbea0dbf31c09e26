// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/window_types.h"

namespace tarvolin {

// Linear searches over a window's description, keeping no state: each gives the position of the
// first match, or nullopt when nothing matches.
std::optional<std::size_t> windowIndex(std::span<const ControlDescriptor> description)
{
    for (std::size_t i = 0; i < description.size(); ++i) {
        if (description[i].kind == ControlKind::window) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> controlIndex(std::span<const ControlDescriptor> description, std::string_view name)
{
    // Unnamed descriptors, the window's among them, hold an empty name and would otherwise match
    // here.
    if (name.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < description.size(); ++i) {
        if (description[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace tarvolin
