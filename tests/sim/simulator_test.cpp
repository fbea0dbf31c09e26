// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's run on a fake platform with a clock of its own, so time,
// input and signals arrive exactly when a test says.

#include "sim/simulator.h"

#include "sim/game.h"
#include "sim/status_line.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tarvolin::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the simulator against a platform object that owns the clock, the reserved pages and a queue
// of timed inputs. The clock moves only inside waitForInput, to the next queued input or by the
// whole timeout, so ten simulated minutes take no real waiting. A test queues its inputs, calls
// run, and then checks the exit code, the recorded output and calls, and the pages. Expected pages
// come from a second game that steppedGame steps by hand. An empty queue answers with stop, so a
// test that queues nothing ends at its first wait.
struct Scheduled {
    std::chrono::milliseconds at; // since the start
    Input input;
};

class FakeSimPlatform final : public SimPlatform {
public:
    // Starts zeroed, like the pages in steppedGame. reserve hands out a span over this storage, so
    // the vector must not be resized during a run.
    std::vector<std::byte> pages = std::vector<std::byte>(reservedSize);
    std::string reserveError; // refuses when not empty
    std::string nameError;
    // Queue these in order of time: waitForInput looks only at the front, so an early entry behind
    // a later one would arrive late.
    std::deque<Scheduled> inputs;

    // What the run did.
    struct Line {
        std::chrono::milliseconds at;
        std::string text;
    };
    std::vector<Line> out;
    std::vector<std::string> err;
    std::vector<std::string> calls;
    std::string name;
    // Read from the pages when the first line is written, so it shows whether the game's values
    // were there before anyone could be told so.
    std::int32_t healthAtReady = 0;
    int waits = 0;
    // How long each wait for input was allowed to last.
    std::vector<std::chrono::milliseconds> timeouts;

    Result<std::span<std::byte>> reserve(std::uint32_t address, std::size_t size) override
    {
        calls.push_back("reserve");
        EXPECT_EQ(address, reservedBegin);
        EXPECT_EQ(size, reservedSize);
        if (!reserveError.empty()) {
            return refuse(reserveError);
        }
        return std::span<std::byte>(pages);
    }
    Outcome setProcessName(const std::string& wanted) override
    {
        calls.push_back("name");
        if (!nameError.empty()) {
            return refuse(nameError);
        }
        name = wanted;
        return {};
    }
    void allowTracing() override { calls.push_back("tracing"); }
    std::uint32_t processId() override { return 4242; }
    // Stands still between waits, so the simulator's own work costs no time and due times can be
    // compared exactly.
    Clock::time_point now() override { return start_ + elapsed_; }

    Input waitForInput(std::chrono::milliseconds timeout) override
    {
        // A run that never ends would hang the test; end it instead.
        if (++waits > 100'000) {
            ADD_FAILURE() << "the run does not end";
            return {Input::Kind::stop, {}};
        }
        // Recorded before the queue is looked at, so the wait that a stop or a command cuts short
        // counts too, with the full time it was allowed.
        timeouts.push_back(timeout);
        if (inputs.empty()) {
            return {Input::Kind::stop, {}};
        }
        // An input due exactly when the wait ends wins over the timeout. With a stop at 600'000 ms
        // and waits of 60'000 ms, the tenth wait, begun at 540'000, returns the stop, and no
        // eleventh follows.
        if (inputs.front().at <= elapsed_ + timeout) {
            // Never turns the clock back for an input whose time has already passed; such an input
            // arrives at once.
            elapsed_ = std::max(elapsed_, inputs.front().at);
            Input input = inputs.front().input;
            inputs.pop_front();
            return input;
        }
        elapsed_ += timeout;
        return {Input::Kind::timeout, {}};
    }
    void writeOut(std::string_view line) override
    {
        if (out.empty()) {
            healthAtReady = GameMemory{pages}.read(healthAddress);
        }
        out.push_back({elapsed_, std::string(line)});
    }
    void writeError(std::string_view line) override { err.emplace_back(line); }

    void lineAt(std::chrono::milliseconds at, std::string line)
    {
        inputs.push_back({at, {Input::Kind::line, std::move(line)}});
    }
    void at(std::chrono::milliseconds when, Input::Kind kind) { inputs.push_back({when, {kind, {}}}); }

    std::vector<Line> statusLines() const
    {
        std::vector<Line> lines;
        for (const Line& line : out) {
            if (line.text.starts_with("[sim] ")) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::vector<std::string> answers() const
    {
        std::vector<std::string> lines;
        for (const Line& line : out) {
            if (line.text.starts_with("= ")) {
                lines.push_back(line.text);
            }
        }
        return lines;
    }
    std::int32_t value(std::uint32_t address) const
    {
        // GameMemory is made over writable bytes, and pages is const in this method, so the read
        // goes through a copy.
        std::vector<std::byte> copy = pages;
        return GameMemory{copy}.read(address);
    }

private:
    // Far from the clock's zero point, so code that took now() for the time since the run began
    // would be a thousand hours off.
    Clock::time_point start_ = Clock::time_point{} + 1000h;
    std::chrono::milliseconds elapsed_{0};
};

// The arguments leave out the program's name; it is passed by itself and heads the error messages
// the tests expect.
int run(FakeSimPlatform& platform, std::vector<std::string> args)
{
    return runSimulator(platform, "tarvolin-sim", args);
}

// The same game, stepped by hand.
std::vector<std::byte> steppedGame(int steps)
{
    // Zeroed to match the platform's pages, because the tests compare whole blocks, including
    // bytes the game may never write.
    std::vector<std::byte> pages(reservedSize);
    Game game{GameMemory{pages}};
    game.start();
    for (int i = 0; i < steps; ++i) {
        game.step();
    }
    return pages;
}

TEST(SimRun, SaysReadyOnceTheValuesAreInPlace)
{
    FakeSimPlatform platform;
    platform.at(0ms, Input::Kind::stop);
    EXPECT_EQ(run(platform, {"--quiet"}), 0);
    ASSERT_FALSE(platform.out.empty());
    EXPECT_EQ(platform.out[0].text, "ready 4242");
    EXPECT_EQ(platform.healthAtReady, fullHealth);
    // Compared as a whole list, so the order counts as well as the calls: memory first, then the
    // name, then tracing.
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"reserve", "name", "tracing"}));
    EXPECT_EQ(platform.name, "demul.exe");
    EXPECT_TRUE(platform.err.empty());
}

TEST(SimRun, TakesTheNameItIsGiven)
{
    FakeSimPlatform platform;
    EXPECT_EQ(run(platform, {"--name", "other.exe", "--quiet"}), 0);
    EXPECT_EQ(platform.name, "other.exe");
}

TEST(SimRun, StillModeChangesNothingUntilAsked)
{
    FakeSimPlatform platform;
    platform.at(60s, Input::Kind::stop);
    EXPECT_EQ(run(platform, {"--mode", "still", "--quiet"}), 0);
    EXPECT_EQ(platform.pages, steppedGame(0));
    EXPECT_EQ(platform.out.size(), 1u) << "quiet: nothing after the ready line";
}

TEST(SimRun, GameModeStepsFourTimesASecond)
{
    FakeSimPlatform platform;
    // Steps fall at 250, 500 and so on up to 10'000 ms, which makes 40. Stopping between two steps
    // keeps the count clear of which comes first when a stop and a step share a moment.
    platform.at(10'100ms, Input::Kind::stop);
    EXPECT_EQ(run(platform, {"--mode", "game", "--quiet"}), 0);
    EXPECT_EQ(platform.pages, steppedGame(40));
    EXPECT_EQ(platform.out.size(), 1u);
}

TEST(SimRun, PrintsTheStatusRightAwayAndThenOnceASecond)
{
    for (const char* mode : {"game", "still"}) {
        FakeSimPlatform platform;
        // Lines are due at 0, 1000, 2000, 3000, 4000 and 5000 ms, so six; the ready line makes
        // seven lines of output.
        platform.at(5'500ms, Input::Kind::stop);
        EXPECT_EQ(run(platform, {"--mode", mode}), 0);
        const auto lines = platform.statusLines();
        ASSERT_EQ(lines.size(), 6u) << mode;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].at, std::chrono::milliseconds{1000 * i}) << mode;
        }
        EXPECT_EQ(platform.out.size(), 7u) << mode;
    }
    // What the line shows is the game at that moment: four steps per second.
    FakeSimPlatform platform;
    platform.at(2'500ms, Input::Kind::stop);
    run(platform, {});
    const auto lines = platform.statusLines();
    ASSERT_EQ(lines.size(), 3u);
    // The third line is due at 2000 ms, the same moment as the eighth step. It must show eight
    // steps, so a step goes before a status line due with it.
    std::vector<std::byte> pages = steppedGame(8);
    EXPECT_EQ(lines[2].text, statusLine(Game{GameMemory{pages}}));
}

TEST(SimRun, SleepsUntilTheNextStepOrStatusLineIsDueAndNoLonger)
{
    struct Row {
        std::vector<std::string> args;
        std::chrono::milliseconds wait; // what comes due next, every time
    };
    const Row rows[] = {{{"--mode", "game", "--quiet"}, 250ms},
                        {{"--mode", "game"}, 250ms},
                        {{"--mode", "still"}, 1000ms},
                        {{"--mode", "still", "--quiet"}, 60'000ms}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[1] + (row.args.size() == 3 ? " quiet" : ""));
        FakeSimPlatform platform;
        // A multiple of each wait in the table, so the counts come out whole: 2400 waits of 250
        // ms, 600 of 1000 ms and 10 of 60'000 ms.
        platform.at(600'000ms, Input::Kind::stop);
        EXPECT_EQ(run(platform, row.args), 0);
        // Waking sooner spins; later, a step or a status line comes late.
        EXPECT_EQ(platform.timeouts.size(), static_cast<std::size_t>(600'000ms / row.wait));
        for (const std::chrono::milliseconds timeout : platform.timeouts) {
            ASSERT_EQ(timeout, row.wait);
        }
    }
    // A command in between: the wait after it is what is left until the step.
    FakeSimPlatform platform;
    platform.lineAt(100ms, "get 2C335FAC");
    platform.at(300ms, Input::Kind::stop);
    EXPECT_EQ(run(platform, {"--mode", "game", "--quiet"}), 0);
    // The command cuts the first wait at 100 ms, leaving 150 until the step at 250. The third wait
    // starts there with a full 250 allowed, though the stop ends it at 300.
    EXPECT_EQ(platform.timeouts, (std::vector<std::chrono::milliseconds>{250ms, 150ms, 250ms}));
}

TEST(SimRun, AnswersCommandsBetweenTicks)
{
    FakeSimPlatform platform;
    platform.lineAt(0ms, "get 2C336D14");
    platform.lineAt(100ms, "set 2C335FAC 9999");
    // Due at the same moment as the command before it; the queue's order decides which is answered
    // first.
    platform.lineAt(100ms, "nonsense");
    platform.lineAt(2'000ms, "get 2C335FAC");
    platform.lineAt(3'000ms, "quit");
    platform.lineAt(4'000ms, "get 2C335FAC");
    EXPECT_EQ(run(platform, {"--mode", "still", "--quiet"}), 0);
    // Five commands are read and each gets one answer, quit included. The bad command is answered
    // with an error and the run goes on.
    EXPECT_EQ(platform.answers(),
              (std::vector<std::string>{"= 5200", "= ok", "= error unknown command 'nonsense'", "= 9999", "= ok"}));
    EXPECT_EQ(platform.inputs.size(), 1u) << "nothing is read after quit";
}

TEST(SimRun, GameModeGoesOnFromAWrittenValue)
{
    FakeSimPlatform platform;
    // Steps fall at 1000 and 1250 ms. Writing at 1100 and reading at 1200 stays between them, so
    // the value must come back as exactly 9999.
    platform.lineAt(1'100ms, "set 2C335FAC 9999");
    platform.lineAt(1'200ms, "get 2C335FAC");
    platform.at(1'300ms, Input::Kind::stop);
    EXPECT_EQ(run(platform, {"--quiet"}), 0);
    EXPECT_EQ(platform.answers(), (std::vector<std::string>{"= ok", "= 9999"}));
    // One step at 1250 ms started from 9999.
    EXPECT_LE(platform.value(healthAddress), 9999);
    // The two bounds allow a step that takes nothing and one that takes the largest hit. A game
    // that kept its own copy of the health would overwrite the written value and land outside
    // them.
    EXPECT_GE(platform.value(healthAddress), 9999 - maxHit);
}

TEST(SimRun, KeepsPlayingAfterItsInputEnds)
{
    FakeSimPlatform platform;
    platform.at(0ms, Input::Kind::endOfInput);
    // The end of input is no stop: the steps from 250 to 5000 ms still follow, 20 of them.
    platform.at(5'100ms, Input::Kind::stop);
    EXPECT_EQ(run(platform, {"--quiet"}), 0);
    EXPECT_EQ(platform.pages, steppedGame(20));
}

TEST(SimRun, EndsWithZeroWhenAskedToStop)
{
    FakeSimPlatform platform;
    platform.at(1'000ms, Input::Kind::stop);
    // Due after the stop, so it must stay unanswered. Status lines are printed in this run, but
    // answers() picks out only lines that start with \"= \".
    platform.lineAt(2'000ms, "get 2C335FAC");
    EXPECT_EQ(run(platform, {"--mode", "still"}), 0);
    EXPECT_TRUE(platform.answers().empty());
}

TEST(SimRun, RefusesABadCommandLineBeforeReservingAnything)
{
    FakeSimPlatform platform;
    EXPECT_EQ(run(platform, {"--mode", "fast"}), 2);
    EXPECT_TRUE(platform.calls.empty());
    EXPECT_TRUE(platform.out.empty());
    // Stops the test before err[0] and err[1] are read from a list that is too short; more lines
    // of usage may follow.
    ASSERT_GE(platform.err.size(), 2u);
    EXPECT_EQ(platform.err[0], "tarvolin-sim: unknown mode 'fast' (game or still)");
    EXPECT_EQ(platform.err[1], "usage: tarvolin-sim [--mode game|still] [--name NAME] [--quiet]");
}

TEST(SimRun, HelpGoesToStandardOutput)
{
    FakeSimPlatform platform;
    // Help is a success, so it exits with 0 and leaves the error stream empty, while a bad command
    // line gives 2 and a failed start gives 1.
    EXPECT_EQ(run(platform, {"--help"}), 0);
    EXPECT_TRUE(platform.calls.empty());
    ASSERT_FALSE(platform.out.empty());
    EXPECT_EQ(platform.out[0].text, "usage: tarvolin-sim [--mode game|still] [--name NAME] [--quiet]");
    EXPECT_TRUE(platform.err.empty());
}

TEST(SimRun, SaysWhyItCannotStart)
{
    {
        FakeSimPlatform platform;
        platform.reserveError = "something else is already mapped there";
        EXPECT_EQ(run(platform, {}), 1);
        EXPECT_TRUE(platform.out.empty());
        // Exactly one line: unlike a bad command line, a failed start prints no usage after the
        // reason.
        ASSERT_EQ(platform.err.size(), 1u);
        EXPECT_EQ(platform.err[0], "tarvolin-sim: cannot reserve the game's memory at 2C335000-2C339FFF: "
                                   "something else is already mapped there");
    }
    {
        FakeSimPlatform platform;
        platform.nameError = "too long";
        EXPECT_EQ(run(platform, {"--name", "x"}), 1);
        EXPECT_TRUE(platform.out.empty());
        ASSERT_EQ(platform.err.size(), 1u);
        EXPECT_EQ(platform.err[0], "tarvolin-sim: cannot take the process name 'x': too long");
    }
}

} // namespace
} // namespace tarvolin::sim
