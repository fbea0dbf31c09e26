// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolin {

// Converts a text of hexadecimal digits into the low 32 bits of its value.
//
// Each character is weighted with 16 to the power of the number of characters
// after it, computed in double precision, and added into a signed 64-bit sum
// that is truncated toward zero after every step; the result is the sum's low
// 32 bits. Up to 13 digits this is exact.
//
// Digits are "0"-"9" and "A"-"F"; "a"-"f" count as their upper-case values.
// Any other character counts as the digit 0 and keeps its place. A step whose
// outcome leaves the signed 64-bit range gives the sum 0x8000000000000000, as
// the x86 conversion does; only texts of 16 characters or more get there.
//
// When `sumText` is given, it receives the final 64-bit sum in decimal.
std::uint32_t hexTextToInt(std::string_view text, std::string* sumText = nullptr);

} // namespace tarvolin
