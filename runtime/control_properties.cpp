// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/control_properties.h"

namespace tarvolin {
namespace {

// Finds the control a property call reaches: the name gives an index, and the kind found there
// must take the property as the part the caller wants. The text and interval lookups share this
// path and differ in that part.
std::optional<std::size_t> targetOf(std::span<const ControlDescriptor> description, std::string_view control,
                                    int property, PropertyPart part)
{
    const std::optional<std::size_t> found = controlIndex(description, control);
    // Property 8 on a timer is an interval, so a text lookup finds nothing.
    if (!found || propertyPart(description[*found].kind, property) != part) {
        return std::nullopt;
    }
    return found;
}

} // namespace

std::optional<std::size_t> textTarget(std::span<const ControlDescriptor> description, std::string_view control,
                                      int property)
{
    return targetOf(description, control, property, PropertyPart::text);
}

std::optional<std::size_t> intervalTarget(std::span<const ControlDescriptor> description, std::string_view control,
                                          int property, std::int32_t value)
{
    // Zero passes as an interval.
    if (value < 0) {
        return std::nullopt;
    }
    return targetOf(description, control, property, PropertyPart::interval);
}

} // namespace tarvolin
