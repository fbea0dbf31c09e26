// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the trainer says to its privileged helper and what the helper answers:
// one datagram a refresh cycle, the whole cycle's transfers in one process.
// The grammar is strict and tiny because the side that parses requests holds
// a capability.
//
//   request:  <pid> (";R " <address> | ";W " <address> " " <value>){1,24}
//   reply:    <answer> (";" <answer>)*, one answer per item, in order
//   answer:   "OK " <value>  |  "NO"  |  "ERR " <errno>
//
// <pid> is decimal 1 to 2147483647 without leading zeros, <address> exactly
// eight upper-case hexadecimal digits, <value> a signed 32-bit decimal without
// leading zeros. "NO" is a refusal by the helper's own rules; "ERR" carries
// the kernel's error of the transfer (EPERM when the helper has no capability).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::helper {

// Twelve readouts and twelve locks at most.
inline constexpr std::size_t maxItems = 24;
inline constexpr std::size_t maxMessageBytes = 1024;

enum class Operation { read, write };

struct Item {
    Operation operation = Operation::read;
    std::uint32_t address = 0;
    std::int32_t value = 0; // only for a write
};

struct Request {
    std::uint32_t pid = 0;
    std::vector<Item> items;
};

// One item's answer: "OK", "NO" or "ERR".
enum class ItemOutcome { done, refused, failed };

struct Reply {
    ItemOutcome outcome = ItemOutcome::failed;
    std::int32_t value = 0; // what was read; 0 for a write
    int error = 0;          // the transfer's errno when it failed
};

std::string formatRequest(const Request& request);
std::optional<Request> parseRequest(std::string_view text);

std::string formatReplies(std::span<const Reply> replies);
// Exactly `count` answers, or none.
std::optional<std::vector<Reply>> parseReplies(std::string_view text, std::size_t count);

} // namespace tarvolin::helper
