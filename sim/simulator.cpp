// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulator.h"

#include "sim/game.h"
#include "sim/protocol.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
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

// The end is exclusive, so the last address printed is one below it.
std::string reservedRange()
{
    char text[32];
    std::snprintf(text, sizeof text, "%08X-%08X", reservedBegin, reservedEnd - 1);
    return text;
}

} // namespace

std::string readyLine(std::uint32_t processId)
{
    return "ready " + std::to_string(processId);
}

namespace {

// The game's pages, reserved and filled as the options ask, the pages left
// out withdrawn. Nothing, with `why`, when the platform refuses.
std::optional<GameMemory> reserveMemory(SimPlatform& platform, const Options& options, std::string& why)
{
    std::string reason;
    const std::span<std::byte> pages = platform.reserve(reservedBegin, reservedSize, reason);
    // A failed reservation comes back as an empty span. The page arithmetic below relies on the
    // full size.
    if (pages.size() != reservedSize) {
        why = "cannot reserve the game's memory at " + reservedRange() + ": " + reason;
        return std::nullopt;
    }
    GameMemory memory{pages, options.pages};
    // Filled before any page is withdrawn, as a withdrawn page is closed to this process too.
    if (options.pattern) {
        memory.fillWithPattern();
    }
    for (std::size_t page = 0; page < pageCount; ++page) {
        if (!options.pages.test(page) && !platform.withdraw(pages.subspan(page * pageSize, pageSize), reason)) {
            why = "cannot withdraw page " + std::to_string(page) + ": " + reason;
            return std::nullopt;
        }
    }
    return memory;
}

// The name other programs find the process by, and who may reach its memory.
bool presentProcess(SimPlatform& platform, const Options& options, std::string& why)
{
    std::string reason;
    if (!platform.setProcessName(options.name, reason)) {
        why = "cannot take the process name '" + options.name + "': " + reason;
        return false;
    }
    if (!options.notDumpable) {
        // Has no result to check, whereas a refusal of access that fails ends the start.
        platform.allowTracing();
    } else if (!platform.refuseAccess(reason)) {
        why = "cannot refuse access to the memory: " + reason;
        return false;
    }
    return true;
}

// The game's clock interleaved with the commands, until quit or a stop.
void play(SimPlatform& platform, Game& game, const Options& options)
{
    const bool playing = options.mode == Mode::game;
    const bool reporting = !options.quiet;
    // The first step comes one interval after the start, the first status line at once.
    auto nextStep = platform.now() + stepInterval;
    auto nextStatus = platform.now();
    for (;;) {
        const auto now = platform.now();
        if (playing) {
            // After a long stall (a stopped process, a suspended machine) the
            // game goes on from now rather than racing through what it missed.
            if (now - nextStep > 10 * stepInterval) {
                // More than 2500 ms late, the game takes a single step now. At exactly 2500 ms the
                // loop below still catches up, with 11 steps.
                nextStep = now;
            }
            while (now >= nextStep) {
                game.step();
                // Counted from the due time, not from now, so small delays don't add up: a step
                // run 30 ms late leaves 220 ms to the next.
                nextStep += stepInterval;
            }
        }
        if (reporting && now >= nextStatus) {
            platform.writeOut(statusLine(game));
            nextStatus += statusInterval;
            // Missed status lines are skipped, not made up. Due at 1000 ms and written at 1300,
            // the next is due at 2000; written at 2400, it is due at 3400.
            if (nextStatus <= now) {
                nextStatus = now + statusInterval;
            }
        }

        auto wake = now + idleWait;
        if (playing) {
            wake = std::min(wake, nextStep);
        }
        if (reporting) {
            wake = std::min(wake, nextStatus);
        }
        // Rounded up to whole milliseconds: rounded down, a last fraction would become a zero wait
        // and the loop would spin until the step is due.
        const auto timeout =
            std::max(std::chrono::milliseconds{0}, std::chrono::ceil<std::chrono::milliseconds>(wake - now));

        // A command may end the wait early. The due times stay as they are, so commands neither
        // delay nor hasten the game.
        const Input input = platform.waitForInput(timeout);
        switch (input.kind) {
        case Input::Kind::line: {
            const Reply reply = execute(game, parseCommand(input.line));
            // Written before the quit test, so quit gets its answer too.
            platform.writeOut(reply.line);
            if (reply.quit) {
                return;
            }
            break;
        }
        case Input::Kind::stop:
            return;
        // Closed input does not end the run; the clock goes on until a stop request.
        case Input::Kind::endOfInput:
        case Input::Kind::timeout:
            break;
        }
    }
}

} // namespace

int runSimulator(SimPlatform& platform, std::string_view program, std::span<const std::string> args)
{
    const std::string name(program);
    const auto parsed = parseCommandLine(args);
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        platform.writeError(name + ": " + error->why);
        writeUsage(platform, program, true);
        return 2;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        writeUsage(platform, program, false);
        return 0;
    }

    std::string why;
    // Before anything else is done with a set-id start's rights.
    if (options.dropPrivilege && !platform.dropPrivilege(why)) {
        platform.writeError(name + ": cannot drop the privilege: " + why);
        return 1;
    }
    std::optional<GameMemory> memory = reserveMemory(platform, options, why);
    // A failed reservation skips the second call, so `why` holds the reason of the step that
    // failed.
    if (!memory || !presentProcess(platform, options, why)) {
        platform.writeError(name + ": " + why);
        return 1;
    }
    Game game{*memory};
    game.start();
    // Comes after the name, the access rights and the start values are set, so a program waiting
    // for this line can look for the process at once.
    platform.writeOut(readyLine(platform.processId()));
    play(platform, game, options);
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
