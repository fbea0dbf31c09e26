// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolin-sim: a stand-in for the emulator, for the demo and the tests.

#include "sim/linux/linux_sim_platform.h"
#include "sim/simulator.h"

int main(int argc, char** argv)
{
    using namespace tarvolin::sim;
    return simulatorMain(argc, argv, "tarvolin-sim",
                         []() -> std::unique_ptr<SimPlatform> { return std::make_unique<LinuxSimPlatform>(); });
}
