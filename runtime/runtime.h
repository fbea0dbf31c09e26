// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program asks of the platform that hosts its window.

#include "runtime/window_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin {

// Property numbers of setControlProperty.
inline constexpr int propertyText = 8;     // a label's text, or a timer's interval in ms
inline constexpr int propertyCaption = 10; // a button's caption

struct DateTime {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Called by the runtime for every event that has a handler in the description.
using EventDispatcher = std::function<void(const HandlerBinding&)>;

class Runtime {
public:
    virtual ~Runtime() = default;

    // Builds and shows the window and its controls in description order, binds
    // the handlers, starts the timers and delivers the window's creation event.
    // The description outlives the window.
    virtual void loadWindow(std::span<const ControlDescriptor> description, EventDispatcher dispatch) = 0;
    // Delivers events one at a time until the window is closed.
    virtual void runMessageLoop() = 0;

    // Texts are copied. Unknown controls are ignored.
    virtual void setControlProperty(std::string_view control, int property, std::string_view text) = 0;
    virtual void setControlProperty(std::string_view control, int property, std::int32_t value) = 0;

    virtual DateTime currentDateTime() = 0;
    // A folder for the skin file; the text ends with the platform's separator.
    virtual std::string runtimeFolder() = 0;
    // Afterwards the file holds exactly `bytes`; false when it could not be written.
    virtual bool writeBytesToFile(const std::string& path, std::span<const std::byte> bytes) = 0;
};

} // namespace tarvolin
