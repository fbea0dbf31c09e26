// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input cut into the simulator's lines, as both platforms read it.

#include "sim/line_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolin::sim {
namespace {

// Checks how bytes that arrive in arbitrary pieces become lines. Each case feeds a fresh framer
// step by step and drains it after every step, so the tests fix not only which lines come out but
// also when. Closing the input releases an unfinished last line and then a single end marker,
// which `ended` stands for among the expected texts.
constexpr const char* ended = "<end of input>";

// Everything the framer gives until it has nothing more, a line as its text.
std::vector<std::string> drain(LineFramer& framer)
{
    std::vector<std::string> out;
    // The limit keeps a framer that never returns empty from hanging the test.
    for (int i = 0; i < 100; ++i) {
        const auto input = framer.next();
        if (!input) {
            return out;
        }
        out.push_back(input->kind == Input::Kind::line ? input->line : ended);
        // The line above takes whatever is not a line for the end, so the kind is checked
        // separately.
        EXPECT_TRUE(input->kind == Input::Kind::line || input->kind == Input::Kind::endOfInput);
    }
    ADD_FAILURE() << "the framer never runs dry";
    return out;
}

struct Feed {
    bool close; // the input ends here, instead of bytes arriving
    std::string bytes;
    std::vector<std::string> out; // what comes out right after
};
// Without `out`, the bytes are expected to complete no line yet.
Feed bytes(std::string text, std::vector<std::string> out = {})
{
    return {false, std::move(text), std::move(out)};
}
Feed closing(std::vector<std::string> out)
{
    return {true, {}, std::move(out)};
}

TEST(SimLineFramer, CutsTheInputIntoLines)
{
    const std::string longest(LineFramer::maxLineBytes, 'x');
    struct Case {
        const char* what;
        std::vector<Feed> feeds;
    };
    // A line is given out at its newline or once maxLineBytes have gathered without one. In the
    // waiting case, one byte less gives nothing, the added "x" releases the line at once, and
    // "quit" then starts afresh. With a newline right behind the longest line, no extra empty line
    // follows.
    const Case cases[] = {
        {"lines in one piece", {bytes("get 2C335FAC\nstep 3\n", {"get 2C335FAC", "step 3"})}},
        {"a line in pieces", {bytes("ge"), bytes("t 2C335FAC\nst", {"get 2C335FAC"}), bytes("ep\n", {"step"})}},
        {"empty lines are lines", {bytes("\n\nquit\n", {"", "", "quit"})}},
        {"a carriage return stays for the parser", {bytes("quit\r\n", {"quit\r"})}},
        {"nothing but the end", {closing({ended}), closing({})}},
        {"a last line without its end", {bytes("step\nqu", {"step"}), closing({"qu", ended})}},
        {"a whole last line, then the end", {bytes("quit\n", {"quit"}), closing({ended})}},
        {"a line one byte short of too long waits",
         {bytes(longest.substr(1)), bytes("x", {longest}), bytes("quit\n", {"quit"})}},
        {"a line too long is handed on as it is", {bytes(longest + "yy", {longest + "yy"})}},
        {"a line of the longest length with its end",
         {bytes(longest + "\nquit\n", {longest, "quit"}), closing({ended})}},
    };
    for (const Case& c : cases) {
        LineFramer framer;
        for (std::size_t i = 0; i < c.feeds.size(); ++i) {
            const Feed& feed = c.feeds[i];
            if (feed.close) {
                framer.close();
            } else {
                framer.append(feed.bytes);
            }
            EXPECT_EQ(drain(framer), feed.out) << c.what << ", feed " << i;
        }
    }
}

TEST(SimLineFramer, ReportsTheEndOnceAndOnlyAfterTheLastLine)
{
    LineFramer framer;
    framer.append("get 2C335FAC\nset 2C335FAC 1\nste");
    EXPECT_TRUE(framer.open());
    framer.close();
    // The input counts as closed at once, although lines are still waiting to be taken.
    EXPECT_FALSE(framer.open());
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"get 2C335FAC", "set 2C335FAC 1", "ste", ended}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(framer.next().has_value());
    }
}

} // namespace
} // namespace tarvolin::sim
