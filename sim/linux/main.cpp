// tarvolin-sim: a stand-in for the emulator, for the demo and the tests.

#include "sim/linux/linux_sim_platform.h"
#include "sim/simulator.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        tarvolin::sim::LinuxSimPlatform platform;
        return tarvolin::sim::runSimulator(platform, "tarvolin-sim", args);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarvolin-sim: %s\n", error.what());
        return 1;
    }
}
