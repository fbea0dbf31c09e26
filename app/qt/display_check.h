#pragma once
// A start without a display ends with one plain line on standard error and
// exit code 1, not with Qt's abort and its advice to reinstall.

#include <string>
#include <vector>

namespace tarvolin {

inline constexpr int noDisplayExitCode = 1;

// What decides where Qt opens its windows.
struct DisplaySettings {
    std::string platformArgument; // -platform NAME
    std::string displayArgument;  // -display NAME
    std::string qpaPlatform;      // QT_QPA_PLATFORM
    std::string sessionType;      // XDG_SESSION_TYPE
    std::string waylandDisplay;   // WAYLAND_DISPLAY
    std::string display;          // DISPLAY
};

// From this process's environment and its command line, as Qt reads them.
DisplaySettings displaySettings(int argc, const char* const* argv);

// The platforms Qt will try, in order: the command line's, else
// QT_QPA_PLATFORM's, else this build's default, which a Wayland session puts
// Wayland in front of.
std::vector<std::string> platformsToTry(const DisplaySettings& settings);

// True when Qt will try X11 and nothing else, so that an X server that does
// not answer means no window at all. Anything that hints at Wayland leaves the
// choice to Qt.
bool onlyX11(const DisplaySettings& settings);

struct X11Answer {
    bool connected = false;
    std::string refusal; // the server's reason, when it gave one
};

// Connects to the X server Qt would use and disconnects. What the X library
// would print of a refusal is taken into the answer instead.
X11Answer askX11(const DisplaySettings& settings);

// The one line that says so, and what to do, with its newline.
std::string noDisplayMessage(const DisplaySettings& settings, const std::string& refusal = {});

// Held while the QApplication is made: should Qt find no platform that
// works, the process ends with noDisplayMessage and noDisplayExitCode
// instead of Qt's abort. What Qt says meanwhile is held back and given to
// Qt's own handler once started() is called, so a failed start prints only
// the one line.
class QtStartWatch {
public:
    explicit QtStartWatch(DisplaySettings settings);
    ~QtStartWatch();
    QtStartWatch(const QtStartWatch&) = delete;
    QtStartWatch& operator=(const QtStartWatch&) = delete;

    void started();
};

} // namespace tarvolin
