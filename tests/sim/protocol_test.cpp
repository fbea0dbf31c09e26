// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's command line, its commands and its status line.

#include "sim/commands.h"
#include "sim/options.h"
#include "sim/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolin::sim {
namespace {

// Checks the simulator's text interface in three layers without starting a process: parsing
// command lines, executing them on a game held in a local buffer, and parsing the program's own
// arguments. The parser tests are tables of good and bad input, where a bad entry names a piece of
// the expected reason, so wording may change around it. The fixture sends text through the parser
// and the executor together, as one path from line to reply. Status lines are compared whole,
// because their spacing and boss marker are part of what is checked.
struct GoodLine {
    const char* line;
    Command expected;
};

bool same(const Command& a, const Command& b)
{
    // Equal indexes mean both hold the same kind of command, so the std::get calls on b below
    // cannot throw.
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* get = std::get_if<GetCommand>(&a)) {
        return get->address == std::get<GetCommand>(b).address;
    }
    if (const auto* set = std::get_if<SetCommand>(&a)) {
        return set->address == std::get<SetCommand>(b).address && set->value == std::get<SetCommand>(b).value;
    }
    if (const auto* step = std::get_if<StepCommand>(&a)) {
        return step->count == std::get<StepCommand>(b).count;
    }
    // Quit carries no data, so the equal index already settles it. A new kind of command needs its
    // own branch above, or it would compare unequal to itself.
    return std::holds_alternative<QuitCommand>(a);
}

TEST(SimProtocol, ReadsGoodCommands)
{
    // Covers the edges of what is accepted: hexadecimal digits in either case, the first and last
    // address of the pages (2C335000 and 2C339FFC), blanks around the words, a trailing carriage
    // return, and both ends of the 32-bit range. The lowest value is written as -2147483647 - 1
    // because 2147483648 does not fit an int before the minus applies.
    const GoodLine cases[] = {
        {"get 2C335FAC", GetCommand{0x2C335FAC}},
        {"get 2c336d14", GetCommand{0x2C336D14}},
        {"get 2C335000", GetCommand{0x2C335000}},
        {"get 2C339FFC", GetCommand{0x2C339FFC}},
        {"  get\t2C338734  ", GetCommand{0x2C338734}},
        {"get 2C335FAC\r", GetCommand{0x2C335FAC}},
        {"set 2C335FAC 9999", SetCommand{0x2C335FAC, 9999}},
        {"set 2C336D20 -1", SetCommand{0x2C336D20, -1}},
        {"set 2C336D14 2147483647", SetCommand{0x2C336D14, 2147483647}},
        {"set 2C336D14 -2147483648", SetCommand{0x2C336D14, -2147483647 - 1}},
        {"set 2C336D14 007", SetCommand{0x2C336D14, 7}},
        {"step", StepCommand{1}},
        {"step 1", StepCommand{1}},
        {"step 40", StepCommand{40}},
        {"step 1000000", StepCommand{maxStepsPerCommand}},
        {"quit", QuitCommand{}},
        {"quit\r", QuitCommand{}},
    };
    for (const GoodLine& c : cases) {
        const Result<Command> got = parseCommand(c.line);
        // The reason is only asked for when the line was refused. EXPECT lets the remaining lines
        // run after a mismatch.
        EXPECT_TRUE(got.ok() && same(*got, c.expected))
            << '"' << c.line << '"' << (got.ok() ? std::string{} : " refused: " + got.reason());
    }
}

TEST(SimProtocol, RefusesBadCommandsSayingWhy)
{
    struct BadLine {
        const char* line;
        const char* why; // a piece of the reason
    };
    // Pairs with the good table at the edges: 2C334FFC is the last word before the pages and
    // 2C33A000 the first after them. 2C339FFD starts inside, but its four bytes would reach
    // 2C33A000, one byte too far. Seven and nine digits are both refused, and so are a step count
    // of 0 and one above the million.
    const BadLine cases[] = {
        {"", "empty"},
        {"   \t", "empty"},
        {"fly", "unknown command 'fly'"},
        {"GET 2C335FAC", "unknown command"},
        {"get", "usage: get ADDR"},
        {"get 2C335FAC 1", "usage: get ADDR"},
        {"get 2C335FA", "eight hexadecimal digits"},
        {"get 02C335FAC", "eight hexadecimal digits"},
        {"get 0x2C335FA", "eight hexadecimal digits"},
        {"get 2C335FAG", "eight hexadecimal digits"},
        {"get 2C334FFC", "outside the game's memory"},
        {"get 2C33A000", "outside the game's memory"},
        {"get 2C339FFD", "outside the game's memory"},
        {"get 00000000", "outside the game's memory"},
        {"set 2C335FAC", "usage: set ADDR VALUE"},
        {"set 2C335FAC 1 2", "usage: set ADDR VALUE"},
        {"set 2C335FAC 2147483648", "signed 32-bit"},
        {"set 2C335FAC -2147483649", "signed 32-bit"},
        {"set 2C335FAC +5", "signed 32-bit"},
        {"set 2C335FAC 5x", "signed 32-bit"},
        {"set 2C335FAC 0x10", "signed 32-bit"},
        {"set 2C335FAC -", "signed 32-bit"},
        {"set FFFFFFFF 1", "outside"},
        {"step 0", "bad step count"},
        {"step -1", "bad step count"},
        {"step +1", "bad step count"},
        {"step 1000001", "bad step count"},
        {"step 99999999999", "bad step count"},
        {"step two", "bad step count"},
        {"step 1 2", "usage: step [N]"},
        {"quit now", "usage: quit"},
    };
    for (const BadLine& c : cases) {
        const Result<Command> got = parseCommand(c.line);
        // Fatal, because an accepted line has no refusal to look into below.
        ASSERT_FALSE(got.ok()) << '"' << c.line << '"';
        EXPECT_NE(got.reason().find(c.why), std::string::npos) << '"' << c.line << "\": " << got.reason();
    }
}

class SimProtocolOnAGame : public testing::Test {
protected:
    // Runs after the members are built, so each test starts from the values of a new game.
    SimProtocolOnAGame() { game.start(); }
    // Has to stay declared before the game: members are initialised in this order and the game is
    // built on these pages.
    std::vector<std::byte> pages = std::vector<std::byte>(reservedSize);
    Game game{GameMemory{pages}};

    // A line that does not parse is handed on as well; execute turns the refusal into an error
    // reply.
    Reply run(const char* line) { return execute(game, parseCommand(line)); }
};

TEST_F(SimProtocolOnAGame, AnswersEveryCommandOnOneMarkedLine)
{
    EXPECT_EQ(run("get 2C335FAC").line, "= 1000");
    EXPECT_EQ(run("set 2C335FAC -42").line, "= ok");
    EXPECT_EQ(run("get 2C335FAC").line, "= -42");
    // Read past the protocol, to show that set reached the game's memory and that get does not
    // merely repeat the last value set.
    EXPECT_EQ(game.memory().read(healthAddress), -42);
    // An address of the pages that holds no game value reads and writes too.
    EXPECT_EQ(run("get 2C335000").line, "= 0");
    EXPECT_EQ(run("set 2C335000 5").line, "= ok");
    EXPECT_EQ(run("get 2c335000").line, "= 5");

    const Reply bad = run("get nowhere!");
    // rfind with position 0 only matches at the very start, so this is a starts-with test.
    EXPECT_EQ(bad.line.rfind("= error ", 0), 0u) << bad.line;
    EXPECT_FALSE(bad.quit);
    // A line break inside a reason would split one answer into two for whoever reads line by line.
    EXPECT_EQ(bad.line.find('\n'), std::string::npos);

    const Reply quit = run("quit");
    EXPECT_EQ(quit.line, "= ok");
    EXPECT_TRUE(quit.quit);
    // The quit flag belongs to one reply; a command after it is answered as usual.
    EXPECT_FALSE(run("get 2C335FAC").quit);
}

TEST_F(SimProtocolOnAGame, StepsAsManyTimesAsAsked)
{
    std::vector<std::byte> otherPages(reservedSize);
    // A second game on its own pages, started the same way. Comparing the two works because equal
    // starts and equal numbers of steps give equal values, so any randomness in the game must stay
    // repeatable.
    Game twin{GameMemory{otherPages}};
    twin.start();
    EXPECT_EQ(run("step 25").line, "= ok");
    for (int i = 0; i < 25; ++i) {
        twin.step();
    }
    for (const std::uint32_t address : valueAddresses) {
        EXPECT_EQ(game.memory().read(address), twin.memory().read(address)) << std::hex << address;
    }
    // Without a number, step means one: the twin takes a single step to keep up, 26 in all.
    EXPECT_EQ(run("step").line, "= ok");
    twin.step();
    EXPECT_EQ(game.memory().read(scoreAddress), twin.memory().read(scoreAddress));
}

TEST_F(SimProtocolOnAGame, StatusLineShowsAllTwelveValuesAndTheBossFought)
{
    // The star follows the first boss that still has health, here the one with 4000.
    EXPECT_EQ(statusLine(game), "[sim] 血量 1000  分数 5200  能量 3  BOSS 4000* 5200 6400 7600 8800 10000 11200 "
                                "12400 15000");
    game.memory().write(healthAddress, -1);
    game.memory().write(scoreAddress, 999999999);
    game.memory().write(energyAddress, 11);
    // With the first two bosses at 0 the star moves on to the third, which has 17. The last one
    // holds the lowest 32-bit value, to show that it is printed whole.
    game.memory().write(bossAddress(0), 0);
    game.memory().write(bossAddress(1), 0);
    game.memory().write(bossAddress(2), 17);
    game.memory().write(bossAddress(8), -2147483647 - 1);
    EXPECT_EQ(statusLine(game), "[sim] 血量 -1  分数 999999999  能量 11  BOSS 0 0 17* 7600 8800 10000 11200 "
                                "12400 -2147483648");
    // With no boss left at all, no star is printed.
    for (std::size_t boss = 0; boss < bossCount; ++boss) {
        game.memory().write(bossAddress(boss), 0);
    }
    EXPECT_EQ(statusLine(game), "[sim] 血量 -1  分数 999999999  能量 11  BOSS 0 0 0 0 0 0 0 0 0");
    // Answers and status lines share one output, and the prefix is what tells them apart.
    EXPECT_NE(statusLine(game).rfind(std::string(answerPrefix), 0), 0u);
}

// The arguments as a person would type them, for failure messages.
std::string typed(const std::vector<std::string>& args)
{
    std::string line = "(none)";
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The first argument replaces "(none)" and later ones are appended. The quotes keep an
        // empty argument visible: --name with an empty value shows as '--name' ''.
        line = (i == 0 ? "" : line + " ") + "'" + args[i] + "'";
    }
    return line;
}

TEST(SimCommandLine, ReadsGoodOptions)
{
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        const char* name;
        bool quiet;
        bool help;
    };
    // An option that needs a value takes the next argument whatever it looks like, so --name
    // --quiet names the process "--quiet" and leaves quiet off. Help may be repeated, unlike the
    // other options.
    const Case cases[] = {
        {{}, Mode::game, "demul.exe", false, false},
        {{"--mode", "still"}, Mode::still, "demul.exe", false, false},
        {{"--mode", "game", "--quiet"}, Mode::game, "demul.exe", true, false},
        {{"--quiet", "--name", "other.exe", "--mode", "still"}, Mode::still, "other.exe", true, false},
        {{"--name", "--quiet"}, Mode::game, "--quiet", false, false},
        {{"--help"}, Mode::game, "demul.exe", false, true},
        {{"-h"}, Mode::game, "demul.exe", false, true},
        {{"--help", "-h", "--help"}, Mode::game, "demul.exe", false, true},
        {{"--name", "-h"}, Mode::game, "-h", false, false},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.args);
        ASSERT_TRUE(parsed.ok()) << typed(c.args) << ": " << parsed.reason();
        const Options& options = *parsed;
        EXPECT_EQ(options.mode, c.mode);
        EXPECT_EQ(options.name, c.name);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.help, c.help);
    }
}

TEST(SimCommandLine, RefusesBadOptionsSayingWhy)
{
    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    // Arguments are read from left to right and the first fault is the one reported: an unknown
    // option between two --quiet wins over the repeat, while after the repeat it loses. A repeated
    // option is noticed before its missing value, so --mode still --mode is "given twice". Names
    // and modes are matched exactly, including case.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-q"}, "unknown option '-q'"},
        {{"--mode=still"}, "unknown option '--mode=still'"},
        {{"--mode"}, "--mode needs a value"},
        {{"--mode", "fast"}, "unknown mode 'fast'"},
        {{"--mode", "Game"}, "unknown mode 'Game'"},
        {{"--name"}, "--name needs a value"},
        {{"--name", ""}, "non-empty"},
        {{"--quiet", "--quiet"}, "--quiet given twice"},
        {{"--mode", "game", "--mode", "still"}, "--mode given twice"},
        {{"--name", "a", "--name", "b"}, "--name given twice"},
        {{"demul.exe"}, "unexpected argument 'demul.exe'"},
        {{"--quiet", "still"}, "unexpected argument 'still'"},
        {{"--mode", "--mode"}, "unknown mode '--mode'"},
        {{"--quiet", "--mode"}, "--mode needs a value"},
        {{"--mode", "still", "--mode"}, "--mode given twice"},
        {{"--pages", "0", "--pages"}, "--pages given twice"},
        {{"--pages", "0x1"}, "not '0x1'"},
        {{"--pages", "--quiet"}, "not '--quiet'"},
        {{"--quiet", "--bogus", "--quiet"}, "unknown option '--bogus'"},
        {{"--quiet", "--quiet", "--bogus"}, "--quiet given twice"},
        {{"-"}, "unknown option '-'"},
        {{""}, "unexpected argument ''"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.args);
        ASSERT_FALSE(parsed.ok()) << typed(c.args);
        EXPECT_NE(parsed.reason().find(c.why), std::string::npos) << typed(c.args) << ": " << parsed.reason();
    }
}

TEST(SimCommandLine, UsageNamesEveryOptionAndCommand)
{
    const std::string usage = usageText("tarvolin-sim");
    // Anchored at the start and ending in the line break, so the whole first line is fixed, not
    // only its words.
    EXPECT_EQ(usage.rfind("usage: tarvolin-sim [--mode game|still] [--name NAME] [--quiet]\n", 0), 0u);
    for (const char* word :
         {"--mode game", "--mode still", "--name NAME", "--quiet", "get ADDR", "set ADDR VALUE", "step [N]", "quit"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
    // A second name shows that the text uses the one passed in.
    EXPECT_EQ(usageText("demul.exe").rfind("usage: demul.exe ", 0), 0u);
}

} // namespace
} // namespace tarvolin::sim
