// The Linux program: the trainer's window on Qt, the emulator found through /proc.

#include "app/embedded_skin.h"
#include "app/qt/display_check.h"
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
    // Asked before Qt is: an X server that does not answer ends the start
    // here with a word on what to do.
    const tarvolin::DisplaySettings settings = tarvolin::displaySettings(argc, argv);
    if (tarvolin::onlyX11(settings)) {
        if (const tarvolin::X11Answer answer = tarvolin::askX11(settings); !answer.connected) {
            std::fputs(tarvolin::noDisplayMessage(settings, answer.refusal).c_str(), stderr);
            return tarvolin::noDisplayExitCode;
        }
    }
    // Any other platform is Qt's to try; should none start, the watch says so.
    tarvolin::QtStartWatch watch(settings);
    const QApplication application(argc, argv);
    watch.started();

    tarvolin::LinuxProcessPlatform platform;
    tarvolin::QtRuntime runtime;
    tarvolin::QtSkin skin(runtime);
    return tarvolin::Program(runtime, platform, skin, tarvolin::embeddedSkin()).run();
}
