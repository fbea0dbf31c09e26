// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wire/helper_protocol.h"

#include <charconv>
#include <limits>

namespace tarvolin::helper {
namespace {

// Reads the text front to back; every step either takes exactly what the
// grammar allows there or fails, and nothing may be left at the end.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Takes `word` only on a full match and otherwise leaves the cursor where it was, so callers
    // can try one alternative after another. substr() stops at the end of the text, so a text
    // shorter than `word` just compares unequal.
    bool literal(std::string_view word)
    {
        if (text_.substr(0, word.size()) != word) {
            return false;
        }
        text_.remove_prefix(word.size());
        return true;
    }

    // Decimal digits without a leading zero ("0" itself is allowed), with an
    // optional '-' in front when `sign` is set, in [low, high].
    std::optional<std::int64_t> decimal(std::int64_t low, std::int64_t high, bool sign)
    {
        std::size_t digitsAt = (sign && !text_.empty() && text_.front() == '-') ? 1 : 0;
        std::size_t end = digitsAt;
        // Stops after 11 digits, one more than any 32-bit value has, so from_chars below cannot
        // overflow 64 bits. With 12 digits the loop ends on a digit, which the isDigit() test then
        // refuses.
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9' && end - digitsAt < 11) {
            ++end;
        }
        const std::size_t digits = end - digitsAt;
        // Refuses no digits at all, a leading zero as in "007", and a number that goes on past the
        // cap.
        if (digits == 0 || (digits > 1 && text_[digitsAt] == '0') || (end < text_.size() && isDigit(text_[end]))) {
            return std::nullopt;
        }
        if (digitsAt == 1 && digits == 1 && text_[1] == '0') {
            return std::nullopt; // "-0"
        }
        std::int64_t value = 0;
        // Starts at the sign, not at `digitsAt`, since from_chars reads a '-' itself: "-5;" has
        // `end` 2 and gives -5.
        const auto [ptr, error] = std::from_chars(text_.data(), text_.data() + end, value);
        if (error != std::errc{} || ptr != text_.data() + end || value < low || value > high) {
            return std::nullopt;
        }
        // Reached only when every check has passed, so a refused number leaves the cursor unmoved.
        text_.remove_prefix(end);
        return value;
    }

    // Exactly eight upper-case hexadecimal digits.
    std::optional<std::uint32_t> address()
    {
        if (text_.size() < 8) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const char c = text_[i];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
            // Each digit pushes the earlier ones up four bits, so eight fill the 32 bits exactly:
            // "0000001F" goes 0, 1, then 1 * 16 + 15 = 31.
            value = value << 4 | digit;
        }
        text_.remove_prefix(8);
        return value;
    }

    [[nodiscard]] bool atEnd() const { return text_.empty(); }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
};

// Held in 64 bits, so decimal() compares the range before its callers narrow the value.
constexpr std::int64_t int32Low = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32High = std::numeric_limits<std::int32_t>::max();

// Fills from the last digit back and keeps the leading zeros, as address() demands eight digits:
// 31 gives "0000001F".
std::string hex8(std::uint32_t value)
{
    static constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

// One answer at the cursor.
std::optional<Reply> answer(Cursor& cursor)
{
    if (cursor.literal("OK ")) {
        const auto value = cursor.decimal(int32Low, int32High, true);
        return value ? std::optional(Reply{ItemOutcome::done, static_cast<std::int32_t>(*value), 0}) : std::nullopt;
    }
    // What follows "NO" is not looked at here; "NOT" fails in parseReplies(), which wants a ';' or
    // the end next.
    if (cursor.literal("NO")) {
        return Reply{ItemOutcome::refused, 0, 0};
    }
    if (cursor.literal("ERR ")) {
        // 4095 is the highest error number a Linux system call can return.
        const auto error = cursor.decimal(0, 4095, false);
        return error ? std::optional(Reply{ItemOutcome::failed, 0, static_cast<int>(*error)}) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Checks no limits itself: a pid of 0, no items or more than `maxItems` give a text parseRequest()
// refuses. Pid 42 with a read at 0x1F and a write of -5 at 0x20 gives "42;R 0000001F;W 00000020
// -5".
std::string formatRequest(const Request& request)
{
    std::string text = std::to_string(request.pid);
    for (const Item& item : request.items) {
        text += item.operation == Operation::read ? ";R " : ";W ";
        text += hex8(item.address);
        if (item.operation == Operation::write) {
            text += ' ';
            text += std::to_string(item.value);
        }
    }
    return text;
}

std::optional<Request> parseRequest(std::string_view text)
{
    // The longest valid request is well below this: 10 digits of pid and 24 writes of 23
    // characters make 562.
    if (text.size() > maxMessageBytes) {
        return std::nullopt;
    }
    Cursor cursor(text);
    const auto pid = cursor.decimal(1, int32High, false);
    if (!pid) {
        return std::nullopt;
    }
    Request request;
    request.pid = static_cast<std::uint32_t>(*pid);
    // One item a pass, and each must open with its own ';', so a trailing ';' fails the whole
    // request.
    while (!cursor.atEnd()) {
        Item item;
        if (cursor.literal(";R ")) {
            item.operation = Operation::read;
        } else if (cursor.literal(";W ")) {
            item.operation = Operation::write;
        } else {
            return std::nullopt;
        }
        // The count is tested before the address is read, so a 25th item refuses the request
        // instead of being dropped.
        const auto address = request.items.size() < maxItems ? cursor.address() : std::nullopt;
        if (!address) {
            return std::nullopt;
        }
        item.address = *address;
        if (item.operation == Operation::write) {
            const auto value = cursor.literal(" ") ? cursor.decimal(int32Low, int32High, true) : std::nullopt;
            if (!value) {
                return std::nullopt;
            }
            item.value = static_cast<std::int32_t>(*value);
        }
        request.items.push_back(item);
    }
    if (request.items.empty()) {
        return std::nullopt;
    }
    return request;
}

std::string formatReplies(std::span<const Reply> replies)
{
    std::string text;
    for (const Reply& reply : replies) {
        // Each answer adds some text, so an empty `text` means the first one, which takes no
        // separator.
        if (!text.empty()) {
            text += ';';
        }
        switch (reply.outcome) {
        case ItemOutcome::done:
            text += "OK " + std::to_string(reply.value);
            break;
        case ItemOutcome::refused:
            text += "NO";
            break;
        case ItemOutcome::failed:
            text += "ERR " + std::to_string(reply.error);
            break;
        }
    }
    return text;
}

// `count` is the number of items asked for; answers carry no address and match their items by
// position alone, so one too few or too many voids them all.
std::optional<std::vector<Reply>> parseReplies(std::string_view text, std::size_t count)
{
    Cursor cursor(text);
    std::vector<Reply> replies;
    for (std::size_t i = 0; i < count; ++i) {
        const auto reply = i == 0 || cursor.literal(";") ? answer(cursor) : std::nullopt;
        if (!reply) {
            return std::nullopt;
        }
        replies.push_back(*reply);
    }
    // A count of 0 gives none even for an empty text.
    if (count == 0 || !cursor.atEnd()) {
        return std::nullopt;
    }
    return replies;
}

} // namespace tarvolin::helper
