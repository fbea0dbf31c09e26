// demul.exe: the game simulator on Windows, a stand-in for the emulator that
// the trainer finds by this very file name.

#include "sim/simulator.h"
#include "sim/win32/win32_sim_platform.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        tarvolin::sim::Win32SimPlatform platform;
        return tarvolin::sim::runSimulator(platform, "demul.exe", args);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demul.exe: %s\n", error.what());
        return 1;
    }
}
