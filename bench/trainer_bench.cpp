// SPDX-License-Identifier: GPL-3.0-or-later
// What a lookup, a transfer and a whole refresh cycle cost, each beside the
// floor of the same system calls in a bare loop, measured in one run.
//
// The benchmarks run in groups, one per length of the process list, and the
// repetitions inside a group are shuffled, so a figure and its floor share the
// machine's load. Set TARVOLIN_BENCH_TARGET to a process identifier to time the
// cycle against a simulator that is already running (it must be the first
// process whose name begins with demul.exe); no simulator is started then.
#include "floor.h"
#include "bench/recording_runtime.h"

#include "runtime/runtime.h"
#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/linux/linux_process_platform.h"
#include "memory/process_lookup.h"
#include "memory/process_memory.h"
#include "tests/support/child_process.h"
#include "ui/refresh_cycle.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvolin::bench {
namespace {

// Sleeping processes that lengthen the process list, started before the
// simulator so they come before it in /proc's order. Each dies with us even
// when we are killed, and every one is reaped.
class Sleepers {
public:
    Sleepers() = default;
    ~Sleepers() { resize(0); }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    void resize(std::size_t count)
    {
        if (pids_.size() > count) {
            for (std::size_t i = count; i < pids_.size(); ++i) {
                kill(pids_[i], SIGKILL);
            }
            for (std::size_t i = count; i < pids_.size(); ++i) {
                while (waitpid(pids_[i], nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            pids_.resize(count);
        }
        const pid_t parent = getpid();
        while (pids_.size() < count) {
            const pid_t pid = fork();
            if (pid < 0) {
                std::perror("fork");
                std::exit(1);
            }
            if (pid == 0) {
                // Only async-signal-safe calls in the child.
                if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
                    _exit(0);
                }
                prctl(PR_SET_NAME, "bench-sleeper", 0, 0, 0);
                for (;;) {
                    pause();
                }
            }
            pids_.push_back(pid);
        }
        waitUntilAsleep();
    }
    [[nodiscard]] std::size_t size() const { return pids_.size(); }

private:
    // A sleeper that is still being set up would be measured with the walk.
    void waitUntilAsleep() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (const pid_t pid : pids_) {
            while (state(pid) != 'S') {
                if (std::chrono::steady_clock::now() > deadline) {
                    std::fprintf(stderr, "trainer_bench: sleeper %d did not fall asleep\n", pid);
                    std::exit(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    static char state(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t end = text.rfind(')');
        return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
    }

    std::vector<pid_t> pids_;
};

// The lookups search for a longer name that only our simulator has, so an
// emulator or a test elsewhere on the machine cannot answer in its place.
constexpr std::string_view lookupName = "demul.exebench";

// How many processes /proc lists before `pid`; -1 when it is not listed.
long processesBefore(std::uint32_t pid)
{
    DIR* dir = opendir("/proc");
    if (dir == nullptr) {
        return -1;
    }
    long count = 0;
    long found = -1;
    while (const dirent* item = readdir(dir)) {
        if (item->d_name[0] < '1' || item->d_name[0] > '9') {
            continue;
        }
        if (std::strtoul(item->d_name, nullptr, 10) == pid) {
            found = count;
            break;
        }
        ++count;
    }
    closedir(dir);
    return found;
}

std::optional<std::uint32_t> givenTarget()
{
    const char* text = std::getenv("TARVOLIN_BENCH_TARGET");
    if (text == nullptr || text[0] == '\0') {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

// The simulator started after `extra` sleepers, or before them; kept across
// the benchmarks of one group.
class Scene {
public:
    enum class Place { afterSleepers, beforeSleepers };

    static Scene& with(std::size_t extra, Place place = Place::afterSleepers)
    {
        static Scene scene;
        if (!scene.ready_ || scene.extra_ != extra || scene.place_ != place) {
            scene.build(extra, place);
        }
        return scene;
    }
    [[nodiscard]] std::uint32_t pid() const { return pid_; }
    [[nodiscard]] double before() const { return static_cast<double>(before_); }
    // The cycles write into the first demul.exe they find: only when that is ours.
    [[nodiscard]] bool firstEmulator() const
    {
        LinuxProcessPlatform platform;
        return findProcessByName(platform, emulatorExeName) == pid_;
    }

private:
    void build(std::size_t extra, Place place)
    {
        sim_.reset();
        extra_ = extra;
        place_ = place;
        ready_ = true;
        if (const auto target = givenTarget()) {
            sleepers_.resize(0);
            pid_ = *target;
        } else {
            sleepers_.resize(place == Place::afterSleepers ? extra : 0);
            sim_ = std::make_unique<test::SimProcess>(
                std::vector<std::string>{"--mode", "still", "--quiet", "--name", std::string(lookupName)});
            pid_ = sim_->pid();
            sleepers_.resize(extra);
        }
        before_ = processesBefore(pid_);
        if (place == Place::afterSleepers && before_ < static_cast<long>(extra)) {
            // Identifiers wrapped around: some sleepers come after the target.
            std::fprintf(stderr, "trainer_bench: only %ld processes come before the target, %zu wanted\n", before_,
                         extra);
        }
        // One walk to bring the new entries into the kernel's caches.
        LinuxProcessPlatform platform;
        benchmark::DoNotOptimize(findProcessByName(platform, emulatorExeName));
    }

    Sleepers sleepers_;
    std::unique_ptr<test::SimProcess> sim_;
    std::size_t extra_ = 0;
    Place place_ = Place::afterSleepers;
    bool ready_ = false;
    std::uint32_t pid_ = 0;
    long before_ = -1;
};

void finish(benchmark::State& state, const Scene& scene, std::uint32_t found)
{
    state.counters["before"] = scene.before();
    if (found != scene.pid()) {
        state.SkipWithError("the lookup did not find the simulator");
    }
}

void BM_LookupFloor(benchmark::State& state)
{
    const Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)));
    std::uint32_t found = 0;
    for (auto _ : state) {
        found = floorLookup(lookupName.data());
        benchmark::DoNotOptimize(found);
    }
    finish(state, scene, found);
}

// The program keeps its platform for its whole run, and with it the
// descriptors of the names its last walk read: the first lookup, which opens
// them, is left out of the timing.
void lookupOurs(benchmark::State& state, LinuxProcessPlatform& platform,
                Scene::Place place = Scene::Place::afterSleepers)
{
    const Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)), place);
    benchmark::DoNotOptimize(findProcessByName(platform, lookupName));
    std::uint32_t found = 0;
    for (auto _ : state) {
        found = findProcessByName(platform, lookupName);
        benchmark::DoNotOptimize(found);
    }
    state.counters["kept"] = static_cast<double>(platform.cachedCommDescriptors());
    finish(state, scene, found);
}

void BM_LookupOurs(benchmark::State& state)
{
    LinuxProcessPlatform platform;
    lookupOurs(state, platform);
}

// Our walk keeping nothing: every name opened, read and closed. Against
// BM_LookupOurs, what the kept descriptors save a lookup.
void BM_LookupAfresh(benchmark::State& state)
{
    LinuxProcessPlatform platform("/proc", stderr, defaultHelperPath(), 0);
    lookupOurs(state, platform);
}

// Fewer kept than listed: the names beyond the bound are read afresh.
void BM_LookupOursKeeping1000(benchmark::State& state)
{
    LinuxProcessPlatform platform("/proc", stderr, defaultHelperPath(), 1000);
    lookupOurs(state, platform);
}

// The simulator first, the sleepers after it: a lookup that stops early.
void BM_EarlyLookupFloor(benchmark::State& state)
{
    const Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)), Scene::Place::beforeSleepers);
    std::uint32_t found = 0;
    for (auto _ : state) {
        found = floorLookup(lookupName.data());
        benchmark::DoNotOptimize(found);
    }
    finish(state, scene, found);
}

void BM_EarlyLookupOurs(benchmark::State& state)
{
    LinuxProcessPlatform platform;
    lookupOurs(state, platform, Scene::Place::beforeSleepers);
}

void BM_ListFloor(benchmark::State& state)
{
    const Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)));
    std::size_t listed = 0;
    for (auto _ : state) {
        listed = floorList();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["listed"] = static_cast<double>(listed);
    finish(state, scene, scene.pid());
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

// The system calls of one cycle with every lock on, at addresses worked out
// beforehand: one plain walk, 12 reads and 12 writes; and, as the cycle was
// before it looked once, 13 plain walks.
void cycleFloor(benchmark::State& state, int lookups)
{
    const Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)));
    if (!scene.firstEmulator()) {
        state.SkipWithError("another demul.exe comes first; run it in a process namespace (scripts/bench-calls)");
        return;
    }
    std::array<std::uint32_t, cheatTable.size()> readAt{};
    std::array<std::uint32_t, cheatTable.size()> writeAt{};
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        readAt[i] = hexTextToInt(cheatTable[i].readoutAddress);
        writeAt[i] = hexTextToInt(cheatTable[i].lockAddress);
    }
    std::int32_t value = 0;
    std::uint32_t target = 0;
    for (auto _ : state) {
        target = floorLookup("demul.exe");
        for (const std::uint32_t address : readAt) {
            if (lookups == 13) {
                target = floorLookup("demul.exe");
            }
            floorRead(target, address, value);
            benchmark::DoNotOptimize(value);
        }
        for (std::size_t i = 0; i < cheatTable.size(); ++i) {
            floorWrite(target, writeAt[i], cheatTable[i].lockValue);
        }
    }
    finish(state, scene, target);
}

void BM_CycleFloor(benchmark::State& state)
{
    cycleFloor(state, 1);
}

void BM_CycleBefore(benchmark::State& state)
{
    cycleFloor(state, 13);
}

// The real cycle, every lock on, on a runtime that only records.
void BM_CycleOurs(benchmark::State& state)
{
    const Scene& scene = Scene::with(static_cast<std::size_t>(state.range(0)));
    if (!scene.firstEmulator()) {
        state.SkipWithError("another demul.exe comes first; run it in a process namespace (scripts/bench-calls)");
        return;
    }
    LinuxProcessPlatform platform;
    RecordingRuntime runtime;
    TrainerState trainer;
    trainer.lockFlags.fill(1);
    onRefreshTimer(runtime, platform, trainer);
    for (auto _ : state) {
        onRefreshTimer(runtime, platform, trainer);
    }
    finish(state, scene, trainer.targetProcessId);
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

BENCHMARK(BM_LookupFloor)->Arg(0)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupOurs)->Arg(0)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupAfresh)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupOursKeeping1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListFloor)->Arg(0)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EarlyLookupFloor)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EarlyLookupOurs)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransferFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransferOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CycleFloor)->Arg(0)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CycleBefore)->Arg(0)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CycleOurs)->Arg(0)->Arg(300)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexTextToInt)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_NameMatches)->Unit(benchmark::kNanosecond);

// One group per length of the process list; a group's benchmarks share one scene.
constexpr std::array<const char*, 4> groups = {
    "^BM_(Lookup|Cycle|List)[A-Za-z]*/0$|^BM_Transfer|^BM_HexTextToInt$|^BM_NameMatches$",
    "^BM_[A-Za-z0-9]*/300$",
    "^BM_(Lookup|List|Cycle)[A-Za-z0-9]*/2000$",
    "^BM_Early",
};

// Keeps the median of every benchmark to print the ratios after the table.
class MedianReporter final : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so the table can be kept in a file.
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) == 1 ? OO_ColorTabular : OO_Tabular) {}

    // The machine is the same for every group: described once.
    bool ReportContext(const Context& context) override
    {
        if (contextShown_) {
            return true;
        }
        contextShown_ = true;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                const std::string name = run.run_name.str();
                medians[name] = run.GetAdjustedRealTime();
                cpuMedians[name] = run.GetAdjustedCPUTime();
                units[name] = benchmark::GetTimeUnitString(run.time_unit);
                const auto before = run.counters.find("before");
                befores[name] = before == run.counters.end() ? -1 : before->second.value;
            }
        }
    }

    std::map<std::string, double> medians;
    std::map<std::string, double> cpuMedians;
    std::map<std::string, std::string> units;
    std::map<std::string, double> befores;

private:
    bool contextShown_ = false;
};

struct Goal {
    const char* what;
    std::string ours;
    std::string floor;
    double limit;
};

void printMedians(const MedianReporter& reporter)
{
    std::printf("\n| benchmark (median of the repetitions) | time | CPU | processes before the target |\n");
    std::printf("|---|---:|---:|---:|\n");
    for (const auto& [name, time] : reporter.medians) {
        const char* unit = reporter.units.at(name).c_str();
        const double before = reporter.befores.at(name);
        std::printf("| %s | %.1f %s | %.1f %s | %s |\n", name.c_str(), time, unit, reporter.cpuMedians.at(name), unit,
                    before < 0 ? "" : std::to_string(static_cast<long>(before)).c_str());
    }
}

// With 1000 of 2001 names kept, a lookup should cost the kept ones at the price
// of a lookup that keeps them all and the rest at the floor's price, no more.
void printBeyondTheBound(const MedianReporter& reporter)
{
    const auto all = reporter.medians.find("BM_LookupOurs/2000");
    const auto some = reporter.medians.find("BM_LookupOursKeeping1000/2000");
    const auto floor = reporter.medians.find("BM_LookupFloor/2000");
    if (all == reporter.medians.end() || some == reporter.medians.end() || floor == reporter.medians.end()) {
        return;
    }
    const double listed = reporter.befores.at(all->first) + 1;
    const double expected = (all->second * 1000 + floor->second * (listed - 1000)) / listed;
    std::printf("| … against 1000 names at its price with all kept and the rest at the floor's | %.1f %s | %.1f %s | "
                "%.3f | | |\n",
                some->second, reporter.units.at(some->first).c_str(), expected, reporter.units.at(some->first).c_str(),
                some->second / expected);
}

// What keeping something between cycles saves, at one lookup a second: the
// kept descriptors (a walk that keeps nothing, less ours), and a list kept as
// well, which would save at most its listing.
void printSavings(const MedianReporter& reporter)
{
    for (const char* extra : {"300", "2000"}) {
        const std::string n = extra;
        const auto afresh = reporter.medians.find("BM_LookupAfresh/" + n);
        const auto ours = reporter.medians.find("BM_LookupOurs/" + n);
        const auto list = reporter.medians.find("BM_ListFloor/" + n);
        if (afresh != reporter.medians.end() && ours != reporter.medians.end()) {
            std::printf("| kept descriptors save, %s extra processes | %.0f µs a second | | | | |\n", extra,
                        afresh->second - ours->second);
        }
        if (list != reporter.medians.end()) {
            std::printf("| a kept list would save at most, %s extra processes | %.0f µs a second | | | | |\n", extra,
                        list->second);
        }
    }
}

void printRatios(const MedianReporter& reporter)
{
    const std::vector<Goal> goals = {
        {"lookup, target after 0 extra processes", "BM_LookupOurs/0", "BM_LookupFloor/0", 1.2},
        {"lookup, target after 300 extra processes", "BM_LookupOurs/300", "BM_LookupFloor/300", 0},
        {"lookup, target after 2000 extra processes", "BM_LookupOurs/2000", "BM_LookupFloor/2000", 0},
        {"lookup keeping nothing, 300 extra processes", "BM_LookupAfresh/300", "BM_LookupFloor/300", 0},
        {"lookup keeping nothing, 2000 extra processes", "BM_LookupAfresh/2000", "BM_LookupFloor/2000", 0},
        {"lookup, 2000 extra processes, only 1000 names kept", "BM_LookupOursKeeping1000/2000", "BM_LookupFloor/2000",
         0},
        {"lookup, target before 2000 extra processes", "BM_EarlyLookupOurs/2000", "BM_EarlyLookupFloor/2000", 0.25},
        {"listing /proc alone, 0 extra processes", "BM_ListFloor/0", "BM_LookupFloor/0", 0},
        {"listing /proc alone, 300 extra processes", "BM_ListFloor/300", "BM_LookupFloor/300", 0},
        {"listing /proc alone, 2000 extra processes", "BM_ListFloor/2000", "BM_LookupFloor/2000", 0},
        {"read + write of one value", "BM_TransferOurs", "BM_TransferFloor", 1.2},
        {"cycle, all locks on", "BM_CycleOurs/0", "BM_CycleFloor/0", 1.3},
        {"cycle, all locks on, 300 extra processes", "BM_CycleOurs/300", "BM_CycleFloor/300", 0},
        {"cycle, all locks on, 2000 extra processes", "BM_CycleOurs/2000", "BM_CycleFloor/2000", 0},
        {"cycle against the cycle of 13 plain lookups", "BM_CycleOurs/0", "BM_CycleBefore/0", 0},
        {"… 300 extra processes", "BM_CycleOurs/300", "BM_CycleBefore/300", 0.1},
        {"… 2000 extra processes", "BM_CycleOurs/2000", "BM_CycleBefore/2000", 0.1},
    };
    std::printf("\n| ours against the floor (medians) | ours | floor | ratio | goal | |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    for (const Goal& goal : goals) {
        const auto ours = reporter.medians.find(goal.ours);
        const auto floor = reporter.medians.find(goal.floor);
        if (ours == reporter.medians.end() || floor == reporter.medians.end()) {
            continue;
        }
        const double ratio = ours->second / floor->second;
        if (goal.limit == 0) {
            std::printf("| %s | %.1f %s | %.1f %s | %.3f | | |\n", goal.what, ours->second,
                        reporter.units.at(goal.ours).c_str(), floor->second, reporter.units.at(goal.floor).c_str(),
                        ratio);
            continue;
        }
        std::printf("| %s | %.1f %s | %.1f %s | %.3f | ≤ %.2f | %s |\n", goal.what, ours->second,
                    reporter.units.at(goal.ours).c_str(), floor->second, reporter.units.at(goal.floor).c_str(), ratio,
                    goal.limit, ratio <= goal.limit ? "met" : "MISSED");
    }
    printBeyondTheBound(reporter);
    printSavings(reporter);
    const auto hex = reporter.medians.find("BM_HexTextToInt");
    const auto match = reporter.medians.find("BM_NameMatches");
    const auto cycle = reporter.medians.find("BM_CycleOurs/0");
    if (hex != reporter.medians.end() && cycle != reporter.medians.end()) {
        // A cycle with every lock on converts 24 addresses; the benchmark does 12.
        std::printf("| 24 address conversions | %.2f µs | | %.2f%% of a cycle | | |\n", 2 * hex->second / 1000.0,
                    100.0 * 2 * hex->second / 1000.0 / cycle->second);
    }
    if (match != reporter.medians.end() && cycle != reporter.medians.end()) {
        std::printf("| matching rule, one name | %.1f ns | | | | |\n", match->second / 4);
    }
}

bool hasFilter(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--benchmark_filter")) {
            return true;
        }
    }
    return false;
}

} // namespace
} // namespace tarvolin::bench

int main(int argc, char** argv)
{
    // Medians of nine shuffled runs unless the command line says otherwise.
    std::vector<std::string> defaults = {"--benchmark_repetitions=9", "--benchmark_report_aggregates_only=true",
                                         "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2"};
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (std::string& option : defaults) {
        args.push_back(option.data());
    }
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 2;
    }
    tarvolin::bench::MedianReporter reporter;
    if (tarvolin::bench::hasFilter(argc, argv)) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        for (const char* group : tarvolin::bench::groups) {
            benchmark::RunSpecifiedBenchmarks(&reporter, group);
        }
    }
    tarvolin::bench::printMedians(reporter);
    tarvolin::bench::printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
