// SPDX-License-Identifier: GPL-3.0-or-later
// What a lookup, a transfer and a whole refresh cycle of the Windows program
// cost, each beside the floor of the same Windows calls in a bare loop,
// measured in one run: under Wine on Linux, or on Windows itself.
//
// There is no Google Benchmark for the cross build (Debian ships it for the
// build machine only), so this is a small harness of its own: every
// benchmark is calibrated to last at least --min-time seconds a repetition,
// and the median of its repetitions is its figure. A figure and its floor run
// their repetitions in pairs, back to back in a random order, the pairs
// shuffled among the other repetitions of the group; the ratio is the median
// of the pairs' ratios, so a change of the machine's load between pairs does
// not move it. Groups differ in how many extra processes the process list
// holds before the simulator.
//
// At rest, the cycle runs twice a second, as the program's timer would run it,
// alternating with the cycle as it was before it looked once (thirteen
// snapshots, a process opened for every transfer): for each cycle, the CPU the
// scheduler counted for this process's threads and the wineserver's, read from
// Linux's /proc through Wine's Z: drive.
//
//   win32_bench.exe [--repetitions=N] [--min-time=SECONDS] [--extra=0,20] [--filter=TEXT]
//                   [--at-rest=SECONDS]   (0: no cycles at rest; default 20)

#include "win32_floor.h"
#include "bench/recording_runtime.h"
#include "bench/statistics.h"

#include "runtime/runtime.h"
#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/process_lookup.h"
#include "memory/process_memory.h"
#include "memory/win32/win32_process_platform.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "tests/win32/win32_test_support.h"
#include "ui/refresh_cycle.h"

#include <windows.h>
#include <intrin.h>
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps a result alive so the compiler cannot drop the call that made it.
volatile std::uint32_t sink = 0;

struct Options {
    int repetitions = 15;
    double minTime = 0.2;
    std::vector<std::size_t> extra{0, 20};
    std::string filter;
    int atRestSeconds = 20;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
                return std::string(arg.substr(name.size() + 1));
            }
            return std::nullopt;
        };
        if (const auto repetitions = value("--repetitions")) {
            options.repetitions = std::max(1, std::atoi(repetitions->c_str()));
        } else if (const auto minTime = value("--min-time")) {
            options.minTime = std::max(0.001, std::atof(minTime->c_str()));
        } else if (const auto atRest = value("--at-rest")) {
            options.atRestSeconds = std::max(0, std::atoi(atRest->c_str()));
        } else if (const auto filter = value("--filter")) {
            options.filter = *filter;
        } else if (const auto extra = value("--extra")) {
            options.extra.clear();
            std::string_view rest = *extra;
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                options.extra.push_back(
                    static_cast<std::size_t>(std::atoi(std::string(rest.substr(0, comma)).c_str())));
                rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
            }
        } else {
            std::fprintf(stderr, "win32_bench: unknown argument '%s'\n", argv[i]);
            return std::nullopt;
        }
    }
    return options;
}

// This program, started again with --sleep: it waits on its standard input
// until it is killed, one more entry in the process list.
std::wstring ownPath()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

int sleepUntilInputEnds()
{
    const char asleep[] = "asleep\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), asleep, sizeof asleep - 1, &written, nullptr);
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) {
    }
    return 0;
}

// How many entries the Toolhelp list shows before `id`; -1 when it is not listed.
long processesBefore(std::uint32_t id)
{
    const win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return -1;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    long count = 0;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more != FALSE;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == id) {
            return count;
        }
        ++count;
    }
    return -1;
}

// `extra` sleeping processes and the simulator, in the order that puts the
// simulator after them in the list.
class Scene {
public:
    void build(std::size_t extra)
    {
        sim_.reset();
        sleepers_.clear();
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Wine lists processes from the oldest; should a system list the
            // newest first, the simulator is started first on the second try.
            const bool simFirst = attempt == 1;
            if (simFirst) {
                sim_ = std::make_unique<wintest::SimProcess>();
            }
            while (sleepers_.size() < extra) {
                auto& sleeper = sleepers_.emplace_back(
                    std::make_unique<wintest::ChildProcess>(ownPath(), std::vector<std::wstring>{L"--sleep"}));
                // Started and waiting: none is still loading while a walk is timed.
                sleeper->readLine();
            }
            if (!simFirst) {
                sim_ = std::make_unique<wintest::SimProcess>();
            }
            before_ = processesBefore(sim_->id());
            if (before_ >= static_cast<long>(extra)) {
                break;
            }
            sim_.reset();
            sleepers_.clear();
        }
        if (before_ < static_cast<long>(extra)) {
            std::fprintf(stderr, "win32_bench: only %ld processes come before the simulator, %zu wanted\n", before_,
                         extra);
        }
        sink = floorLookup(emulatorExeName.data());
    }
    [[nodiscard]] std::uint32_t id() const { return sim_->id(); }
    [[nodiscard]] long before() const { return before_; }

private:
    std::vector<std::unique_ptr<wintest::ChildProcess>> sleepers_;
    std::unique_ptr<wintest::SimProcess> sim_;
    long before_ = -1;
};

struct Benchmark {
    std::string name;
    // One call of what is measured; the result is checked after the timing.
    std::function<void()> once;
    std::function<bool()> valid = [] { return true; };
    const char* unit = "us";
    double iterations = 1;
    std::vector<double> samples;    // seconds a call, one per repetition
    std::vector<double> pairRatios; // against the floor's repetition run beside it
    long before = -1;
};

double secondsFor(Benchmark& b, long iterations)
{
    const auto start = Clock::now();
    for (long i = 0; i < iterations; ++i) {
        b.once();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ours and its floor, whose names differ only in "Ours" and "Floor".
std::string floorNameOf(const std::string& ours)
{
    const std::size_t at = ours.find("Ours");
    return at == std::string::npos ? std::string() : std::string(ours).replace(at, 4, "Floor");
}

void runGroup(std::vector<Benchmark*>& group, const Options& options, std::mt19937& random)
{
    // Enough calls a repetition to last the minimum time.
    for (Benchmark* b : group) {
        long iterations = 1;
        for (;;) {
            const double spent = secondsFor(*b, iterations);
            if (spent >= options.minTime / 4 || iterations > (1L << 28)) {
                b->iterations = std::max(1.0, iterations * options.minTime / std::max(spent, 1e-9));
                break;
            }
            iterations *= 8;
        }
    }
    // A figure and its floor run back to back, in a random order, so each
    // pair of repetitions sees the same load; the pairs and the rest are
    // shuffled among themselves.
    std::vector<std::vector<Benchmark*>> units;
    for (Benchmark* b : group) {
        const std::string floorName = floorNameOf(b->name);
        const auto floor = std::find_if(group.begin(), group.end(), [&](Benchmark* f) { return f->name == floorName; });
        if (floor != group.end()) {
            units.insert(units.end(), static_cast<std::size_t>(options.repetitions), {b, *floor});
        } else if (b->name.find("Floor") == std::string::npos ||
                   std::none_of(group.begin(), group.end(),
                                [&](Benchmark* o) { return floorNameOf(o->name) == b->name; })) {
            units.insert(units.end(), static_cast<std::size_t>(options.repetitions), {b});
        }
    }
    // The two of a pair make the same number of calls a repetition: under
    // Wine a call is cheaper when many come back to back, as the server and
    // the emulator stay awake between them.
    for (const std::vector<Benchmark*>& unit : units) {
        if (unit.size() == 2) {
            const double iterations = std::max(unit[0]->iterations, unit[1]->iterations);
            unit[0]->iterations = iterations;
            unit[1]->iterations = iterations;
        }
    }
    std::shuffle(units.begin(), units.end(), random);
    for (std::vector<Benchmark*>& unit : units) {
        std::shuffle(unit.begin(), unit.end(), random);
        for (Benchmark* b : unit) {
            const long iterations = static_cast<long>(b->iterations);
            b->samples.push_back(secondsFor(*b, iterations) / static_cast<double>(iterations));
        }
        if (unit.size() == 2) {
            Benchmark* ours = unit[0]->name.find("Ours") != std::string::npos ? unit[0] : unit[1];
            Benchmark* floor = ours == unit[0] ? unit[1] : unit[0];
            ours->pairRatios.push_back(ours->samples.back() / floor->samples.back());
        }
    }
}

double inUnit(double seconds, const char* unit)
{
    return std::strcmp(unit, "ns") == 0 ? seconds * 1e9 : seconds * 1e6;
}

std::string cpuName()
{
    std::array<int, 4> regs{};
    __cpuid(regs.data(), static_cast<int>(0x80000000));
    if (static_cast<unsigned>(regs[0]) < 0x80000004U) {
        return "unknown processor";
    }
    char brand[49] = {};
    for (int leaf = 0; leaf < 3; ++leaf) {
        __cpuid(regs.data(), static_cast<int>(0x80000002U + static_cast<unsigned>(leaf)));
        std::memcpy(brand + leaf * 16, regs.data(), 16);
    }
    std::string name = brand;
    name.erase(0, name.find_first_not_of(' '));
    return name;
}

std::string systemName()
{
    using WineVersion = const char*(__cdecl*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const FARPROC found = ntdll != nullptr ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
    if (found != nullptr) {
        return std::string("Wine ") + reinterpret_cast<WineVersion>(reinterpret_cast<void (*)()>(found))();
    }
    return "Windows";
}

void printMachine(const Options& options)
{
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    std::printf("win32_bench on %s, %s, %lu processors; medians of %d repetitions, at least %.2f s each\n\n",
                systemName().c_str(), cpuName().c_str(), static_cast<unsigned long>(info.dwNumberOfProcessors),
                options.repetitions, options.minTime);
}

using Benchmarks = std::vector<std::unique_ptr<Benchmark>>;

// What the benchmarks call, and what their calls leave for the checks after.
class Subjects {
public:
    Subjects()
    {
        for (std::size_t i = 0; i < cheatTable.size(); ++i) {
            readAt_[i] = hexTextToInt(cheatTable[i].readoutAddress);
            writeAt_[i] = hexTextToInt(cheatTable[i].lockAddress);
            lockValues_[i] = cheatTable[i].lockValue;
        }
        trainer_.lockFlags.fill(1);
    }
    Subjects(const Subjects&) = delete;
    Subjects& operator=(const Subjects&) = delete;

    Scene& scene() { return scene_; }
    [[nodiscard]] std::uint32_t found() const { return found_; }

    // Lookups and whole cycles, ours beside their floors, with `extra`
    // processes before the simulator; with `once`, also what does not
    // depend on the process list.
    Benchmarks make(std::size_t extra, bool once)
    {
        // Appended, not "/" + to_string(): GCC 12 warns falsely on that, inlined here.
        std::string n = "/";
        n += std::to_string(extra);
        Benchmarks made;
        const auto add = [&](Benchmark b) { made.push_back(std::make_unique<Benchmark>(std::move(b))); };
        const auto foundIt = [this] { return found_ == scene_.id(); };
        add({"LookupFloor" + n, [this] { found_ = floorLookup(searched_.c_str()); }, foundIt});
        add({"LookupOurs" + n, [this] { found_ = findProcessByName(platform_, searched_); }, foundIt});
        add({"CycleFloor" + n, [this] { floorCycle(); }, foundIt});
        add({"CycleBefore" + n, [this] { cycleBefore(); }, foundIt});
        add({"CycleOurs" + n, [this] { cycleOurs(); }, foundIt});
        if (once) {
            add({"SnapshotOnly" + n, [] { floorSnapshotOnly(); }});
            addTransfersAndConversions(add);
        }
        return made;
    }

    // The program's cycle, every lock on.
    void cycleOurs()
    {
        onRefreshTimer(runtime_, platform_, trainer_);
        found_ = trainer_.targetProcessId;
    }

    // The cycle as it was, in bare Windows calls: a lookup and a read for each
    // of the twelve readouts, each opening the process, then one lookup and
    // the twelve lock writes, each opening it again.
    void cycleBefore()
    {
        for (const std::uint32_t address : readAt_) {
            floorRead(floorLookup(searched_.c_str()), address, value_);
            sink = static_cast<std::uint32_t>(value_);
        }
        found_ = floorLookup(searched_.c_str());
        for (std::size_t i = 0; i < cheatTable.size(); ++i) {
            floorWrite(found_, writeAt_[i], cheatTable[i].lockValue);
        }
    }

private:
    static constexpr std::uint32_t health = 0x2C335FAC;

    // The cycle's calls as it makes them, in bare Windows calls: one lookup,
    // the process opened once for the twelve reads and the twelve lock writes.
    void floorCycle()
    {
        found_ = floorLookup(searched_.c_str());
        floorTransfers(found_, readAt_.data(), read_.data(), writeAt_.data(), lockValues_.data(), cheatTable.size());
        sink = static_cast<std::uint32_t>(read_[0]);
    }

    // One value moved each way, and the text conversions and the matching
    // rule alone: none of them depends on the process list.
    template <typename Add> void addTransfersAndConversions(const Add& add)
    {
        const auto landed = [this] { return transferred_ == 9999; };
        add({"TransferFloor",
             [this] {
                 floorRead(scene_.id(), health, transferred_);
                 floorWrite(scene_.id(), health, 9999);
                 sink = static_cast<std::uint32_t>(transferred_);
             },
             landed});
        add({"TransferOurs",
             [this] {
                 transferred_ = readProcessInt(platform_, scene_.id(), health);
                 writeProcessInt(platform_, scene_.id(), health, 9999);
             },
             landed});
        add({"HexTextToInt",
             [] {
                 for (const CheatEntry& entry : cheatTable) {
                     sink = hexTextToInt(entry.readoutAddress);
                 }
             },
             [] { return true; }, "ns"});
        add({"NameMatches",
             [] {
                 static const std::string names[] = {"services.exe", "winedevice.exe", "explorer.exe", "DEMUL.EXE"};
                 for (const std::string& name : names) {
                     sink = nameMatches("demul.exe", name) ? 1 : 0;
                 }
             },
             [] { return true; }, "ns"});
    }

    std::array<std::uint32_t, cheatTable.size()> readAt_{};
    std::array<std::uint32_t, cheatTable.size()> writeAt_{};
    std::array<std::int32_t, cheatTable.size()> lockValues_{};
    std::array<std::int32_t, cheatTable.size()> read_{};
    const std::string searched_{emulatorExeName};
    Scene scene_;
    Win32ProcessPlatform platform_;
    RecordingRuntime runtime_;
    TrainerState trainer_;
    std::uint32_t found_ = 0;
    std::int32_t value_ = 0;
    std::int32_t transferred_ = 0;
};

// Runs every benchmark the filter lets through, a group for each count of
// extra processes; false when one of them did not reach the simulator.
bool measure(const Options& options, Subjects& subjects, Benchmarks& all)
{
    std::mt19937 random(20261220);
    bool reached = true;
    for (const std::size_t extra : options.extra) {
        Benchmarks made = subjects.make(extra, extra == options.extra.front());
        std::vector<Benchmark*> group;
        for (auto& b : made) {
            if (b->name.find(options.filter) != std::string::npos) {
                group.push_back(b.get());
            }
        }
        if (group.empty()) {
            continue;
        }
        subjects.scene().build(extra);
        runGroup(group, options, random);
        for (Benchmark* b : group) {
            b->before = subjects.scene().before();
            if (!b->valid()) {
                std::fprintf(stderr, "win32_bench: %s did not reach the simulator\n", b->name.c_str());
                reached = false;
            }
        }
        for (auto& b : made) {
            if (!b->samples.empty()) {
                all.push_back(std::move(b));
            }
        }
    }
    return reached;
}

using ByName = std::map<std::string, const Benchmark*>;

ByName printFigures(const Benchmarks& all)
{
    ByName byName;
    std::printf("| benchmark | median | fastest | slowest | calls a repetition | processes before the target |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (const auto& b : all) {
        byName[b->name] = b.get();
        const auto [low, high] = std::minmax_element(b->samples.begin(), b->samples.end());
        std::printf("| %s | %.1f %s | %.1f %s | %.1f %s | %.0f | %ld |\n", b->name.c_str(),
                    inUnit(median(b->samples), b->unit), b->unit, inUnit(*low, b->unit), b->unit,
                    inUnit(*high, b->unit), b->unit, b->iterations, b->before);
    }
    return byName;
}

void printGoals(const Options& options, const ByName& byName)
{
    struct Goal {
        std::string what;
        std::string ours;
        std::string floor;
        double limit;
    };
    std::vector<Goal> goals;
    for (const std::size_t extra : options.extra) {
        const std::string n = std::to_string(extra);
        goals.push_back({"lookup, target after " + n + " extra processes", "LookupOurs/" + n, "LookupFloor/" + n, 1.2});
    }
    goals.push_back({"read + write of one value", "TransferOurs", "TransferFloor", 1.2});
    for (const std::size_t extra : options.extra) {
        const std::string n = std::to_string(extra);
        goals.push_back({"cycle, all locks on, " + n + " extra processes", "CycleOurs/" + n, "CycleFloor/" + n, 1.3});
    }
    for (const std::size_t extra : options.extra) {
        const std::string n = std::to_string(extra);
        goals.push_back({"cycle against the cycle of 13 snapshots, " + n + " extra processes", "CycleOurs/" + n,
                         "CycleBefore/" + n, 0});
    }
    std::printf("\n| ours against the floor | ours | floor | ratio | goal | |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    for (const Goal& goal : goals) {
        const auto ours = byName.find(goal.ours);
        const auto floor = byName.find(goal.floor);
        if (ours == byName.end() || floor == byName.end() || ours->second->samples.empty() ||
            floor->second->samples.empty()) {
            continue;
        }
        const double oursTime = median(ours->second->samples);
        const double floorTime = median(floor->second->samples);
        if (goal.limit == 0) {
            // Not paired: the ratio of the medians.
            std::printf("| %s | %.1f us | %.1f us | %.3f | | |\n", goal.what.c_str(), oursTime * 1e6, floorTime * 1e6,
                        oursTime / floorTime);
            continue;
        }
        if (ours->second->pairRatios.empty()) {
            continue;
        }
        const double ratio = median(ours->second->pairRatios);
        std::printf("| %s | %.1f us | %.1f us | %.3f | ≤ %.1f | %s |\n", goal.what.c_str(), oursTime * 1e6,
                    floorTime * 1e6, ratio, goal.limit, ratio <= goal.limit ? "met" : "MISSED");
    }
}

// What the snapshots, the address conversions and the matching rule take of
// a cycle.
void printShares(const Options& options, const ByName& byName)
{
    const auto cycle = byName.find("CycleOurs/" + std::to_string(options.extra.front()));
    if (cycle == byName.end()) {
        return;
    }
    const auto snapshot = byName.find("SnapshotOnly/" + std::to_string(options.extra.front()));
    const auto hex = byName.find("HexTextToInt");
    const auto match = byName.find("NameMatches");
    const double c = median(cycle->second->samples);
    if (snapshot != byName.end()) {
        const double s = median(snapshot->second->samples);
        std::printf("| a snapshot made and closed, no entry fetched | %.1f us | | %.1f%% of a cycle | | |\n", s * 1e6,
                    100.0 * s / c);
    }
    if (hex != byName.end()) {
        // A cycle with every lock on converts 24 addresses; the benchmark does 12.
        const double h = 2 * median(hex->second->samples);
        std::printf("| 24 address conversions | %.2f us | | %.4f%% of a cycle | | |\n", h * 1e6, 100.0 * h / c);
    }
    if (match != byName.end()) {
        std::printf("| matching rule, one name | %.1f ns | | | | |\n", median(match->second->samples) * 1e9 / 4);
    }
}

// What the scheduler counted for every thread of the Linux process `pid`, in
// ms; none when /proc cannot be read through Z:.
std::optional<double> linuxCpuMs(const std::string& pid)
{
    const std::string tasks = "Z:\\proc\\" + pid + "\\task\\";
    WIN32_FIND_DATAA found{};
    const std::unique_ptr<void, decltype(&FindClose)> search(FindFirstFileA((tasks + "*").c_str(), &found), &FindClose);
    if (search.get() == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    double total = 0;
    bool any = false;
    do {
        if (found.cFileName[0] < '0' || found.cFileName[0] > '9') {
            continue;
        }
        std::ifstream sched(tasks + found.cFileName + "\\sched");
        std::string line;
        while (std::getline(sched, line)) {
            if (line.starts_with("se.sum_exec_runtime")) {
                total += std::atof(line.c_str() + line.find(':') + 1);
                any = true;
            }
        }
    } while (FindNextFileA(search.get(), &found) != FALSE);
    return any ? std::optional<double>(total) : std::nullopt;
}

std::string readLinuxFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string text;
    std::array<char, 4096> chunk{};
    while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
        text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    }
    return text;
}

// The Linux process identifier of this program: the one process named like it
// whose environment names this session's prefix (other sessions on the
// machine run their own). Empty when there is not exactly one.
std::string ownLinuxPid()
{
    char prefix[MAX_PATH * 4] = {};
    const DWORD length = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    if (length == 0 || length >= sizeof prefix) {
        return {};
    }
    const std::wstring path = ownPath();
    // Linux keeps the first 15 bytes of a name; Wine names the process after its .exe.
    const std::string name = win32::toUtf8(path.substr(path.find_last_of(L'\\') + 1)).substr(0, 15) + '\n';
    const std::string wanted = std::string(1, '\0') + "WINEPREFIX=" + prefix + '\0';
    WIN32_FIND_DATAA found{};
    const std::unique_ptr<void, decltype(&FindClose)> search(FindFirstFileA("Z:\\proc\\*", &found), &FindClose);
    if (search.get() == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::vector<std::string> matches;
    do {
        const std::string pid = found.cFileName;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
            readLinuxFile("Z:\\proc\\" + pid + "\\comm") != name) {
            continue;
        }
        if (('\0' + readLinuxFile("Z:\\proc\\" + pid + "\\environ")).find(wanted) != std::string::npos) {
            matches.push_back(pid);
        }
    } while (FindNextFileA(search.get(), &found) != FALSE);
    return matches.size() == 1 ? matches.front() : std::string();
}

struct AtRest {
    std::vector<double> oursMs;   // this process and the wineserver, a cycle
    std::vector<double> beforeMs; // the same for the cycle of 13 snapshots
    std::vector<double> pairRatios;
    std::vector<double> oursServerMs;
    std::vector<double> beforeServerMs;
    bool reached = true;
};

// Cycles twice a second, ours and the one before in pairs in a random order;
// each one's CPU from just before it to 50 ms after it, when the wineserver
// has long answered its last request and gone back to waiting.
std::optional<AtRest> measureAtRest(const Options& options, Subjects& subjects, std::mt19937& random)
{
    // No sleepers now: they are copies of this program.
    subjects.scene().build(0);
    const std::string self = ownLinuxPid();
    // Wine opens a file in the wineserver: /proc/self is the wineserver's there.
    const std::string stat = readLinuxFile("Z:\\proc\\self\\stat");
    const std::string server = stat.substr(0, stat.find(' '));
    if (self.empty() || !linuxCpuMs(self) || !linuxCpuMs(server)) {
        std::fprintf(stderr, "win32_bench: this process or its wineserver cannot be read through Z:\\proc (Wine "
                             "only); no figures at rest\n");
        return std::nullopt;
    }
    AtRest rest;
    const auto cost = [&](bool ours, double& serverMs) {
        const double self0 = linuxCpuMs(self).value_or(0);
        const double server0 = linuxCpuMs(server).value_or(0);
        if (ours) {
            subjects.cycleOurs();
        } else {
            subjects.cycleBefore();
        }
        rest.reached = rest.reached && subjects.found() == subjects.scene().id();
        Sleep(50);
        serverMs = linuxCpuMs(server).value_or(0) - server0;
        return linuxCpuMs(self).value_or(0) - self0 + serverMs;
    };
    const auto start = Clock::now();
    for (int pair = 0; pair < options.atRestSeconds; ++pair) {
        const bool oursFirst = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        double ours = 0;
        double before = 0;
        double oursServer = 0;
        double beforeServer = 0;
        for (int half = 0; half < 2; ++half) {
            const auto due = start + std::chrono::milliseconds(1000 * pair + 500 * half);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            Sleep(static_cast<DWORD>(std::max<long long>(left, 0)));
            if ((half == 0) == oursFirst) {
                ours = cost(true, oursServer);
            } else {
                before = cost(false, beforeServer);
            }
        }
        rest.oursMs.push_back(ours);
        rest.beforeMs.push_back(before);
        rest.oursServerMs.push_back(oursServer);
        rest.beforeServerMs.push_back(beforeServer);
        rest.pairRatios.push_back(ours / before);
    }
    return rest;
}

void printAtRest(const Options& options, const AtRest& rest)
{
    const double ratio = median(rest.pairRatios);
    std::printf("\n| at rest, a cycle every 0.5 s, %d of each, all locks on (medians) | this process + wineserver | of "
                "which the wineserver | |\n",
                options.atRestSeconds);
    std::printf("|---|---:|---:|---|\n");
    std::printf("| ours: one snapshot, the process opened once | %.2f ms | %.2f ms | |\n", median(rest.oursMs),
                median(rest.oursServerMs));
    std::printf("| before: 13 snapshots, the process opened for each transfer | %.2f ms | %.2f ms | |\n",
                median(rest.beforeMs), median(rest.beforeServerMs));
    std::printf("| ours against before (median of the pairs' ratios) | %.3f | | ≤ 0.5: %s |\n", ratio,
                ratio <= 0.5 ? "met" : "MISSED");
}

int run(const Options& options)
{
    printMachine(options);
    Subjects subjects;
    Benchmarks all;
    bool reached = measure(options, subjects, all);
    const ByName byName = printFigures(all);
    printGoals(options, byName);
    printShares(options, byName);
    if (options.atRestSeconds > 0) {
        std::mt19937 random(20261221);
        if (const auto rest = measureAtRest(options, subjects, random)) {
            printAtRest(options, *rest);
            if (!rest->reached) {
                std::fprintf(stderr, "win32_bench: a cycle at rest did not reach the simulator\n");
                reached = false;
            }
        }
    }
    return reached ? 0 : 1;
}

} // namespace
} // namespace tarvolin::bench

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--sleep") {
        return tarvolin::bench::sleepUntilInputEnds();
    }
    const auto options = tarvolin::bench::parse(argc, argv);
    if (!options) {
        return 2;
    }
    try {
        return tarvolin::bench::run(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "win32_bench: %s\n", error.what());
        return 1;
    }
}
