// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a simulator, says its pid, then waits to be killed: a test program
// that dies without cleaning up, for the test that nothing is left behind.

#include "tests/support/child_process.h"

#include <unistd.h>

#include <cstdio>

int main()
{
    // A name of its own, so no lookup of demul.exe ever meets it.
    tarvolin::test::SimProcess sim({"--mode", "still", "--quiet", "--name", "left-behind"});
    std::printf("sim %u\n", static_cast<unsigned>(sim.pid()));
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
