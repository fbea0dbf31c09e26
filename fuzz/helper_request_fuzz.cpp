// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: the privileged helper's request parser on any bytes, and
// the reply parser the trainer uses. A text it accepts must be the one text
// its request formats to (no second spelling slips through), and whatever it
// accepts the table rule must judge without crashing.
#include "fuzz/require.h"
#include "helper/policy.h"
#include "platform/linux/wire/helper_protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using tarvolin::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvolin::helper;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto request = parseRequest(text)) {
        require(formatRequest(*request) == text);
        require(request->pid != 0 && request->pid <= 0x7FFFFFFFu);
        require(!request->items.empty() && request->items.size() <= maxItems);
        const auto again = parseRequest(formatRequest(*request));
        require(again && again->pid == request->pid && again->items.size() == request->items.size());
        for (std::size_t i = 0; i < request->items.size(); ++i) {
            const Item& item = request->items[i];
            require(again->items[i].operation == item.operation && again->items[i].address == item.address &&
                    again->items[i].value == item.value);
            static_cast<void>(tableAllows(item));
        }
    }
    for (std::size_t count = 1; count <= 3; ++count) {
        if (const auto replies = parseReplies(text, count)) {
            require(replies->size() == count && formatReplies(*replies) == text);
        }
    }
    return 0;
}
