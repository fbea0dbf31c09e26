#pragma once
// What the trainer says to its privileged helper and what the helper answers:
// one short line of text per datagram. The grammar is strict and tiny because
// the side that parses requests holds a capability.
//
//   request:  "R <pid> <address>"  |  "W <pid> <address> <value>"
//   reply:    "OK <value>"  |  "NO"  |  "ERR <errno>"
//
// <pid> is decimal 1 to 2147483647 without leading zeros, <address> exactly
// eight upper-case hexadecimal digits, <value> a signed 32-bit decimal without
// leading zeros. "NO" is a refusal by the helper's own rules; "ERR" carries
// the kernel's error of the transfer (EPERM when the helper has no capability).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin::helper {

inline constexpr std::size_t maxMessageBytes = 64;

enum class Operation { read, write };

struct Request {
    Operation operation = Operation::read;
    std::uint32_t pid = 0;
    std::uint32_t address = 0;
    std::int32_t value = 0; // only for a write
};

enum class Outcome { done, refused, failed };

struct Reply {
    Outcome outcome = Outcome::failed;
    std::int32_t value = 0; // what was read; 0 for a write
    int error = 0;          // the transfer's errno when it failed
};

std::string formatRequest(const Request& request);
std::optional<Request> parseRequest(std::string_view text);

std::string formatReply(const Reply& reply);
std::optional<Reply> parseReply(std::string_view text);

} // namespace tarvolin::helper
