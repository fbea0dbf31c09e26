// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulator.h"

#include "sim/commands.h"
#include "sim/game.h"
#include "sim/options.h"
#include "sim/status_line.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace tarvolin::sim {

namespace {

// How long to sleep when neither the game nor the status line is due.
constexpr std::chrono::milliseconds idleWait{60'000};

// Splits the usage text at each '\n', since the platform's write calls take one line without its
// end. Blank lines inside are kept: "a\n\nb" goes out as "a", "" and "b".
void writeUsage(SimPlatform& platform, std::string_view program, bool toError)
{
    const std::string usage = usageText(program);
    std::string_view rest = usage;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (toError) {
            platform.writeError(line);
        } else {
            platform.writeOut(line);
        }
        // Without a further '\n' the rest is the last line and is used up whole; end + 1 would
        // wrap to 0 there and loop forever. A final '\n' adds no empty line.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
}

// The game's pages, reserved and filled as the options ask, the pages left
// out withdrawn; or why the platform refused.
Result<GameMemory> reserveMemory(SimPlatform& platform, const Options& options)
{
    const Result<std::span<std::byte>> pages = platform.reserve(reservedBegin, reservedSize);
    if (!pages || pages->size() != reservedSize) {
        return refuse("cannot reserve the game's memory at " + reservedRangeText() + ": " + pages.reason());
    }
    GameMemory memory{*pages, options.pages};
    if (options.pattern) {
        memory.fillWithPattern();
    }
    for (std::size_t page = 0; page < pageCount; ++page) {
        if (options.pages.test(page)) {
            continue;
        }
        if (const Outcome withdrawn = platform.withdraw(pages->subspan(page * pageSize, pageSize)); !withdrawn) {
            return refuse("cannot withdraw page " + std::to_string(page) + ": " + withdrawn.reason());
        }
    }
    return memory;
}

// The name other programs find the process by, and who may reach its memory.
Outcome presentProcess(SimPlatform& platform, const Options& options)
{
    if (const Outcome named = platform.setProcessName(options.name); !named) {
        return refuse("cannot take the process name '" + options.name + "': " + named.reason());
    }
    if (!options.notDumpable) {
        platform.allowTracing();
    } else if (const Outcome refused = platform.refuseAccess(); !refused) {
        return refuse("cannot refuse access to the memory: " + refused.reason());
    }
    return {};
}

// The game's clock and the status line's, interleaved with the commands.
class Player {
public:
    Player(SimPlatform& platform, Game& game, const Options& options)
        : platform_(platform), game_(game), playing_(options.mode == Mode::game), reporting_(!options.quiet),
          nextStep_(platform.now() + stepInterval), nextStatus_(platform.now())
    {
    }

    // Until quit or a stop.
    void play()
    {
        for (;;) {
            const auto now = platform_.now();
            stepWhenDue(now);
            reportWhenDue(now);
            if (!answer(platform_.waitForInput(untilDue(now)))) {
                return;
            }
        }
    }

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    void stepWhenDue(TimePoint now)
    {
        if (!playing_) {
            return;
        }
        // After a long stall (a stopped process, a suspended machine) the
        // game goes on from now rather than racing through what it missed.
        if (now - nextStep_ > 10 * stepInterval) {
            nextStep_ = now;
        }
        while (now >= nextStep_) {
            game_.step();
            nextStep_ += stepInterval;
        }
    }

    void reportWhenDue(TimePoint now)
    {
        if (!reporting_ || now < nextStatus_) {
            return;
        }
        platform_.writeOut(statusLine(game_));
        nextStatus_ += statusInterval;
        if (nextStatus_ <= now) {
            nextStatus_ = now + statusInterval;
        }
    }

    // How long the wait for input may last: until the next step or status line.
    [[nodiscard]] std::chrono::milliseconds untilDue(TimePoint now) const
    {
        auto wake = now + idleWait;
        if (playing_) {
            wake = std::min(wake, nextStep_);
        }
        if (reporting_) {
            wake = std::min(wake, nextStatus_);
        }
        return std::max(std::chrono::milliseconds{0}, std::chrono::ceil<std::chrono::milliseconds>(wake - now));
    }

    // False once the run is to end.
    bool answer(const Input& input)
    {
        switch (input.kind) {
        case Input::Kind::line: {
            const Reply reply = execute(game_, parseCommand(input.line));
            platform_.writeOut(reply.line);
            return !reply.quit;
        }
        case Input::Kind::stop:
            return false;
        case Input::Kind::endOfInput:
        case Input::Kind::timeout:
            break;
        }
        return true;
    }

    SimPlatform& platform_;
    Game& game_;
    const bool playing_;
    const bool reporting_;
    TimePoint nextStep_;
    TimePoint nextStatus_;
};

} // namespace

std::string readyLine(std::uint32_t processId)
{
    return "ready " + std::to_string(processId);
}

int runSimulator(SimPlatform& platform, std::string_view program, std::span<const std::string> args)
{
    const std::string name(program);
    const Result<Options> options = parseCommandLine(args);
    if (!options) {
        platform.writeError(name + ": " + options.reason());
        writeUsage(platform, program, true);
        return 2;
    }
    if (options->help) {
        writeUsage(platform, program, false);
        return 0;
    }
    // Before anything else is done with a set-id start's rights.
    if (options->dropPrivilege) {
        if (const Outcome dropped = platform.dropPrivilege(); !dropped) {
            platform.writeError(name + ": cannot drop the privilege: " + dropped.reason());
            return 1;
        }
    }
    Result<GameMemory> memory = reserveMemory(platform, *options);
    const Outcome presented = memory ? presentProcess(platform, *options) : memory.refusal();
    if (!presented) {
        platform.writeError(name + ": " + presented.reason());
        return 1;
    }
    Game game{*memory};
    game.start();
    platform.writeOut(readyLine(platform.processId()));
    Player(platform, game, *options).play();
    return 0;
}

int simulatorMain(int argc, char** argv, std::string_view program, std::unique_ptr<SimPlatform> (*makePlatform)())
{
    const std::string name(program);
    try {
        // With argc 0 both ends are argv and the list is empty.
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        const std::unique_ptr<SimPlatform> platform = makePlatform();
        return runSimulator(*platform, name, args);
    } catch (const std::exception& error) {
        // Written without the platform, which may never have been made and is already destroyed
        // here if it was.
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
        return 1;
    }
}

} // namespace tarvolin::sim
