// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the program at rest: a bare loop that makes the thirteen
// lookups a second the program made before it looked once a cycle, the plain
// way (bench/floor.cpp: each name opened, read and closed), and nothing else,
// until it is killed.
//
//   naive_walker [NAME]   looks for NAME, demul.exe by default
#include "floor.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv)
{
    const char* name = argc > 1 ? argv[1] : "demul.exe";
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        // Back to back, as the cycle made them.
        unsigned found = 0;
        for (int lookup = 0; lookup < 13; ++lookup) {
            found += tarvolin::bench::floorLookup(name) != 0 ? 1 : 0;
        }
        if (found != 13) {
            std::fprintf(stderr, "naive_walker: %s found by %u of 13 lookups\n", name, found);
        }
        ++next.tv_sec;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}
