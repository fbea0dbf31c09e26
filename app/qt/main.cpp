// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux program: the trainer's window on Qt, the emulator found through /proc.

#include "app/embedded_skin.h"
#include "app/qt/command_line.h"
#include "app/qt/qt_fonts.h"
#include "app/qt/start_watch.h"
#include "app/qt/qt_runtime.h"
#include "app/qt/qt_skin.h"
#include "app/startup.h"
#include "memory/linux/linux_process_platform.h"
#include "tarvolin_version.h"
#include "ui/shown_texts.h"
#include "ui/window_description.h"

#include <QApplication>

#include <cstdio>
#include <string>

namespace {

int printAndEnd(const std::string& text)
{
    return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered before Qt starts, so they need no display.
    switch (tarvolin::whatCommandLineAsks(argc, argv)) {
    case tarvolin::CommandLineAsks::help:
        return printAndEnd(tarvolin::usageText());
    case tarvolin::CommandLineAsks::version:
        return printAndEnd("tarvolin " TARVOLIN_VERSION_TEXT "\n");
    case tarvolin::CommandLineAsks::window:
        break;
    }
    tarvolin::QtStartWatch watch;
    const QApplication application(argc, argv);
    watch.started();
    // Qt has taken its own options out: anything left is nobody's.
    if (const auto message = tarvolin::leftOverArgumentMessage(argc, argv)) {
        std::fputs(message->c_str(), stderr);
        return tarvolin::badCommandLineExitCode;
    }

    tarvolin::carryFaceWhereMissing(tarvolin::windowDescription(), tarvolin::shownTexts());
    tarvolin::LinuxProcessPlatform platform;
    tarvolin::QtRuntime runtime;
    tarvolin::QtSkin skin(runtime);
    return tarvolin::Program(runtime, platform, skin, tarvolin::embeddedSkin()).run();
}
