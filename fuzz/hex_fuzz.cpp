// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: any bytes through the address conversion. Beyond the
// sanitizers (a double out of the 64-bit range converted to an integer is
// caught there) it checks the value against the C library's reading: up to 13
// characters, where every step is exact, the result is the low 32 bits of
// strtoull's value of the text with each non-digit read as 0, and the sum
// text is that whole value.
#include "fuzz/require.h"
#include "memory/hex_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using tarvolin::fuzz::require;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string sum;
    const std::uint32_t value = tarvolin::hexTextToInt(text, &sum);
    require(!sum.empty());
    require(tarvolin::hexTextToInt(text) == value);
    if (size > 13) {
        return 0;
    }
    std::string digits(text);
    for (char& c : digits) {
        c = isHexDigit(c) ? c : '0';
    }
    const unsigned long long expected = digits.empty() ? 0 : std::strtoull(digits.c_str(), nullptr, 16);
    require(value == static_cast<std::uint32_t>(expected));
    require(sum == std::to_string(expected));
    return 0;
}
