// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Watches another process from outside for as long as it lives: how often the
// kernel found it stopped (ptrace or job control) and for how long, and how
// often it was switched in and out, which counts every time it was woken.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace tarvolin::bench {

struct StopReport {
    double seconds = 0;        // the span watched
    std::uint64_t samples = 0; // reads of the process's state
    double medianGapUs = 0;    // between two reads: the resolution
    std::uint64_t stops = 0;   // runs of reads that found it stopped
    double stoppedMs = 0;      // their total length
    double longestStopUs = 0;
    std::int64_t voluntarySwitches = 0;
    std::int64_t involuntarySwitches = 0;
};

// Reads /proc/<pid>/stat as fast as a sleep of a few microseconds allows, on
// a thread of its own, from construction to finish().
class StopWatch {
public:
    explicit StopWatch(pid_t pid);
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    StopReport finish();

private:
    void run();

    pid_t pid_;
    std::atomic<bool> done_{false};
    StopReport report_;
    std::int64_t voluntaryAtStart_ = 0;
    std::int64_t involuntaryAtStart_ = 0;
    std::thread thread_;
};

// One field of /proc/<pid>/status as a number; -1 when it is not there.
std::int64_t statusNumber(pid_t pid, const std::string& key);
// utime + stime of the whole process, in seconds; -1 when it is gone.
double cpuSeconds(pid_t pid);
// The same from the scheduler's own count, to the microsecond, where the kernel
// shows it (/proc/<pid>/task/*/sched); else cpuSeconds.
double runtimeSeconds(pid_t pid);

} // namespace tarvolin::bench
