// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window as data: the window itself, then 63 controls, in build order.

#include "memory/cheat_table.h"
#include "runtime/window_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The author's contact number, shown in the title and in the note. A placeholder
// until the author gives a real one.
#define TARVOLIN_CONTACT_NUMBER "000000000"

namespace tarvolin {

inline constexpr std::string_view windowTitle = "TarvolinV1.3《" TARVOLIN_CONTACT_NUMBER "》";
inline constexpr std::string_view clockLabelName = "标签41";
// What the clock shows before the date and the time.
inline constexpr std::string_view clockPrefix = "北京时间：";
inline constexpr std::string_view refreshTimerName = "时钟2";
inline constexpr std::string_view noteLabelName = "标签37";
inline constexpr int refreshIntervalMs = 1000;

inline constexpr std::size_t windowDescriptorCount = 64;
using WindowDescription = std::array<ControlDescriptor, windowDescriptorCount>;

const WindowDescription& windowDescription();

// The descriptor named `name` in the window description, or null.
const ControlDescriptor* findControl(std::string_view name);

} // namespace tarvolin
