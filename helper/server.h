// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The requests of one trainer, served with a cache of one target.

#include "helper/target.h"
#include "platform/linux/wire/helper_protocol.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvolin::helper {

// The target of the last request is cached for the next and checked again at
// every request. It is dropped, and the pid opened afresh, when another pid
// is asked for, when it is refused, or when its memory is gone (it ended, or
// runs another program: its descriptors then belong to the memory it had).
class Server {
public:
    // An item the cheat table does not allow is refused alone; the others
    // go to the process once it has passed the checks.
    std::vector<Reply> serve(const Request& request);

private:
    // The replies to items the cheat table allows, one each, in their order.
    std::vector<Reply> transfer(std::uint32_t pid, std::span<const Item> items);

    std::optional<Target> cached_;
};

} // namespace tarvolin::helper
