// The Linux program: the trainer's window on Qt, the emulator found through /proc.

#include "app/embedded_skin.h"
#include "app/qt/qt_runtime.h"
#include "app/qt/qt_skin.h"
#include "app/startup.h"
#include "memory/linux/linux_process_platform.h"
#include "tarvolin_version.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

int main(int argc, char* argv[])
{
    // Answered before Qt starts, so it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            return std::puts("tarvolin " TARVOLIN_VERSION_TEXT) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    const QApplication application(argc, argv);
    tarvolin::LinuxProcessPlatform platform;
    tarvolin::QtRuntime runtime;
    tarvolin::QtSkin skin(runtime);
    return tarvolin::Program(runtime, platform, skin, tarvolin::embeddedSkin()).run();
}
