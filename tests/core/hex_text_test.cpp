// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarvolin {
namespace {

struct HexCase {
    const char* text;
    std::uint32_t expected;
    const char* sum;
    friend void PrintTo(const HexCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class HexTextToInt : public testing::TestWithParam<HexCase> {};

TEST_P(HexTextToInt, GivesTheLow32BitsOfTheSum)
{
    const HexCase& c = GetParam();
    std::string sum = "untouched";
    EXPECT_EQ(hexTextToInt(c.text, &sum), c.expected) << c.text;
    EXPECT_EQ(sum, c.sum) << c.text;
    EXPECT_EQ(hexTextToInt(c.text), c.expected) << "without the sum text: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexTextToInt,
    testing::Values(HexCase{"2C335FAC", 741564332u, "741564332"}, HexCase{"2C336D14", 741567764u, "741567764"},
                    HexCase{"", 0u, "0"}, HexCase{"0", 0u, "0"}, HexCase{"F", 15u, "15"},
                    HexCase{"FFFFFFFF", 0xFFFFFFFFu, "4294967295"}, HexCase{"80000000", 0x80000000u, "2147483648"},
                    HexCase{"100000000", 0u, "4294967296"}, HexCase{"123456789", 0x23456789u, "4886718345"},
                    // 2^52 - 1: the largest sum every double step still carries exactly.
                    HexCase{"FFFFFFFFFFFFF", 0xFFFFFFFFu, "4503599627370495"},
                    // Lower-case digits count as their upper-case values.
                    HexCase{"2c335fac", 741564332u, "741564332"},
                    // Anything else is a zero digit that keeps its place.
                    HexCase{"1G", 16u, "16"}, HexCase{"G1", 1u, "1"}, HexCase{"0x10", 16u, "16"},
                    // Past 2^63 a step has no 64-bit value: x86's conversion gives 0x8000000000000000,
                    // and the later steps add to that.
                    HexCase{"FFFFFFFFFFFFFFFF", 0u, "-8070450532247928832"},
                    HexCase{"10000000000000000", 0u, "-9223372036854775808"}));

TEST(HexTextToIntBits, AllBitsSetIsMinusOneAsSigned)
{
    EXPECT_EQ(static_cast<std::int32_t>(hexTextToInt("FFFFFFFF")), -1);
    EXPECT_EQ(static_cast<std::int32_t>(hexTextToInt("80000000")), INT32_MIN);
}

TEST(HexTextToIntBits, AgreesWithIntegerConversionUpTo13Digits)
{
    // Every step is exact up to 13 digits, so whole-integer arithmetic must agree.
    std::string text;
    std::uint64_t value = 0;
    const std::string digits = "0123456789ABCDEF";
    for (int i = 0; i < 13; ++i) {
        const int d = (i * 7 + 11) % 16;
        text += digits[static_cast<std::size_t>(d)];
        value = value * 16 + static_cast<std::uint64_t>(d);
        EXPECT_EQ(hexTextToInt(text), static_cast<std::uint32_t>(value)) << text;
    }
}

} // namespace
} // namespace tarvolin
