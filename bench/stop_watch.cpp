// SPDX-License-Identifier: GPL-3.0-or-later
#include "stop_watch.h"

#include "bench/clock_seconds.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tarvolin::bench {
namespace {

// Samples another process through the text files of /proc and times the runs of reads in which its
// state is stopped. A StopWatch notes the switch counters, then starts a thread that loops in
// run() until done_ is set or a read fails. That thread alone fills the timing part of report_,
// without a lock, so finish() joins it before adding the switch counts and copying the report.
double monotonicSeconds()
{
    return clockSeconds(CLOCK_MONOTONIC);
}

// The state letter of a /proc/<pid>/stat text: after the comm's closing parenthesis.
char stateOf(std::string_view stat)
{
    // The comm may itself hold parentheses, so the last one counts: "7 (a) b) S 1" gives S. A text
    // too short gives '?', which run() takes as not stopped.
    const std::size_t end = stat.rfind(')');
    return end == std::string_view::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

std::string statText(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    return text;
}

} // namespace

std::int64_t statusNumber(pid_t pid, const std::string& key)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        // The colon must follow at once, so a key that only begins a longer name does not match.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
            return std::strtoll(line.c_str() + key.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

double cpuSeconds(pid_t pid)
{
    const std::string text = statText(pid);
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    // Fields 14 and 15 (utime, stime); the state after the parenthesis is field 3.
    std::istringstream rest(text.substr(end + 2));
    std::string field;
    // Skips the eleven fields 3 to 13; testing i first leaves field 14 unread for the next
    // extraction.
    for (int i = 3; i < 14 && rest >> field; ++i) {
    }
    double user = 0;
    double system = 0;
    rest >> user >> system;
    // Both fields count clock ticks: 250 ticks at 100 a second are 2.5 s.
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double runtimeSeconds(pid_t pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double total = 0;
    bool found = false;
    // With the error code, a task folder that can't be opened gives an empty loop, and so the
    // fallback below.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream file(task.path() / "sched");
        std::string line;
        while (std::getline(file, line)) {
            if (line.starts_with("se.sum_exec_runtime")) {
                const std::size_t colon = line.find(':');
                // The kernel's figure is in milliseconds; the threads' figures add up to the
                // process's.
                total += std::strtod(line.c_str() + colon + 1, nullptr) / 1000;
                found = true;
                break;
            }
        }
    }
    return found ? total : cpuSeconds(pid);
}

StopWatch::StopWatch(pid_t pid) : pid_(pid)
{
    voluntaryAtStart_ = statusNumber(pid, "voluntary_ctxt_switches");
    involuntaryAtStart_ = statusNumber(pid, "nonvoluntary_ctxt_switches");
    thread_ = std::thread([this] { run(); });
}

StopWatch::~StopWatch()
{
    // Without finish() the thread still runs here, and destroying a joinable std::thread ends the
    // program.
    done_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

StopReport StopWatch::finish()
{
    done_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    report_.voluntarySwitches = statusNumber(pid_, "voluntary_ctxt_switches") - voluntaryAtStart_;
    report_.involuntarySwitches = statusNumber(pid_, "nonvoluntary_ctxt_switches") - involuntaryAtStart_;
    return report_;
}

void StopWatch::run()
{
    const std::string path = "/proc/" + std::to_string(pid_) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::array<char, 1024> buffer{};
    std::vector<double> gaps;
    gaps.reserve(1 << 20);
    const double start = monotonicSeconds();
    double last = start;
    double stopStart = 0;
    bool stopped = false;
    while (!done_) {
        // Reading at offset 0 again makes the kernel produce the state afresh, without reopening
        // the file.
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), 0);
        const double now = monotonicSeconds();
        if (n <= 0) {
            break; // the process is gone
        }
        const char state = stateOf(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        const bool isStopped = state == 't' || state == 'T';
        if (isStopped && !stopped) {
            // It stopped somewhere between the last read and this one.
            stopStart = (last + now) / 2;
            ++report_.stops;
        } else if (!isStopped && stopped) {
            // Both ends are midpoints: first seen stopped between 10 and 14 µs, running again
            // between 30 and 34 µs, makes 32 - 12 = 20 µs.
            const double length = (last + now) / 2 - stopStart;
            report_.stoppedMs += 1000 * length;
            report_.longestStopUs = std::max(report_.longestStopUs, 1e6 * length);
        }
        stopped = isStopped;
        // The first read has none before it to measure from. Stopping at the reserved capacity
        // keeps a reallocation from delaying the sampling.
        if (report_.samples > 0 && gaps.size() < gaps.capacity()) {
            gaps.push_back(now - last);
        }
        ++report_.samples;
        last = now;
    }
    close(fd);
    // A stop still open at the end is counted up to the last good read.
    if (stopped) {
        const double length = last - stopStart;
        report_.stoppedMs += 1000 * length;
        report_.longestStopUs = std::max(report_.longestStopUs, 1e6 * length);
    }
    report_.seconds = last - start;
    if (!gaps.empty()) {
        // Only the middle element needs its sorted place; of four gaps, that is the third
        // smallest.
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
        report_.medianGapUs = 1e6 * gaps[gaps.size() / 2];
    }
}

} // namespace tarvolin::bench
