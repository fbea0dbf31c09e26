/*
 * Works out which display Qt is going to use, asks the X server directly whether it answers, and
 * turns a failed start into one line of text. DisplaySettings carries the facts: displaySettings
 * fills it, platformsToTry and onlyX11 draw conclusions from it, askX11 connects by it and
 * noDisplayMessage words the outcome. It has to be filled while argv still holds -platform and
 * -display, which QApplication takes out. QtStartWatch shares its state with Qt's message handler
 * through the file-wide activeWatch, so one watch at a time can live.
 */
#include "app/qt/display_check.h"

#include <QMessageLogger>
#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

namespace tarvolin {
namespace {

// An unset variable and one set to nothing both come back empty, which the callers take as not
// given.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The build's own choice when nothing else is asked for.
constexpr std::string_view defaultPlatform = "xcb";

// "xcb:option=value" names the platform "xcb".
std::string_view platformName(std::string_view entry)
{
    return entry.substr(0, entry.find(':'));
}

// The X library writes a server's refusal straight to standard error; while
// this lives, what is written there is kept instead. Used before any thread
// is started.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        std::array<int, 2> ends{-1, -1};
        // Descriptor 2 keeps the pipe's write end open during the capture, so a blocking read in
        // taken() would wait forever once the pipe is empty; O_NONBLOCK makes it return instead.
        // If no pipe can be made, standard error stays as it was and taken() gives an empty text.
        if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        read_ = ends[0];
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        // The backup comes first: without it descriptor 2 is not replaced, since it could not be
        // put back.
        if (saved_ < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
            restore();
        }
        ::close(ends[1]);
    }
    ~StandardErrorCapture()
    {
        // Standard error leaves the pipe before the read end is closed; a write to a pipe without
        // a reader would raise SIGPIPE.
        restore();
        if (read_ >= 0) {
            ::close(read_);
        }
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // What was written so far, on one line without blanks around it.
    [[nodiscard]] std::string taken() const
    {
        // Reading drains the pipe, so a second call would give only what was written since the
        // first.
        std::string text;
        std::array<char, 512> chunk{};
        for (ssize_t got = 0; read_ >= 0 && (got = ::read(read_, chunk.data(), chunk.size())) > 0;) {
            text.append(chunk.data(), static_cast<std::size_t>(got));
        }
        // Line ends become blanks before the trimming, so "refused\n" ends up as "refused".
        for (char& c : text) {
            c = c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
        }
        const std::size_t first = text.find_first_not_of(' ');
        const std::size_t last = text.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            // Marks standard error as given back, so that a second call does nothing.
            saved_ = -1;
        }
    }

    int read_ = -1;
    int saved_ = -1;
};

// Owns copies of the strings, because the pointers in Qt's message context need not outlive the
// handler's call.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    std::string file;
    std::string function;
    int line;
    QString text;
};

// The watch that is active, if any: Qt's handler is a plain function.
struct Watch {
    DisplaySettings settings;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;
};
std::unique_ptr<Watch> activeWatch;

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Reached in the short stretch of started() between emptying activeWatch and putting the
    // previous handler back; a message arriving then is dropped.
    if (!activeWatch) {
        return;
    }
    if (type == QtFatalMsg) {
        // The one fatal message while the application is made: no platform
        // plugin could start.
        const std::string line = noDisplayMessage(activeWatch->settings);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        // Returning would let Qt abort. _Exit runs no destructors and flushes no streams, hence
        // the fflush before it; the messages held so far are lost with the process.
        std::_Exit(noDisplayExitCode);
    }
    // A std::string cannot be made from a null pointer, so null is kept as empty, and replay turns
    // empty back into null.
    activeWatch->held.push_back({type, context.category != nullptr ? context.category : "",
                                 context.file != nullptr ? context.file : "",
                                 context.function != nullptr ? context.function : "", context.line, text});
}

void replay(const HeldMessage& message)
{
    const QMessageLogger logger(message.file.empty() ? nullptr : message.file.c_str(), message.line,
                                message.function.empty() ? nullptr : message.function.c_str(),
                                message.category.empty() ? nullptr : message.category.c_str());
    // Passed as an argument to "%s", so that a percent sign in the message is not read as a
    // format.
    const QByteArray text = message.text.toUtf8();
    switch (message.type) {
    case QtDebugMsg:
        logger.debug("%s", text.constData());
        break;
    case QtInfoMsg:
        logger.info("%s", text.constData());
        break;
    case QtWarningMsg:
        logger.warning("%s", text.constData());
        break;
    // holdOrEnd never holds a fatal message; should one come here, it is logged as critical,
    // because logging it as fatal would end the process.
    case QtCriticalMsg:
    case QtFatalMsg:
        logger.critical("%s", text.constData());
        break;
    }
}

} // namespace

DisplaySettings displaySettings(int argc, const char* const* argv)
{
    DisplaySettings settings;
    settings.qpaPlatform = environment("QT_QPA_PLATFORM");
    settings.sessionType = environment("XDG_SESSION_TYPE");
    settings.waylandDisplay = environment("WAYLAND_DISPLAY");
    settings.display = environment("DISPLAY");
    // Qt takes these with one dash or two.
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.starts_with("--")) {
            // One dash is dropped, so "--platform" is compared as "-platform".
            argument.remove_prefix(1);
        }
        if (argument == "-platform") {
            // Stepping over the value keeps it from being read as an option itself. Of repeated
            // options the last counts, and one without a value after it is ignored.
            settings.platformArgument = argv[++i];
        } else if (argument == "-display") {
            settings.displayArgument = argv[++i];
        }
    }
    return settings;
}

std::vector<std::string> platformsToTry(const DisplaySettings& settings)
{
    std::string list = settings.platformArgument;
    if (list.empty()) {
        list = settings.qpaPlatform;
    }
    if (list.empty()) {
        list = settings.sessionType == "wayland" ? "wayland;" + std::string(defaultPlatform)
                                                 : std::string(defaultPlatform);
    }
    std::vector<std::string> names;
    // The views point into `list`, which must stay unchanged during the loop; the names are copied
    // out. "wayland;;xcb:a=b" gives "wayland" and "xcb".
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view name = platformName(rest.substr(0, end));
        if (!name.empty()) {
            names.emplace_back(name);
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return names;
}

bool onlyX11(const DisplaySettings& settings)
{
    if (!settings.waylandDisplay.empty()) {
        return false;
    }
    const std::vector<std::string> names = platformsToTry(settings);
    // A list such as ";" names no platform; without this test the loop below would find no
    // objection and the answer would be true.
    if (names.empty()) {
        return false;
    }
    for (const std::string& name : names) {
        if (name != defaultPlatform) {
            return false;
        }
    }
    return true;
}

X11Answer askX11(const DisplaySettings& settings)
{
    X11Answer answer;
    // Has to be in place before xcb_connect, which is where a refusal gets printed, and lasts
    // until the text has been taken below.
    const StandardErrorCapture capture;
    // Null: DISPLAY, as Qt's own connection reads it.
    xcb_connection_t* connection =
        xcb_connect(settings.displayArgument.empty() ? nullptr : settings.displayArgument.c_str(), nullptr);
    // Even a connection in error is given back and must be freed.
    answer.connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    answer.refusal = capture.taken();
    return answer;
}

// Three cases: platforms other than X11 are listed by name, a display named nowhere is reported as
// unset, and otherwise the display tried is given with the server's reason, if any. With DISPLAY
// at ":7" and no refusal it says "no X server answered at DISPLAY=:7".
std::string noDisplayMessage(const DisplaySettings& settings, const std::string& refusal)
{
    std::string why;
    if (!onlyX11(settings)) {
        std::string names;
        for (const std::string& name : platformsToTry(settings)) {
            names += (names.empty() ? "" : ", ") + name;
        }
        why = "Qt could open none through " + (names.empty() ? std::string("its platforms") : names);
    } else if (settings.displayArgument.empty() && settings.display.empty()) {
        why = "DISPLAY is not set";
    } else {
        const std::string where =
            settings.displayArgument.empty() ? "DISPLAY=" + settings.display : settings.displayArgument;
        why = refusal.empty() ? "no X server answered at " + where
                              : "the X server at " + where + " refused the connection: " + refusal;
    }
    return "tarvolin: no display could be opened (" + why +
           "); start it from a desktop session, or set DISPLAY to a running X server, e.g. DISPLAY=:0\n";
}

// activeWatch is filled before the handler is installed, because the handler drops what arrives
// while it is null. A second watch made meanwhile would discard the first one's held messages.
QtStartWatch::QtStartWatch(DisplaySettings settings)
{
    activeWatch = std::make_unique<Watch>();
    activeWatch->settings = std::move(settings);
    activeWatch->previous = qInstallMessageHandler(holdOrEnd);
}

// Also covers a scope left without started(); after an earlier call it finds no watch and does
// nothing.
QtStartWatch::~QtStartWatch()
{
    started();
}

void QtStartWatch::started()
{
    if (!activeWatch) {
        return;
    }
    // Moving the watch out makes a repeated call harmless and keeps the held messages alive until
    // they are replayed.
    const std::unique_ptr<Watch> watch = std::move(activeWatch);
    // The previous handler must be back before the replay, or the messages would go to holdOrEnd
    // again and be dropped.
    qInstallMessageHandler(watch->previous);
    for (const HeldMessage& message : watch->held) {
        replay(message);
    }
}

} // namespace tarvolin
