// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper/server.h"

#include "helper/policy.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <variant>

namespace tarvolin::helper {

// Splits the request by the table rule, passes the allowed items on as one batch, then merges the
// replies back by position.
std::vector<Reply> Server::serve(const Request& request)
{
    std::vector<bool> allowed;
    std::vector<Item> allowedItems;
    for (const Item& item : request.items) {
        allowed.push_back(tableAllows(item));
        if (allowed.back()) {
            allowedItems.push_back(item);
        }
    }
    // With nothing allowed, the process is neither opened nor checked, and the cached target stays
    // as it was.
    const std::vector<Reply> transferred =
        allowedItems.empty() ? std::vector<Reply>{} : transfer(request.pid, allowedItems);
    // Back in the request's order, the cheat table's refusals among them.
    std::vector<Reply> replies;
    // transfer returns one reply per item on every path, so this never runs past the end: for
    // allowed {yes, no, yes}, its two replies fill places 0 and 2.
    auto next = transferred.begin();
    for (const bool mayTransfer : allowed) {
        replies.push_back(mayTransfer ? *next++ : Reply{ItemOutcome::refused});
    }
    return replies;
}

std::vector<Reply> Server::transfer(std::uint32_t pid, std::span<const Item> items)
{
    if (cached_ && cached_->pid() != pid) {
        cached_.reset();
    }
    if (!cached_) {
        std::variant<Target, Reply> opened = Target::open(pid);
        // A failed open leaves the cache empty, so the next request tries again.
        if (const Reply* failure = std::get_if<Reply>(&opened)) {
            return std::vector<Reply>(items.size(), *failure);
        }
        cached_.emplace(std::move(std::get<Target>(opened)));
    }
    // Needed even just after opening, because Target::open does not look at the process's name.
    if (const std::optional<Reply> refusal = cached_->refusal()) {
        cached_.reset();
        return std::vector<Reply>(items.size(), *refusal);
    }
    std::vector<Reply> replies = cached_->transfer(items);
    // Its memory is gone: the next request opens what has the pid then.
    if (std::any_of(replies.begin(), replies.end(), [](const Reply& r) { return r.error == ESRCH; })) {
        cached_.reset();
    }
    return replies;
}

} // namespace tarvolin::helper
