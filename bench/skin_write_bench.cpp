// SPDX-License-Identifier: GPL-3.0-or-later
// What writing the skin file at start costs: the program's replacement (a
// temporary file beside it, synced, renamed over it) beside a write in place
// with and without the sync, on the same file system.
// Run: build/linux/bench/skin_write_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
#include "app/embedded_skin.h"
#include "app/qt/qt_runtime.h"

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
class Folder {
public:
    Folder() : path_(std::filesystem::current_path() / ("skin-write-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path_);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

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
    const Folder folder;
    QtRuntime runtime(folder.path().string());
    const std::string path = runtime.runtimeFolder() + "1.skn";
    for (auto _ : state) {
        benchmark::DoNotOptimize(runtime.writeBytesToFile(path, embeddedSkin()));
    }
}
BENCHMARK(ReplaceSkinFile)->UseRealTime()->MinTime(0.5);

void WriteInPlace(benchmark::State& state)
{
    const Folder folder;
    const std::string path = (folder.path() / "1.skn").string();
    for (auto _ : state) {
        writeInPlace(path, false);
    }
}
BENCHMARK(WriteInPlace)->UseRealTime()->MinTime(0.5);

void WriteInPlaceAndSync(benchmark::State& state)
{
    const Folder folder;
    const std::string path = (folder.path() / "1.skn").string();
    for (auto _ : state) {
        writeInPlace(path, true);
    }
}
BENCHMARK(WriteInPlaceAndSync)->UseRealTime()->MinTime(0.5);

} // namespace
} // namespace tarvolin::bench

BENCHMARK_MAIN();
