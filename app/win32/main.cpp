// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolin.exe: the trainer on the Windows runtime.

#include "app/embedded_skin.h"
#include "app/startup.h"
#include "app/win32/win32_runtime.h"
#include "app/win32/win32_skin.h"
#include "memory/win32/win32_process_platform.h"

#include <windows.h>

// Runs the program on the Windows runtime, process platform and skin layer, declared first because
// Program holds references to them; its result is the exit code.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    tarvolin::Win32Runtime runtime;
    tarvolin::Win32ProcessPlatform platform;
    tarvolin::Win32Skin skin(runtime);
    return tarvolin::Program(runtime, platform, skin, tarvolin::embeddedSkin()).run();
}
