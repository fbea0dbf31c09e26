#include "sim/simulator.h"

#include "sim/game.h"
#include "sim/protocol.h"

#include <algorithm>
#include <cstdio>

namespace tarvolin::sim {

namespace {

// How long to sleep when neither the game nor the status line is due.
constexpr std::chrono::milliseconds idleWait{60'000};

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
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
}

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

int runSimulator(SimPlatform& platform, std::string_view program, std::span<const std::string> args)
{
    const auto parsed = parseCommandLine(args);
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        platform.writeError(std::string(program) + ": " + error->why);
        writeUsage(platform, program, true);
        return 2;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        writeUsage(platform, program, false);
        return 0;
    }

    std::string why;
    const std::span<std::byte> pages = platform.reserve(reservedBegin, reservedSize, why);
    if (pages.size() != reservedSize) {
        platform.writeError(std::string(program) + ": cannot reserve the game's memory at " + reservedRange() + ": " +
                            why);
        return 1;
    }
    GameMemory memory{pages, options.pages};
    if (options.pattern) {
        memory.fillWithPattern();
    }
    for (std::size_t page = 0; page < pageCount; ++page) {
        if (!options.pages.test(page) && !platform.withdraw(pages.subspan(page * pageSize, pageSize), why)) {
            platform.writeError(std::string(program) + ": cannot withdraw page " + std::to_string(page) + ": " + why);
            return 1;
        }
    }
    if (!platform.setProcessName(options.name, why)) {
        platform.writeError(std::string(program) + ": cannot take the process name '" + options.name + "': " + why);
        return 1;
    }
    if (!options.notDumpable) {
        platform.allowTracing();
    } else if (!platform.refuseAccess(why)) {
        platform.writeError(std::string(program) + ": cannot refuse access to the memory: " + why);
        return 1;
    }

    Game game{memory};
    game.start();
    platform.writeOut(readyLine(platform.processId()));

    const bool playing = options.mode == Mode::game;
    const bool reporting = !options.quiet;
    auto nextStep = platform.now() + stepInterval;
    auto nextStatus = platform.now();
    for (;;) {
        const auto now = platform.now();
        if (playing) {
            // After a long stall (a stopped process, a suspended machine) the
            // game goes on from now rather than racing through what it missed.
            if (now - nextStep > 10 * stepInterval) {
                nextStep = now;
            }
            while (now >= nextStep) {
                game.step();
                nextStep += stepInterval;
            }
        }
        if (reporting && now >= nextStatus) {
            platform.writeOut(statusLine(game));
            nextStatus += statusInterval;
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
        const auto timeout =
            std::max(std::chrono::milliseconds{0}, std::chrono::ceil<std::chrono::milliseconds>(wake - now));

        const Input input = platform.waitForInput(timeout);
        switch (input.kind) {
        case Input::Kind::line: {
            const Reply reply = execute(game, parseCommand(input.line));
            platform.writeOut(reply.line);
            if (reply.quit) {
                return 0;
            }
            break;
        }
        case Input::Kind::stop:
            return 0;
        case Input::Kind::endOfInput:
        case Input::Kind::timeout:
            break;
        }
    }
}

} // namespace tarvolin::sim
