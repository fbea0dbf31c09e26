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
    bool decimal(std::int64_t low, std::int64_t high, bool sign, std::int64_t& out)
    {
        std::size_t digitsAt = (sign && !text_.empty() && text_.front() == '-') ? 1 : 0;
        std::size_t end = digitsAt;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9' && end - digitsAt < 11) {
            ++end;
        }
        const std::size_t digits = end - digitsAt;
        if (digits == 0 || (digits > 1 && text_[digitsAt] == '0') || (end < text_.size() && isDigit(text_[end]))) {
            return false;
        }
        if (digitsAt == 1 && digits == 1 && text_[1] == '0') {
            return false; // "-0"
        }
        std::int64_t value = 0;
        const auto [ptr, error] = std::from_chars(text_.data(), text_.data() + end, value);
        if (error != std::errc{} || ptr != text_.data() + end || value < low || value > high) {
            return false;
        }
        out = value;
        text_.remove_prefix(end);
        return true;
    }

    bool address(std::uint32_t& out)
    {
        if (text_.size() < 8) {
            return false;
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
                return false;
            }
            value = value << 4 | digit;
        }
        out = value;
        text_.remove_prefix(8);
        return true;
    }

    [[nodiscard]] bool atEnd() const { return text_.empty(); }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
};

constexpr std::int64_t int32Low = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32High = std::numeric_limits<std::int32_t>::max();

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
bool answer(Cursor& cursor, Reply& reply)
{
    std::int64_t number = 0;
    if (cursor.literal("OK ")) {
        if (!cursor.decimal(int32Low, int32High, true, number)) {
            return false;
        }
        reply = {Outcome::done, static_cast<std::int32_t>(number), 0};
        return true;
    }
    if (cursor.literal("NO")) {
        reply = {Outcome::refused, 0, 0};
        return true;
    }
    if (cursor.literal("ERR ") && cursor.decimal(0, 4095, false, number)) {
        reply = {Outcome::failed, 0, static_cast<int>(number)};
        return true;
    }
    return false;
}

} // namespace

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
    if (text.size() > maxMessageBytes) {
        return std::nullopt;
    }
    Cursor cursor(text);
    Request request;
    std::int64_t pid = 0;
    if (!cursor.decimal(1, int32High, false, pid)) {
        return std::nullopt;
    }
    request.pid = static_cast<std::uint32_t>(pid);
    while (!cursor.atEnd()) {
        Item item;
        if (cursor.literal(";R ")) {
            item.operation = Operation::read;
        } else if (cursor.literal(";W ")) {
            item.operation = Operation::write;
        } else {
            return std::nullopt;
        }
        if (request.items.size() == maxItems || !cursor.address(item.address)) {
            return std::nullopt;
        }
        if (item.operation == Operation::write) {
            std::int64_t value = 0;
            if (!cursor.literal(" ") || !cursor.decimal(int32Low, int32High, true, value)) {
                return std::nullopt;
            }
            item.value = static_cast<std::int32_t>(value);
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
        if (!text.empty()) {
            text += ';';
        }
        switch (reply.outcome) {
        case Outcome::done:
            text += "OK " + std::to_string(reply.value);
            break;
        case Outcome::refused:
            text += "NO";
            break;
        case Outcome::failed:
            text += "ERR " + std::to_string(reply.error);
            break;
        }
    }
    return text;
}

std::optional<std::vector<Reply>> parseReplies(std::string_view text, std::size_t count)
{
    Cursor cursor(text);
    std::vector<Reply> replies(count);
    for (std::size_t i = 0; i < count; ++i) {
        if ((i > 0 && !cursor.literal(";")) || !answer(cursor, replies[i])) {
            return std::nullopt;
        }
    }
    if (count == 0 || !cursor.atEnd()) {
        return std::nullopt;
    }
    return replies;
}

} // namespace tarvolin::helper
