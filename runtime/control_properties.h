// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which property of setControlProperty applies to which kind of control: the
// one table both runtimes follow, and the control a property call reaches.

#include "runtime/runtime.h"
#include "runtime/window_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarvolin {

// What a property sets on a control.
enum class PropertyPart {
    none,     // nothing: the control does not take that property
    text,     // the text it shows; takes a text
    interval, // a timer's interval in milliseconds; takes a number
};

struct PropertyRule {
    ControlKind kind;
    int property;
    PropertyPart part;
};

// 8 is a label's text or a timer's interval, 10 a button's caption. Every
// other pair of kind and property sets nothing.
inline constexpr std::array<PropertyRule, 3> propertyTable{{
    {ControlKind::label, propertyText, PropertyPart::text},
    {ControlKind::timer, propertyText, PropertyPart::interval},
    {ControlKind::button, propertyCaption, PropertyPart::text},
}};

constexpr PropertyPart propertyPart(ControlKind kind, int property)
{
    for (const PropertyRule& rule : propertyTable) {
        if (rule.kind == kind && rule.property == property) {
            return rule.part;
        }
    }
    return PropertyPart::none;
}

// The control whose text a text given to property `property` of `control`
// sets: its index in `description`, or none.
std::optional<std::size_t> textTarget(std::span<const ControlDescriptor> description, std::string_view control,
                                      int property);

// The timer a number given to property `property` of `control` restarts with
// that interval: its index in `description`, or none. A negative number is no
// interval.
std::optional<std::size_t> intervalTarget(std::span<const ControlDescriptor> description, std::string_view control,
                                          int property, std::int32_t value);

} // namespace tarvolin
