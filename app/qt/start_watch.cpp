// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt/start_watch.h"

#include "platform/posix/unique_fd.h"

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvolin {

// Holds back what Qt and other libraries say while the application is being made, then either
// replays it or ends the process with a single line. The constructor points standard error at a
// memory file and installs a message handler that queues Qt's messages. A fatal message makes that
// handler print the explanation and exit; otherwise started(), called directly or by the
// destructor, restores both channels and gives out what was kept. The handler reaches this state
// through a global pointer guarded by a mutex, so only one watch can be in force at a time.
struct QtStartWatch::Held {
    struct Message {
        QtMsgType type;
        // Copies, because the context's pointers need not outlive the handler call. An optional
        // keeps a null pointer distinct from an empty string.
        std::optional<std::string> file, function, category;
        int line;
        QString text;
    };
    QtMessageHandler qtHandler = nullptr;
    UniqueFd standardError; // the real one, while descriptor 2 is `aside`
    // Set or empty together with standardError: the constructor resets both if any step fails, and
    // the rest of the code tests this one to see whether output was redirected.
    UniqueFd aside;
    std::vector<Message> messages;
};

namespace {

// Qt's handler is a plain function, and Qt may speak from a thread of its own.
std::mutex activeLock;
QtStartWatch::Held* active = nullptr;

// Goes on after a short write with what is left; an error drops the rest.
void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Starts from the beginning because descriptor 2 is a duplicate of the memory file's and shares
// its offset, which stands at the end after writing.
std::string readAll(int fd)
{
    std::string text;
    std::array<char, 4096> chunk{};
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got = 0; (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return text;
}

std::optional<std::string> copied(const char* text)
{
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// Undoes copied(). The pointer belongs to the string inside `text` and is good only as long as
// that is.
const char* pointer(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

void holdOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const std::lock_guard guard(activeLock);
    // A thread may have entered the handler just before started() took it out; its message then
    // finds no watch and is dropped.
    if (active == nullptr) {
        return;
    }
    if (type != QtFatalMsg) {
        active->messages.push_back(
            {type, copied(context.file), copied(context.function), copied(context.category), context.line, text});
        return;
    }
    // Qt's fatal message while the application is made: no platform could
    // open a display.
    const int out = active->standardError ? active->standardError.get() : STDERR_FILENO;
    const std::string said = active->aside ? readAll(active->aside.get()) : std::string();
    writeAll(out, noDisplayMessage(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), said));
    // Returning would let Qt abort. _Exit runs no destructors or exit handlers, which could trip
    // over a half-made application or this held lock.
    std::_Exit(noDisplayExitCode);
}

} // namespace

// A variable that is set but empty counts as not set. With DISPLAY ":0", no Wayland name and "No
// protocol\nspecified\n" said, the bracket reads "tried DISPLAY=:0, which said: No protocol
// specified".
std::string noDisplayMessage(const char* display, const char* waylandDisplay, std::string_view said)
{
    std::string tried;
    if (display != nullptr && display[0] != '\0') {
        tried = "DISPLAY=" + std::string(display);
    }
    if (waylandDisplay != nullptr && waylandDisplay[0] != '\0') {
        tried += (tried.empty() ? "WAYLAND_DISPLAY=" : " and WAYLAND_DISPLAY=") + std::string(waylandDisplay);
    }
    std::string why = tried.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set" : "tried " + tried;
    // What the library said goes in on the same line, its blanks made single.
    const std::string words =
        QString::fromLocal8Bit(said.data(), static_cast<qsizetype>(said.size())).simplified().toStdString();
    if (!words.empty()) {
        why += ", which said: " + words;
    }
    return "tarvolin: no display could be opened (" + why +
           "); start it from a desktop session, or set DISPLAY to a running X server, e.g. DISPLAY=:0\n";
}

QtStartWatch::QtStartWatch() : held_(std::make_unique<Held>())
{
    // A memory file needs no reader while it fills, whereas a full pipe would block the writer.
    held_->aside = UniqueFd(::memfd_create("tarvolin-start", MFD_CLOEXEC));
    held_->standardError = UniqueFd(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!held_->aside || !held_->standardError || ::dup2(held_->aside.get(), STDERR_FILENO) < 0) {
        // Nothing set aside: a failed start may then print more than the line.
        held_->aside.reset();
        held_->standardError.reset();
    }
    const std::lock_guard guard(activeLock);
    // The pointer is set before the handler goes in, and the lock is held until qtHandler is
    // stored, so a message from another thread waits for complete state.
    active = held_.get();
    held_->qtHandler = qInstallMessageHandler(holdOrEnd);
}

QtStartWatch::~QtStartWatch()
{
    started();
}

void QtStartWatch::started()
{
    // Makes a second call do nothing, so the destructor may follow an explicit started().
    if (!held_) {
        return;
    }
    {
        const std::lock_guard guard(activeLock);
        // The old handler is back before the replay, so new messages no longer join the queue.
        // Once `active` is null no other thread reaches the held state, and the rest can run
        // without the lock.
        qInstallMessageHandler(held_->qtHandler);
        active = nullptr;
    }
    if (held_->aside) {
        ::dup2(held_->standardError.get(), STDERR_FILENO);
        // Descriptor 2 is the real standard error again by now. The text set aside goes out first
        // and Qt's messages after it, each in its own order.
        writeAll(STDERR_FILENO, readAll(held_->aside.get()));
    }
    for (const Held::Message& m : held_->messages) {
        const QMessageLogContext context(pointer(m.file), m.line, pointer(m.function), pointer(m.category));
        held_->qtHandler(m.type, context, m.text);
    }
    held_.reset();
}

} // namespace tarvolin
