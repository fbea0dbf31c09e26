// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Another client's windows on the X server, seen the way a window manager
// would see them. Kept apart from Qt: Xlib's macros clash with its names.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin::test {

struct TopLevelWindow {
    unsigned long id = 0;
    std::string title; // _NET_WM_NAME, UTF-8
    int width = 0;
    int height = 0;
    bool takesDeleteRequest = false; // WM_DELETE_WINDOW in WM_PROTOCOLS
};

class X11Connection {
public:
    // Connects to $DISPLAY; throws std::runtime_error when it cannot.
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The mapped top-level window of process `pid` (by _NET_WM_PID), if any.
    std::optional<TopLevelWindow> windowOfProcess(std::uint32_t pid);
    // The same, asking again until it is there or `deadline` has passed.
    std::optional<TopLevelWindow> waitForWindowOfProcess(std::uint32_t pid, std::chrono::milliseconds deadline);
    // Puts the window above the others, as a click on it would.
    void raise(unsigned long window);
    // Asks the window to close, as the close button of a window manager does.
    void sendDeleteRequest(unsigned long window);
    // The colour (0xRRGGBB) the screen shows at `x`, `y` inside the window;
    // none when the point is off the screen.
    std::optional<std::uint32_t> pixelOnScreen(unsigned long window, int x, int y);
    // What the screen shows of the window, all of it, row by row as
    // 0xRRGGBB, as the server holds it: what the program last put there, not
    // a paint done for the asking. None when part of it is off the screen.
    std::optional<std::vector<std::uint32_t>> windowOnScreen(unsigned long window, int width, int height);
    // Puts the pointer at `x`, `y` of the screen.
    void movePointer(int x, int y);
    // How many connections process `pid` holds to the server, as the server
    // counts its clients (X-Resource); none when the server cannot say.
    std::optional<int> connectionsOfProcess(std::uint32_t pid);

private:
    void* display_ = nullptr; // an Xlib Display
};

class ChildProcess;

// The whole program's run as a user has it: its window comes within
// `windowDeadline`, it runs a couple of cycles, and the window's close request,
// sent as a window manager sends it, ends it with exit code 0. Fails the test
// fatally when no window comes or the program ends by itself.
void closeAfterACoupleOfCycles(X11Connection& x11, ChildProcess& program, std::chrono::milliseconds windowDeadline);

} // namespace tarvolin::test
