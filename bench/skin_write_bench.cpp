// SPDX-License-Identifier: GPL-3.0-or-later
// What writing the skin file at start costs: the program's replacement (a
// temporary file beside it, synced, renamed over it) beside a write in place
// with and without the sync, on the same file system.
// Run: build/linux/bench/skin_write_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
#include "app/embedded_skin.h"
#include "app/qt/qt_runtime.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvolin::bench {
namespace {

// A folder of its own beside the benchmark, so the figures are those of the
// build's file system, which is where a user's home lies on most machines.
test::TempDir besideTheBenchmark()
{
    return test::TempDir(std::filesystem::current_path());
}

void writeInPlace(const std::string& path, bool sync)
{
    const auto skin = embeddedSkin();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, skin.data(), skin.size()) != static_cast<ssize_t>(skin.size()) ||
        (sync && ::fsync(fd) != 0)) {
        std::abort();
    }
    ::close(fd);
}

void ReplaceSkinFile(benchmark::State& state)
{
    const test::TempDir folder = besideTheBenchmark();
    QtRuntime runtime(folder.path().string());
    const std::string path = runtime.runtimeFolder() + "1.skn";
    for (auto _ : state) {
        benchmark::DoNotOptimize(runtime.writeBytesToFile(path, embeddedSkin()));
    }
}
BENCHMARK(ReplaceSkinFile)->UseRealTime()->MinTime(0.5);

void WriteInPlace(benchmark::State& state)
{
    const test::TempDir folder = besideTheBenchmark();
    const std::string path = (folder.path() / "1.skn").string();
    for (auto _ : state) {
        writeInPlace(path, false);
    }
}
BENCHMARK(WriteInPlace)->UseRealTime()->MinTime(0.5);

void WriteInPlaceAndSync(benchmark::State& state)
{
    const test::TempDir folder = besideTheBenchmark();
    const std::string path = (folder.path() / "1.skn").string();
    for (auto _ : state) {
        writeInPlace(path, true);
    }
}
BENCHMARK(WriteInPlaceAndSync)->UseRealTime()->MinTime(0.5);

} // namespace
} // namespace tarvolin::bench

BENCHMARK_MAIN();
