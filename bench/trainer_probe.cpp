// SPDX-License-Identifier: GPL-3.0-or-later
// The real Linux program with a stopwatch around its events. It is built from
// the same parts as tarvolin (Qt runtime, Qt skin, /proc platform, Program);
// only the runtime is wrapped, so every event still runs the program's own
// handlers.
//
//   trainer_probe --first-cycle   how long from launch to the window's creation
//                                 event and to the end of the first refresh cycle;
//                                 closes the window after that cycle
//   trainer_probe --seconds N     clicks nothing, runs N seconds after the first
//                                 cycle with every lock on, then prints what the
//                                 cycles and the rest of the main thread cost
//
// The launch moment comes from TARVOLIN_LAUNCHED_AT (seconds since the epoch, as
// bash's $EPOCHREALTIME gives it, taken right before exec); without it, from the
// kernel's start time of this process, which counts in 10 ms ticks.

#include "app/embedded_skin.h"
#include "app/qt/qt_runtime.h"
#include "app/qt/qt_skin.h"
#include "app/startup.h"
#include "bench/clock_seconds.h"
#include "bench/statistics.h"
#include "memory/linux/linux_process_platform.h"

#include <QApplication>
#include <QWidget>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvolin::bench {
namespace {

double realtimeSeconds()
{
    return clockSeconds(CLOCK_REALTIME);
}

// The moment the program was launched, on the realtime clock.
double launchedAt()
{
    if (const char* given = std::getenv("TARVOLIN_LAUNCHED_AT"); given != nullptr && given[0] != '\0') {
        return std::strtod(given, nullptr);
    }
    // Field 22 of /proc/self/stat: start time in ticks since boot. The comm
    // field before it may hold spaces, so count from its closing parenthesis.
    std::ifstream stat("/proc/self/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 22 && rest >> field; ++i) {
    }
    double ticks = 0;
    rest >> ticks;
    const double uptime = clockSeconds(CLOCK_BOOTTIME);
    return realtimeSeconds() - uptime + ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Hands every call to the Qt runtime and times the events it delivers.
class TimingRuntime final : public Runtime {
public:
    struct Options {
        bool firstCycleOnly = false;
        double seconds = 0;
    };

    TimingRuntime(QtRuntime& inner, Options options) : inner_(inner), options_(options) {}

    void loadWindow(std::span<const ControlDescriptor> description, EventDispatcher dispatch) override
    {
        inner_.loadWindow(description, [this, dispatch](const HandlerBinding& binding) {
            if (binding.handler == HandlerId::onRefreshTimer) {
                cycle(dispatch, binding);
                return;
            }
            dispatch(binding);
            if (binding.handler == HandlerId::onMainWindowCreated && createdAt_ == 0) {
                createdAt_ = realtimeSeconds();
            }
        });
    }
    void runMessageLoop() override { inner_.runMessageLoop(); }
    void setControlProperty(std::string_view control, int property, std::string_view text) override
    {
        const double before = threadCpuSeconds();
        inner_.setControlProperty(control, property, text);
        inCycleRuntime_ += threadCpuSeconds() - before;
    }
    void setControlProperty(std::string_view control, int property, std::int32_t value) override
    {
        const double before = threadCpuSeconds();
        inner_.setControlProperty(control, property, value);
        inCycleRuntime_ += threadCpuSeconds() - before;
    }
    DateTime currentDateTime() override { return inner_.currentDateTime(); }
    std::string runtimeFolder() override { return inner_.runtimeFolder(); }
    bool writeBytesToFile(const std::string& path, std::span<const std::byte> bytes) override
    {
        return inner_.writeBytesToFile(path, bytes);
    }

    void setState(TrainerState* state) { state_ = state; }

    void report(double launched) const
    {
        if (options_.firstCycleOnly) {
            std::printf("launch-to-created-ms %.1f\n", 1000 * (createdAt_ - launched));
            std::printf("launch-to-first-cycle-ms %.1f\n", 1000 * (firstCycleAt_ - launched));
            std::printf("created-to-first-cycle-ms %.1f\n", 1000 * (firstCycleAt_ - createdAt_));
            return;
        }
        const double span = lastCpu_ - spanCpu_;
        const double cycles = static_cast<double>(cycleCpu_.size());
        std::printf("cycles %zu\n", cycleCpu_.size());
        std::printf("main-thread-cpu-ms-per-second %.3f\n", 1000 * span / (lastAt_ - spanAt_));
        std::printf("cycle-cpu-median-us %.1f\n", 1e6 * median(cycleCpu_));
        std::printf("cycle-runtime-calls-median-us %.1f\n", 1e6 * median(cycleRuntime_));
        std::printf("outside-cycles-cpu-us-per-cycle %.1f\n", 1e6 * (span - sum(cycleCpu_)) / cycles);
    }

private:
    static double sum(const std::vector<double>& values)
    {
        double total = 0;
        for (const double v : values) {
            total += v;
        }
        return total;
    }

    void cycle(const EventDispatcher& dispatch, const HandlerBinding& binding)
    {
        inCycleRuntime_ = 0;
        const double before = threadCpuSeconds();
        dispatch(binding);
        const double cpu = threadCpuSeconds() - before;
        const double now = realtimeSeconds();
        if (firstCycleAt_ == 0) {
            firstCycleAt_ = now;
            if (options_.firstCycleOnly) {
                close();
                return;
            }
            // From here on every lock is on, as if all twelve buttons had been clicked.
            if (state_ != nullptr) {
                state_->lockFlags.fill(1);
            }
            spanAt_ = now;
            spanCpu_ = threadCpuSeconds();
            return;
        }
        cycleCpu_.push_back(cpu);
        cycleRuntime_.push_back(inCycleRuntime_);
        lastAt_ = now;
        lastCpu_ = threadCpuSeconds();
        if (now - spanAt_ >= options_.seconds) {
            close();
        }
    }

    void close()
    {
        if (QWidget* window = inner_.window()) {
            window->close();
        }
    }

    QtRuntime& inner_;
    Options options_;
    TrainerState* state_ = nullptr;
    double createdAt_ = 0;
    double firstCycleAt_ = 0;
    double spanAt_ = 0;
    double spanCpu_ = 0;
    double lastAt_ = 0;
    double lastCpu_ = 0;
    double inCycleRuntime_ = 0;
    std::vector<double> cycleCpu_;
    std::vector<double> cycleRuntime_;
};

} // namespace
} // namespace tarvolin::bench

int main(int argc, char* argv[])
{
    using tarvolin::bench::TimingRuntime;
    const double launched = tarvolin::bench::launchedAt();
    TimingRuntime::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--first-cycle") == 0) {
            options.firstCycleOnly = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            options.seconds = std::strtod(argv[++i], nullptr);
        } else {
            std::fprintf(stderr, "usage: %s --first-cycle | --seconds N\n", argv[0]);
            return 2;
        }
    }
    if (!options.firstCycleOnly && options.seconds <= 0) {
        std::fprintf(stderr, "usage: %s --first-cycle | --seconds N\n", argv[0]);
        return 2;
    }

    // The program's own main, with the runtime wrapped.
    const QApplication application(argc, argv);
    tarvolin::LinuxProcessPlatform platform;
    tarvolin::QtRuntime runtime;
    TimingRuntime timing(runtime, options);
    tarvolin::QtSkin skin(runtime);
    tarvolin::Program program(timing, platform, skin, tarvolin::embeddedSkin());
    timing.setState(&program.state());
    const int code = program.run();
    timing.report(launched);
    return code;
}
