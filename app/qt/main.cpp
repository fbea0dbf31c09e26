// The Linux program: the trainer's window on Qt, the emulator found through /proc.

#include "app/embedded_skin.h"
#include "app/qt/qt_runtime.h"
#include "app/qt/qt_skin.h"
#include "app/startup.h"
#include "memory/linux/linux_process_platform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    const QApplication application(argc, argv);
    tarvolin::LinuxProcessPlatform platform;
    tarvolin::QtRuntime runtime;
    tarvolin::QtSkin skin(runtime);
    return tarvolin::Program(runtime, platform, skin, tarvolin::embeddedSkin()).run();
}
