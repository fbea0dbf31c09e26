// What a lookup, a transfer and a whole refresh cycle cost, each beside the
// floor of the same system calls in a bare loop, measured in one run.
#include "floor.h"

#include "app/runtime.h"
#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/linux/linux_process_platform.h"
#include "memory/process_lookup.h"
#include "memory/process_memory.h"
#include "tests/support/sim_process.h"
#include "ui/refresh_cycle.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tarvolin::bench {
namespace {

// Sleeping processes that lengthen the process list, started before the
// simulator so it comes last in /proc's order.
class Sleepers {
public:
    ~Sleepers() { resize(0); }
    void resize(std::size_t count)
    {
        while (pids_.size() > count) {
            kill(pids_.back(), SIGKILL);
            waitpid(pids_.back(), nullptr, 0);
            pids_.pop_back();
        }
        while (pids_.size() < count) {
            pid_t pid = 0;
            char sleep[] = "sleep";
            char hour[] = "3600";
            char* argv[] = {sleep, hour, nullptr};
            if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) {
                std::perror("posix_spawnp sleep");
                return;
            }
            pids_.push_back(pid);
        }
    }

private:
    std::vector<pid_t> pids_;
};

// The lookups search for a longer name that only our simulator has, so an
// emulator or a test elsewhere on the machine cannot answer in its place.
constexpr std::string_view lookupName = "demul.exebench";

// The simulator started after `extra` sleepers; kept across benchmarks of the
// same size.
class Scene {
public:
    static Scene& with(std::size_t extra)
    {
        static Scene scene;
        if (!scene.sim_ || scene.extra_ != extra) {
            scene.sim_.reset();
            scene.sleepers_.resize(extra);
            scene.sim_ = std::make_unique<test::SimProcess>(
                std::vector<std::string>{"--mode", "still", "--quiet", "--name", std::string(lookupName)});
            scene.extra_ = extra;
        }
        return scene;
    }
    [[nodiscard]] std::uint32_t pid() const { return sim_->pid(); }

private:
    Sleepers sleepers_;
    std::unique_ptr<test::SimProcess> sim_;
    std::size_t extra_ = 0;
};

// A runtime that only records what the cycle sets, as a window would keep it.
class RecordingRuntime final : public Runtime {
public:
    void loadWindow(const WindowDescription&, EventDispatcher) override {}
    void runMessageLoop() override {}
    void setControlProperty(std::string_view control, int, std::string_view text) override
    {
        texts_[control].assign(text);
    }
    void setControlProperty(std::string_view control, int, std::int32_t value) override { numbers_[control] = value; }
    DateTime currentDateTime() override { return {2026, 12, 20, 4, 5, 6}; }
    std::string runtimeFolder() override { return "/tmp/"; }
    bool writeBytesToFile(const std::string&, std::span<const std::byte>) override { return false; }

private:
    std::map<std::string_view, std::string> texts_;
    std::map<std::string_view, std::int32_t> numbers_;
};

void requireFound(benchmark::State& state, std::uint32_t found, std::uint32_t expected)
{
    if (found != expected) {
        state.SkipWithError("the lookup did not find the simulator");
    }
}

void BM_LookupFloor(benchmark::State& state)
{
    Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)));
    std::uint32_t found = 0;
    for (auto _ : state) {
        found = floorLookup(lookupName.data());
        benchmark::DoNotOptimize(found);
    }
    requireFound(state, found, scene.pid());
}

void BM_LookupOurs(benchmark::State& state)
{
    Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)));
    LinuxProcessPlatform platform;
    std::uint32_t found = 0;
    for (auto _ : state) {
        found = findProcessByName(platform, lookupName);
        benchmark::DoNotOptimize(found);
    }
    requireFound(state, found, scene.pid());
}

void BM_TransferFloor(benchmark::State& state)
{
    const std::uint32_t pid = Scene::with(0).pid();
    std::int32_t value = 0;
    for (auto _ : state) {
        floorRead(pid, 0x2C335FAC, value);
        floorWrite(pid, 0x2C335FAC, 9999);
        benchmark::DoNotOptimize(value);
    }
}

void BM_TransferOurs(benchmark::State& state)
{
    const std::uint32_t pid = Scene::with(0).pid();
    LinuxProcessPlatform platform;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readProcessInt(platform, pid, 0x2C335FAC));
        benchmark::DoNotOptimize(writeProcessInt(platform, pid, 0x2C335FAC, 9999));
    }
}

// The system calls of one cycle with every lock on: 13 walks, 12 reads, 12 writes.
void BM_CycleFloor(benchmark::State& state)
{
    Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)));
    std::int32_t value = 0;
    std::uint32_t target = 0;
    for (auto _ : state) {
        for (const CheatEntry& entry : cheatTable) {
            floorRead(floorLookup("demul.exe"), hexTextToInt(entry.readoutAddress), value);
            benchmark::DoNotOptimize(value);
        }
        target = floorLookup("demul.exe");
        for (const CheatEntry& entry : cheatTable) {
            floorWrite(target, hexTextToInt(entry.lockAddress), entry.lockValue);
        }
    }
    requireFound(state, target, scene.pid());
}

void BM_CycleOurs(benchmark::State& state)
{
    Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)));
    LinuxProcessPlatform platform;
    RecordingRuntime runtime;
    TrainerState trainer;
    trainer.lockFlags.fill(1);
    for (auto _ : state) {
        onRefreshTimer(runtime, platform, trainer);
    }
    requireFound(state, trainer.targetProcessId, scene.pid());
}

void BM_HexTextToInt(benchmark::State& state)
{
    for (auto _ : state) {
        for (const CheatEntry& entry : cheatTable) {
            benchmark::DoNotOptimize(hexTextToInt(entry.readoutAddress));
        }
    }
}

void BM_NameMatches(benchmark::State& state)
{
    const std::string names[] = {"systemd", "kworker/0:1", "bash", "DEMUL.EXE"};
    for (auto _ : state) {
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(nameMatches("demul.exe", name));
        }
    }
}

// Each figure beside its floor, one after the other, so both see the same load.
BENCHMARK(BM_LookupFloor)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupOurs)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransferFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransferOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CycleFloor)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CycleOurs)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupFloor)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupOurs)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CycleFloor)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CycleOurs)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupFloor)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupOurs)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexTextToInt)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_NameMatches)->Unit(benchmark::kNanosecond);

// Keeps the median of every benchmark to print the ratios after the table.
class MedianReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                medians[run.run_name.str()] = run.GetAdjustedRealTime();
                units[run.run_name.str()] = benchmark::GetTimeUnitString(run.time_unit);
            }
        }
    }
    std::map<std::string, double> medians;
    std::map<std::string, std::string> units;
};

struct Goal {
    const char* what;
    std::string ours;
    std::string floor;
    double limit;
};

void printRatios(const MedianReporter& reporter)
{
    const std::vector<Goal> goals = {
        {"lookup, no extra processes", "BM_LookupOurs/0", "BM_LookupFloor/0", 1.2},
        {"lookup, 500 extra processes", "BM_LookupOurs/500", "BM_LookupFloor/500", 1.2},
        {"lookup, 2000 extra processes", "BM_LookupOurs/2000", "BM_LookupFloor/2000", 1.2},
        {"read + write", "BM_TransferOurs", "BM_TransferFloor", 1.2},
        {"cycle, all locks on", "BM_CycleOurs/0", "BM_CycleFloor/0", 1.3},
        {"cycle, all locks on, 500 extra", "BM_CycleOurs/500", "BM_CycleFloor/500", 1.3},
    };
    std::printf("\n%-34s %14s %14s %8s %6s\n", "ours against the floor (medians)", "ours", "floor", "ratio", "goal");
    for (const Goal& goal : goals) {
        const auto ours = reporter.medians.find(goal.ours);
        const auto floor = reporter.medians.find(goal.floor);
        if (ours == reporter.medians.end() || floor == reporter.medians.end()) {
            continue;
        }
        const double ratio = ours->second / floor->second;
        std::printf("%-34s %11.1f %-2s %11.1f %-2s %8.3f %5.1fx %s\n", goal.what, ours->second,
                    reporter.units.at(goal.ours).c_str(), floor->second, reporter.units.at(goal.floor).c_str(), ratio,
                    goal.limit, ratio <= goal.limit ? "met" : "MISSED");
    }
    const auto hex = reporter.medians.find("BM_HexTextToInt");
    const auto match = reporter.medians.find("BM_NameMatches");
    const auto cycle = reporter.medians.find("BM_CycleOurs/0");
    if (hex != reporter.medians.end() && cycle != reporter.medians.end()) {
        // The cycle converts 24 addresses; its time is in microseconds.
        std::printf("%-34s %.4f%% of a cycle\n", "24 address conversions", 100.0 * 2 * hex->second / 1000.0 / cycle->second);
    }
    if (match != reporter.medians.end()) {
        std::printf("%-34s %.1f ns a name\n", "matching rule", match->second / 4);
    }
}

} // namespace
} // namespace tarvolin::bench

int main(int argc, char** argv)
{
    // Medians of nine runs unless the command line says otherwise.
    std::string repetitions = "--benchmark_repetitions=9";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args;
    args.reserve(static_cast<std::size_t>(argc) + 2);
    args.push_back(argv[0]);
    args.push_back(repetitions.data());
    args.push_back(aggregates.data());
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    tarvolin::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tarvolin::bench::printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
