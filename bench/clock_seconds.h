// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A POSIX clock's reading in seconds: the monotonic, the realtime, the boot
// or this thread's CPU clock.

#include <time.h>

namespace tarvolin::bench {

inline double clockSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

} // namespace tarvolin::bench
