// SPDX-License-Identifier: GPL-3.0-or-later
// Our refresh cycle beside a peer that freezes the same twelve values the way
// its users do it: scanmem, kept running and fed a `write i32` for each of the
// twelve cells once a second. Both run against the real simulator, one after
// the other, while a watcher reads the simulator's state from outside to see
// whether it is ever stopped.
//
//   peer_bench [--seconds S]     the comparison, S seconds a phase (default 15)
//   peer_bench --watch PID S     only the watcher, on PID for S seconds
//   peer_bench --check PID       exit code 0 when all twelve cells of PID hold
//                                their lock values
//   peer_bench --unlock PID      writes into each of the twelve cells a value
//                                that is not its lock value, so that --check
//                                then passes only once a trainer locks them again
//
// Prints a Markdown table. Run it where no other demul.exe comes before ours
// in the process list (scripts/bench-peer uses a process namespace of its
// own): our cycle looks for that name and writes into whatever it finds.

#include "stop_watch.h"

#include "bench/clock_seconds.h"
#include "bench/recording_runtime.h"
#include "bench/statistics.h"

#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/linux/linux_process_platform.h"
#include "memory/process_lookup.h"
#include "memory/process_memory.h"
#include "tests/support/child_process.h"
#include "ui/refresh_cycle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarvolin::bench {
namespace {

using Clock = std::chrono::steady_clock;

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct Phase {
    std::string name;
    std::vector<double> roundUs;  // wall time of each round
    double toolCpuMsPerRound = 0; // the tool's own CPU time, on average
    int rounds = 0;
    int roundsAllLanded = 0; // rounds after which all twelve cells held their values
    StopReport stops;
};

// True when every lock address holds its lock value right now.
bool allLanded(ProcessPlatform& platform, std::uint32_t pid)
{
    for (const CheatEntry& entry : cheatTable) {
        if (readProcessInt(platform, pid, hexTextToInt(entry.lockAddress)) != entry.lockValue) {
            return false;
        }
    }
    return true;
}

// Waits for the next whole second of the phase, so every tool works at 1 Hz.
void waitForRound(Clock::time_point start, int round)
{
    std::this_thread::sleep_until(start + std::chrono::seconds(round));
}

Phase nothing(pid_t sim, int seconds)
{
    Phase phase{"nothing touches the simulator"};
    StopWatch watch(sim);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    phase.stops = watch.finish();
    return phase;
}

// Runs one of our rounds at every second of the phase while the watcher looks
// on; `round` gives the process it worked on, which must be the simulator.
template <typename Round>
Phase ownRounds(std::string name, ProcessPlatform& platform, pid_t sim, int seconds, Round round)
{
    Phase phase{std::move(name)};
    StopWatch watch(sim);
    double cpu = 0;
    const auto start = Clock::now();
    for (int r = 1; r <= seconds; ++r) {
        waitForRound(start, r);
        const auto before = Clock::now();
        const double cpuBefore = threadCpuSeconds();
        const std::uint32_t target = round();
        cpu += threadCpuSeconds() - cpuBefore;
        phase.roundUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        ++phase.rounds;
        if (target != static_cast<std::uint32_t>(sim)) {
            throw std::runtime_error(phase.name + ": found another demul.exe before the simulator");
        }
        phase.roundsAllLanded += allLanded(platform, target) ? 1 : 0;
    }
    phase.stops = watch.finish();
    phase.toolCpuMsPerRound = 1000 * cpu / phase.rounds;
    return phase;
}

Phase ours(pid_t sim, int seconds)
{
    LinuxProcessPlatform platform;
    RecordingRuntime runtime;
    TrainerState state;
    state.lockFlags.fill(1);
    return ownRounds("ours: the refresh cycle, all locks on", platform, sim, seconds, [&] {
        onRefreshTimer(runtime, platform, state);
        return state.targetProcessId;
    });
}

// The locked half of the cycle alone, as the cycle does it: one lookup, the
// process opened once, then a conversion and a write for each of the twelve
// entries.
Phase oursWrites(pid_t sim, int seconds)
{
    LinuxProcessPlatform platform;
    return ownRounds("ours: only the cycle's lookup and twelve writes", platform, sim, seconds, [&] {
        const std::uint32_t target = findProcessByName(platform, emulatorExeName);
        const auto emulator = platform.openProcess(target, processAllAccess);
        for (const CheatEntry& entry : cheatTable) {
            writeProcessInt(emulator.get(), hexTextToInt(entry.lockAddress), entry.lockValue);
        }
        return target;
    });
}

std::string hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

Phase scanmem(pid_t sim, int seconds)
{
    Phase phase{"scanmem: twelve `write i32` a second"};
    std::string round;
    for (const CheatEntry& entry : cheatTable) {
        round += "write i32 " + hex8(hexTextToInt(entry.lockAddress)) + " " + std::to_string(entry.lockValue) + "\n";
    }
    // scanmem echoes each line as it reads it, after the line before has run:
    // the echo of an empty line (which does nothing) marks the round's end.
    round += "\n";

    test::ChildProcess tool("scanmem", {"-p", std::to_string(sim)});
    const auto awaitEnd = [&tool] {
        while (tool.readLine() != "> ") {
        }
    };
    tool.write("\n");
    awaitEnd();

    LinuxProcessPlatform platform;
    const double cpuBefore = runtimeSeconds(static_cast<pid_t>(tool.pid()));
    StopWatch watch(sim);
    const auto start = Clock::now();
    for (int r = 1; r <= seconds; ++r) {
        waitForRound(start, r);
        const auto before = Clock::now();
        tool.write(round);
        awaitEnd();
        phase.roundUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        ++phase.rounds;
        phase.roundsAllLanded += allLanded(platform, static_cast<std::uint32_t>(sim)) ? 1 : 0;
    }
    phase.stops = watch.finish();
    const double cpuAfter = runtimeSeconds(static_cast<pid_t>(tool.pid()));
    phase.toolCpuMsPerRound = 1000 * (cpuAfter - cpuBefore) / phase.rounds;
    tool.write("exit\n");
    tool.waitForExit();
    return phase;
}

void printStopsHeader()
{
    std::printf("| while | target stopped | stops | longest stop | stopped in all | target woken (switches/s) "
                "| watcher resolution |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
}

void printStops(const std::string& what, const StopReport& r)
{
    std::printf("| %s | %s | %llu | %.0f µs | %.2f ms in %.0f s | %.1f | %.0f µs (%llu reads) |\n", what.c_str(),
                r.stops == 0 ? "never" : "**yes**", static_cast<unsigned long long>(r.stops), r.longestStopUs,
                r.stoppedMs, r.seconds,
                static_cast<double>(r.voluntarySwitches + r.involuntarySwitches) / std::max(r.seconds, 1e-9),
                r.medianGapUs, static_cast<unsigned long long>(r.samples));
}

int compare(int seconds)
{
    test::SimProcess sim({"--mode", "game", "--quiet"});
    const auto pid = static_cast<pid_t>(sim.pid());
    LinuxProcessPlatform platform;
    if (findProcessByName(platform, emulatorExeName) != sim.pid()) {
        std::fprintf(stderr, "peer_bench: another demul.exe comes before the simulator; run it in a process "
                             "namespace of its own (scripts/bench-peer)\n");
        return 1;
    }
    const std::vector<Phase> phases = {nothing(pid, seconds), ours(pid, seconds), oursWrites(pid, seconds),
                                       scanmem(pid, seconds)};

    std::printf("| freezing twelve values once a second (medians of %d rounds) | round | slowest round "
                "| tool's CPU a round (mean) | rounds after which all twelve held |\n",
                seconds);
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const Phase& phase : phases) {
        if (phase.rounds == 0) {
            continue;
        }
        std::printf("| %s | %.0f µs | %.0f µs | %.0f µs | %d of %d |\n", phase.name.c_str(), median(phase.roundUs),
                    maximum(phase.roundUs), 1000 * phase.toolCpuMsPerRound, phase.roundsAllLanded, phase.rounds);
    }
    const Phase& peer = phases[3];
    if (!peer.roundUs.empty() && !phases[1].roundUs.empty() && !phases[2].roundUs.empty()) {
        std::printf("\nscanmem's round takes %.1f × our whole cycle (which also reads twelve values) and %.1f × "
                    "our lookup and twelve writes.\n\n",
                    median(peer.roundUs) / median(phases[1].roundUs), median(peer.roundUs) / median(phases[2].roundUs));
    }
    printStopsHeader();
    for (const Phase& phase : phases) {
        printStops(phase.name, phase.stops);
    }
    return 0;
}

// 0 when every lock address of PID holds its lock value, 1 otherwise.
int checkLocks(pid_t pid)
{
    LinuxProcessPlatform platform;
    return allLanded(platform, static_cast<std::uint32_t>(pid)) ? 0 : 1;
}

int unlockAll(pid_t pid)
{
    LinuxProcessPlatform platform;
    bool written = true;
    for (const CheatEntry& entry : cheatTable) {
        const std::uint32_t address = hexTextToInt(entry.lockAddress);
        // Any other value will do: one more than the lock's.
        written =
            writeProcessInt(platform, static_cast<std::uint32_t>(pid), address, entry.lockValue + 1) == 1 && written;
    }
    return written ? 0 : 1;
}

int watchOnly(pid_t pid, int seconds)
{
    StopWatch watch(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const StopReport report = watch.finish();
    printStopsHeader();
    printStops("pid " + std::to_string(pid), report);
    return 0;
}

} // namespace
} // namespace tarvolin::bench

int main(int argc, char** argv)
{
    try {
        if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
            return tarvolin::bench::checkLocks(static_cast<pid_t>(std::atoi(argv[2])));
        }
        if (argc == 3 && std::strcmp(argv[1], "--unlock") == 0) {
            return tarvolin::bench::unlockAll(static_cast<pid_t>(std::atoi(argv[2])));
        }
        if (argc == 4 && std::strcmp(argv[1], "--watch") == 0) {
            return tarvolin::bench::watchOnly(static_cast<pid_t>(std::atoi(argv[2])), std::atoi(argv[3]));
        }
        int seconds = 15;
        if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) {
            seconds = std::max(1, std::atoi(argv[2]));
        } else if (argc != 1) {
            std::fprintf(stderr, "usage: %s [--seconds S] | --watch PID S | --check PID | --unlock PID\n", argv[0]);
            return 2;
        }
        return tarvolin::bench::compare(seconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "peer_bench: %s\n", error.what());
        return 1;
    }
}
