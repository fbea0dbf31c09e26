// SPDX-License-Identifier: GPL-3.0-or-later
// demul.exe: the game simulator on Windows, a stand-in for the emulator that
// the trainer finds by this very file name.

#include "sim/simulator.h"
#include "sim/win32/win32_sim_platform.h"

int main(int argc, char** argv)
{
    using namespace tarvolin::sim;
    return simulatorMain(argc, argv, "demul.exe",
                         []() -> std::unique_ptr<SimPlatform> { return std::make_unique<Win32SimPlatform>(); });
}
