// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's words and rules: what it parses, and what the table lets it do.

#include "helper/policy.h"
#include "helper/maps.h"
#include "memory/cheat_table.h"
#include "platform/linux/wire/helper_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tarvolin::helper {
namespace {

// A read carries no value, so it holds 0, and a parsed read is compared with that 0 as well.
Item readAt(std::uint32_t address)
{
    return {Operation::read, address, 0};
}
Item writeAt(std::uint32_t address, std::int32_t value)
{
    return {Operation::write, address, value};
}

// For a refused text the pid and items keep their defaults, since the test looks at them only when
// a request came back.
struct Parsed {
    std::string text;
    bool valid;
    std::uint32_t pid = 0;
    std::vector<Item> items = {};
};

// The quotes make a trailing space or an empty text visible in a failure message.
void PrintTo(const Parsed& parsed, std::ostream* out)
{
    *out << '"' << parsed.text << '"';
}

class RequestText : public testing::TestWithParam<Parsed> {};

// Checks both directions: the text gives the expected request, and formatting that request gives
// the same text back. The second half holds only if each request has a single accepted spelling.
TEST_P(RequestText, ParsesExactlyTheGrammar)
{
    const Parsed& expected = GetParam();
    const std::optional<Request> request = parseRequest(expected.text);
    ASSERT_EQ(request.has_value(), expected.valid) << expected.text;
    if (request) {
        EXPECT_EQ(request->pid, expected.pid);
        // The loop below indexes both lists by the expected size, so a difference in length has to
        // stop the test here.
        ASSERT_EQ(request->items.size(), expected.items.size());
        for (std::size_t i = 0; i < expected.items.size(); ++i) {
            EXPECT_EQ(request->items[i].operation, expected.items[i].operation) << i;
            EXPECT_EQ(request->items[i].address, expected.items[i].address) << i;
            EXPECT_EQ(request->items[i].value, expected.items[i].value) << i;
        }
        EXPECT_EQ(formatRequest(*request), expected.text) << "one text for one request";
    }
}

// A whole cycle's worth: twelve readouts and twelve locks.
std::string fullCycle()
{
    // Each item brings its own leading semicolon, so the text never ends in a separator.
    std::string text = "7";
    for (int i = 0; i < 12; ++i) {
        text += ";R 2C335FAC";
    }
    for (int i = 0; i < 12; ++i) {
        // The lowest 32-bit value is also the longest to write, eleven characters. The text comes
        // to 1 + 12 * 11 + 12 * 23 = 409 characters, which has to fit the message limit.
        text += ";W 2C336D14 -2147483648";
    }
    return text;
}

std::vector<Item> fullCycleItems()
{
    // The order must follow fullCycle(), reads before writes, as the items are compared one by
    // one.
    std::vector<Item> items(12, readAt(0x2C335FAC));
    items.insert(items.end(), 12, writeAt(0x2C336D14, INT32_MIN));
    return items;
}

// The limits are tried from both sides: 24 items pass and a 25th is refused, pid 2147483647 passes
// while 0 and 2147483648 do not. An address is exactly eight upper-case hex digits. Leading zeros,
// a plus sign and -0 are refused because they would be second spellings of the same number. A
// write needs its value and a read must have none.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestText,
    testing::Values(Parsed{"1;R 2C335FAC", true, 1, {readAt(0x2C335FAC)}},
                    Parsed{"2147483647;R 00000000", true, 2147483647, {readAt(0)}},
                    Parsed{"42;W 2C336D14 999999999", true, 42, {writeAt(0x2C336D14, 999999999)}},
                    Parsed{"42;W 2C336D14 0;R FFFFFFFF;W 2C336D14 -1",
                           true,
                           42,
                           {writeAt(0x2C336D14, 0), readAt(0xFFFFFFFF), writeAt(0x2C336D14, -1)}},
                    Parsed{fullCycle(), true, 7, fullCycleItems()}, Parsed{fullCycle() + ";R 2C335FAC", false},
                    Parsed{"", false}, Parsed{"1", false}, Parsed{"1;", false}, Parsed{"0;R 2C335FAC", false},
                    Parsed{"01;R 2C335FAC", false}, Parsed{"2147483648;R 2C335FAC", false},
                    Parsed{"99999999999999;R 2C335FAC", false}, Parsed{"-1;R 2C335FAC", false},
                    Parsed{"1;R 2c335fac", false}, Parsed{"1;R 2C335FA", false}, Parsed{"1;R 2C335FAC0", false},
                    Parsed{"1;R 2C335FAC;", false}, Parsed{"1;R 2C335FAC 5", false}, Parsed{"1; R 2C335FAC", false},
                    Parsed{"1;;R 2C335FAC", false}, Parsed{"1;r 2C335FAC", false}, Parsed{"1;W 2C335FAC", false},
                    Parsed{"1;W 2C335FAC ", false}, Parsed{"1;W 2C335FAC 2147483648", false},
                    Parsed{"1;W 2C335FAC -2147483649", false}, Parsed{"1;W 2C335FAC 09", false},
                    Parsed{"1;W 2C335FAC -0", false}, Parsed{"1;W 2C335FAC +9", false},
                    Parsed{"1;W 2C335FAC 9\n", false}, Parsed{"1;R\t2C335FAC", false}, Parsed{"1;X 2C335FAC", false},
                    Parsed{"R 1 2C335FAC", false}),
    [](const testing::TestParamInfo<Parsed>& each) {
        // Test names may not hold the spaces and semicolons of the texts, so the name is made of
        // the verdict and the position, which keeps it unique: the 25-item text is Refused5.
        return (each.param.valid ? "Accepted" : "Refused") + std::to_string(each.index);
    });

TEST(RequestText, NulInsideIsNotAnEnd)
{
    // The length, 12 + 1 + 11 = 24, is given because a string built from the literal alone would
    // end at the NUL and leave a valid request.
    const std::string text("1;R 2C335FAC\0;R 2C335FAC", 24);
    EXPECT_FALSE(parseRequest(text).has_value());
    EXPECT_FALSE(parseRequest(std::string(maxMessageBytes + 1, 'R')).has_value());
}

TEST(ReplyText, RoundTripsAndRejectsTheRest)
{
    // A done item carries its value and a failed one its error number, with the other field at 0;
    // a refused item carries neither.
    const std::vector<Reply> replies{Reply{ItemOutcome::done, 9999, 0}, Reply{ItemOutcome::done, INT32_MIN, 0},
                                     Reply{ItemOutcome::done, -1, 0},   Reply{ItemOutcome::refused, 0, 0},
                                     Reply{ItemOutcome::failed, 0, 1},  Reply{ItemOutcome::failed, 0, 14}};
    const std::string text = formatReplies(replies);
    EXPECT_EQ(text, "OK 9999;OK -2147483648;OK -1;NO;ERR 1;ERR 14");
    const auto parsed = parseReplies(text, replies.size());
    ASSERT_TRUE(parsed.has_value()) << text;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ((*parsed)[i].outcome, replies[i].outcome) << i;
        EXPECT_EQ((*parsed)[i].value, replies[i].value) << i;
        EXPECT_EQ((*parsed)[i].error, replies[i].error) << i;
    }
    // One answer per item asked, no more and no fewer.
    EXPECT_FALSE(parseReplies(text, replies.size() - 1).has_value());
    EXPECT_FALSE(parseReplies(text, replies.size() + 1).has_value());
    // Each text is tried as one answer and as two, so the refusal cannot rest on the count alone:
    // "NO;" would pass for two if an empty last answer were tolerated, and so would "OK 1;;NO" if
    // empty ones were skipped.
    for (const char* bad :
         {"", "OK", "OK ", "OK x", "NO ", "NOPE", "ERR", "ERR -1", "ERR 99999", "OK 1 2", "NO;", ";NO", "OK 1;;NO"}) {
        EXPECT_FALSE(parseReplies(bad, 1).has_value()) << bad;
        EXPECT_FALSE(parseReplies(bad, 2).has_value()) << bad;
    }
    // Even with no answers expected, an empty text is not a valid reply.
    EXPECT_FALSE(parseReplies("", 0).has_value());
}

// The page rights the helper keeps to, from a maps text as the kernel writes it.
TEST(MapsText, TheMappingThatHoldsAllFourBytesDecides)
{
    const std::string maps = "00400000-00401000 r-xp 00000000 08:01 42   /usr/bin/demul.exe\n"
                             "2c335000-2c336000 rw-p 00000000 00:00 0\n"
                             "2c336000-2c337000 r--p 00000000 00:00 0\n"
                             "2c338000-2c339000 rw-p 00000000 00:00 0 \n"
                             "7f0000000000-7f0000001000 rw-p 00000000 00:00 0    [stack]\n";
    const auto mappings = parseMaps(maps, 0xFFFFFFFF);
    ASSERT_TRUE(mappings.has_value());
    // The last mapping lies above 0xFFFFFFFF and is still counted: the parser keeps the first
    // mapping past the limit and stops after it.
    ASSERT_EQ(mappings->size(), 5u);
    struct Case {
        const char* what;
        std::uint32_t address;
        // Empty when no single mapping holds all four bytes.
        std::optional<std::pair<bool, bool>> rights; // readable, writable
    };
    // A mapping's end is exclusive: four bytes from 0x2C335FFC end exactly at 0x2C336000 and fit,
    // while from 0x2C335FFE they reach two bytes into the next mapping. That counts as no mapping,
    // although both neighbours are readable.
    const Case cases[] = {
        {"starts exactly at a mapping", 0x2C335000, std::pair{true, true}},
        {"ends exactly at its end", 0x2C335FFC, std::pair{true, true}},
        {"read-only", 0x2C336000, std::pair{true, false}},
        {"straddles two mappings", 0x2C335FFE, std::nullopt},
        {"in no mapping", 0x2C337800, std::nullopt},
        {"runs off a mapping into none", 0x2C338FFE, std::nullopt},
        {"below every mapping", 0x1000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mapping* mapping = mappingHolding(*mappings, c.address);
        // Whether a mapping was found is settled first, so the rights are read only when both
        // sides have them.
        ASSERT_EQ(mapping != nullptr, c.rights.has_value());
        if (mapping != nullptr) {
            EXPECT_EQ(mapping->readable, c.rights->first);
            EXPECT_EQ(mapping->writable, c.rights->second);
        }
    }
}

TEST(MapsText, ReadsNoFurtherThanTheFirstMappingPastTheLastAddressAndRefusesMalformedLines)
{
    const std::string maps = "2c335000-2c336000 rw-p 0 0:0 0\n"
                             "2c337000-2c338000 rw-p 0 0:0 0\n"
                             "this is no mapping\n";
    // The address lies in the first mapping and the second starts past it, so parsing ends there
    // with two mappings. With 0x2C338000 below, the second starts before the limit, the third line
    // must be read too, and it spoils the whole result.
    const auto upTo = parseMaps(maps, 0x2C335FAC);
    ASSERT_TRUE(upTo.has_value()) << "the malformed line lies beyond what is needed";
    EXPECT_EQ(upTo->size(), 2u);
    EXPECT_FALSE(parseMaps(maps, 0x2C338000).has_value());
    // In turn: no end address, an end below its start, a start that is not hex, rights cut short,
    // and a range with three parts.
    for (const char* bad : {"2c335000 rw-p\n", "2c336000-2c335000 rw-p 0 0:0 0\n", "x-2c336000 rw-p 0 0:0 0\n",
                            "2c335000-2c336000 rw\n", "2c335000-2c336000-2c337000 rw-p 0\n"}) {
        EXPECT_FALSE(parseMaps(bad, 0xFFFFFFFF).has_value()) << bad;
    }
}

TEST(HelperPolicy, ReadsOnlyAtReadoutAddresses)
{
    for (const CheatEntry& entry : cheatTable) {
        // Going through the parser also proves that the table spells its readout addresses the way
        // the grammar demands.
        const auto request = parseRequest(std::string("1;R ") + std::string(entry.readoutAddress));
        ASSERT_TRUE(request.has_value()) << entry.readoutAddress;
        EXPECT_TRUE(tableAllows(request->items.front())) << entry.readoutAddress;
    }
    // An address must match exactly: several of these lie one or four bytes away from 0x2C335FAC,
    // and another is the start of its page.
    for (const std::uint32_t address : {0u, 0x10u, 0x2C335FA8u, 0x2C335FADu, 0x2C335FB0u, 0x2C335000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(tableAllows(readAt(address))) << std::hex << address;
    }
}

// Address and value are judged as a pair: 9999 is allowed at 0x2C335FAC but refused at 0x2C336D14,
// and 0x2C335FAC takes neither 0 nor 10000. Adding 4096 keeps the offset within the page and
// changes the page, which is refused as well.
TEST(HelperPolicy, WritesOnlyAnEntrysLockValueAtItsLockAddress)
{
    struct Case {
        std::uint32_t address;
        std::int32_t value;
        bool allowed;
    };
    const Case cases[] = {
        {0x2C335FAC, 9999, true},       {0x2C336D14, 999999999, true},
        {0x2C336D20, 11, true},         {0x2C337C6C, 0, true},
        {0x2C33839C, 0, true},          {0x2C335FAC, 0, false},
        {0x2C335FAC, 10000, false},     {0x2C336D14, 9999, false},
        {0x2C336D20, 12, false},        {0x2C337C6C, 9999, false},
        {0x2C336E0C, -1, false},        {0x2C335FB0, 9999, false},
        {0x2C336D20 + 4096, 11, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tableAllows(writeAt(c.address, c.value)), c.allowed)
            << std::hex << c.address << std::dec << " " << c.value;
    }
}

// The name has to begin with demul.exe in any letter case, and whatever follows is ignored. The
// dot stands for itself, so demul_exe fails, and so does a name with a letter in front.
TEST(HelperPolicy, TargetNameFollowsTheLookupsRule)
{
    for (const char* name : {"demul.exe", "DEMUL.EXE", "Demul.exe12345", "demul.exe "}) {
        EXPECT_TRUE(targetNameAllowed(name)) << name;
    }
    for (const char* name : {"", "demul.ex", "demul_exe", "xdemul.exe", "tarvolin", "demul.ex\xc3\xa9"}) {
        EXPECT_FALSE(targetNameAllowed(name)) << name;
    }
}

} // namespace
} // namespace tarvolin::helper
