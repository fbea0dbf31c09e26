// The helper's words and rules: what it parses, and what the table lets it do.

#include "helper/policy.h"
#include "memory/cheat_table.h"
#include "memory/linux/helper_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace tarvolin::helper {
namespace {

struct Parsed {
    const char* text;
    bool valid;
    Operation operation = Operation::read;
    std::uint32_t pid = 0;
    std::uint32_t address = 0;
    std::int32_t value = 0;
};

void PrintTo(const Parsed& parsed, std::ostream* out)
{
    *out << '"' << parsed.text << '"';
}

class RequestText : public testing::TestWithParam<Parsed> {};

TEST_P(RequestText, ParsesExactlyTheGrammar)
{
    const Parsed& expected = GetParam();
    const std::optional<Request> request = parseRequest(expected.text);
    ASSERT_EQ(request.has_value(), expected.valid) << expected.text;
    if (request) {
        EXPECT_EQ(request->operation, expected.operation);
        EXPECT_EQ(request->pid, expected.pid);
        EXPECT_EQ(request->address, expected.address);
        EXPECT_EQ(request->value, expected.value);
        EXPECT_EQ(formatRequest(*request), expected.text) << "one text for one request";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestText,
    testing::Values(Parsed{"R 1 2C335FAC", true, Operation::read, 1, 0x2C335FAC},
                    Parsed{"R 2147483647 00000000", true, Operation::read, 2147483647, 0},
                    Parsed{"W 42 2C336D14 999999999", true, Operation::write, 42, 0x2C336D14, 999999999},
                    Parsed{"W 42 2C336D14 -2147483648", true, Operation::write, 42, 0x2C336D14, INT32_MIN},
                    Parsed{"W 42 2C336D14 0", true, Operation::write, 42, 0x2C336D14, 0}, Parsed{"", false},
                    Parsed{"R", false}, Parsed{"R ", false}, Parsed{"R 0 2C335FAC", false},
                    Parsed{"R 01 2C335FAC", false}, Parsed{"R 2147483648 2C335FAC", false},
                    Parsed{"R 99999999999999 2C335FAC", false}, Parsed{"R -1 2C335FAC", false},
                    Parsed{"R 1 2c335fac", false}, Parsed{"R 1 2C335FA", false}, Parsed{"R 1 2C335FAC0", false},
                    Parsed{"R 1 2C335FAC ", false}, Parsed{"R 1 2C335FAC 5", false}, Parsed{"R  1 2C335FAC", false},
                    Parsed{"r 1 2C335FAC", false}, Parsed{"W 1 2C335FAC", false}, Parsed{"W 1 2C335FAC ", false},
                    Parsed{"W 1 2C335FAC 2147483648", false}, Parsed{"W 1 2C335FAC -2147483649", false},
                    Parsed{"W 1 2C335FAC 09", false}, Parsed{"W 1 2C335FAC -0", false},
                    Parsed{"W 1 2C335FAC +9", false}, Parsed{"W 1 2C335FAC 9\n", false}, Parsed{"R 1\t2C335FAC", false},
                    Parsed{"X 1 2C335FAC", false}),
    [](const testing::TestParamInfo<Parsed>& each) {
        return (each.param.valid ? "Accepted" : "Refused") + std::to_string(each.index);
    });

TEST(RequestText, NulInsideIsNotAnEnd)
{
    const std::string text("R 1 2C335FAC\0 junk", 18);
    EXPECT_FALSE(parseRequest(text).has_value());
    EXPECT_FALSE(parseRequest(std::string(maxMessageBytes + 1, 'R')).has_value());
}

TEST(ReplyText, RoundTripsAndRejectsTheRest)
{
    for (const Reply reply :
         {Reply{Outcome::done, 9999, 0}, Reply{Outcome::done, INT32_MIN, 0}, Reply{Outcome::done, -1, 0},
          Reply{Outcome::refused, 0, 0}, Reply{Outcome::failed, 0, 1}, Reply{Outcome::failed, 0, 14}}) {
        const std::optional<Reply> parsed = parseReply(formatReply(reply));
        ASSERT_TRUE(parsed.has_value()) << formatReply(reply);
        EXPECT_EQ(parsed->outcome, reply.outcome);
        EXPECT_EQ(parsed->value, reply.value);
        EXPECT_EQ(parsed->error, reply.error);
    }
    for (const char* text : {"", "OK", "OK ", "OK x", "NO ", "NOPE", "ERR", "ERR -1", "ERR 99999", "OK 1 2"}) {
        EXPECT_FALSE(parseReply(text).has_value()) << text;
    }
}

TEST(HelperPolicy, ReadsOnlyAtReadoutAddresses)
{
    for (const CheatEntry& entry : cheatTable) {
        Request request{Operation::read, 1, 0, 0};
        request.address = parseRequest(std::string("R 1 ") + std::string(entry.readoutAddress))->address;
        EXPECT_TRUE(tableAllows(request)) << entry.readoutAddress;
    }
    for (const std::uint32_t address : {0u, 0x10u, 0x2C335FA8u, 0x2C335FADu, 0x2C335FB0u, 0x2C335000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(tableAllows({Operation::read, 1, address, 0})) << std::hex << address;
    }
}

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
        EXPECT_EQ(tableAllows({Operation::write, 1, c.address, c.value}), c.allowed)
            << std::hex << c.address << std::dec << " " << c.value;
    }
}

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
