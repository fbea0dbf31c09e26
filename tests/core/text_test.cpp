// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/text.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// Pins down how texts are joined and how integers and dates become text, including bytes and
// limits that a careless conversion would lose.
TEST(Text, JoinPutsNothingBetween)
{
    EXPECT_EQ(joinTexts({}), "");
    EXPECT_EQ(joinTexts({"北京时间：", "", "x"}), "北京时间：x");
    // The explicit length carries the zero byte into the join; cutting there would give one byte
    // and not four.
    EXPECT_EQ(joinTexts({std::string_view("a\0b", 3), "c"}), std::string("a\0bc", 4));
}

TEST(Text, IntegersAreSignedDecimal)
{
    EXPECT_EQ(valueToText(std::int64_t{0}), "0");
    EXPECT_EQ(valueToText(std::int64_t{-1}), "-1");
    EXPECT_EQ(valueToText(std::int64_t{INT32_MIN}), "-2147483648");
    EXPECT_EQ(valueToText(std::int64_t{999999999}), "999999999");
    EXPECT_EQ(valueToText(INT64_MIN), "-9223372036854775808");
}

TEST(Text, DateTimeReadsAsChineseDateAnd24HourTime)
{
    struct Case {
        DateTime t;
        const char* text;
    };
    // Month and day have no leading zero, while hours, minutes and seconds are padded to two
    // digits.
    for (const Case& c : {Case{{2026, 12, 20, 4, 5, 6}, "2026年12月20日 04:05:06"},
                          Case{{2027, 1, 1, 0, 0, 0}, "2027年1月1日 00:00:00"},
                          Case{{1999, 7, 31, 23, 59, 59}, "1999年7月31日 23:59:59"}}) {
        EXPECT_EQ(valueToText(c.t), c.text);
    }
}

} // namespace
} // namespace tarvolin
