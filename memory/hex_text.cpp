// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/hex_text.h"

#include <cmath>
#include <limits>

namespace tarvolin {
namespace {

constexpr double digitValue(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

std::int64_t truncateToInt64(double value) noexcept
{
    // 2^63 is exact in a double; anything at or beyond it (or NaN) has no
    // signed 64-bit value.
    constexpr double limit = 9223372036854775808.0;
    // The negated test also catches NaN, for which both comparisons are false; casting NaN or an
    // out-of-range value would be undefined behaviour.
    if (!(value >= -limit && value < limit)) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

std::uint32_t hexTextToInt(std::string_view text, std::string* sumText)
{
    std::int64_t sum = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 1; i <= n; ++i) {
        const double digit = digitValue(text[i - 1]);
        const double weight = std::pow(16.0, static_cast<double>(n - i));
        // For "1F" the first step gives 1 * 16 = 16 and the second 16 + 15 * 1 = 31; an empty text
        // skips the loop and yields 0.
        sum = truncateToInt64(static_cast<double>(sum) + digit * weight);
    }
    if (sumText != nullptr) {
        *sumText = std::to_string(sum);
    }
    // Unsigned conversion keeps the value modulo 2^32, so a final sum of 0x8000000000000000
    // returns 0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum));
}

} // namespace tarvolin
