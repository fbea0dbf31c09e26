// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A start with no display to open: one line on standard error that says why
// and what to do, and exit code 1, in place of Qt's abort and its advice to
// reinstall.

#include <memory>
#include <string>
#include <string_view>

namespace tarvolin {

inline constexpr int noDisplayExitCode = 1;

// The line, with its newline: the displays DISPLAY and WAYLAND_DISPLAY name
// (null: not set) and what their library said of the attempt, if anything.
std::string noDisplayMessage(const char* display, const char* waylandDisplay, std::string_view said = {});

// Held while the QApplication is made. Should Qt give up for want of a
// display, the process ends there with noDisplayMessage and noDisplayExitCode.
// Until started(), what Qt says is held back and what anything else writes to
// standard error (the X library's account of a refusal) is set aside, so a
// failed start prints that one line; started() gives both out as they came.
class QtStartWatch {
public:
    QtStartWatch();
    ~QtStartWatch();
    QtStartWatch(const QtStartWatch&) = delete;
    QtStartWatch& operator=(const QtStartWatch&) = delete;

    void started();

    struct Held;

private:
    std::unique_ptr<Held> held_;
};

} // namespace tarvolin
