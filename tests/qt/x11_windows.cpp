// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/qt/x11_windows.h"

#include "tests/support/poll.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tarvolin::test {
namespace {

::Display* xdisplay(void* display)
{
    return static_cast<::Display*>(display);
}

struct XFreeDeleter {
    void operator()(void* data) const noexcept
    {
        if (data != nullptr) {
            XFree(data);
        }
    }
};

// One property of a window as raw items; empty when it is missing.
template <typename Item> std::vector<Item> property(::Display* display, Window window, Atom name, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is given in 32-bit units, so 1024 reads at most 4096 bytes: 1024 atoms or 4096
    // characters of a title. A longer value comes back cut, not refused.
    if (XGetWindowProperty(display, window, name, 0, 1024, False, type, &actualType, &format, &count, &after, &data) !=
        Success) {
        return {};
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    // A missing property is still a Success, only with the type None, and one of another type
    // reports its real type without items. Comparing the type catches both.
    if (data == nullptr || actualType != type) {
        return {};
    }
    // The count is in items, not bytes, so Item has to fit the property's format: char for 8-bit
    // text, long for atoms and cardinals.
    const auto* items = reinterpret_cast<const Item*>(data);
    return {items, items + count};
}

// XDestroyImage frees the pixel data together with the structure; XFree on the image would leave
// the pixels behind.
struct XImageDeleter {
    void operator()(XImage* image) const noexcept
    {
        if (image != nullptr) {
            XDestroyImage(image);
        }
    }
};

// The server's answer to XResQueryClientIds, given back with it.
struct ClientIds {
    ClientIds() = default;
    ~ClientIds()
    {
        if (ids != nullptr) {
            XResClientIdsDestroy(count, ids);
        }
    }
    // A copy would free the same list a second time.
    ClientIds(const ClientIds&) = delete;
    ClientIds& operator=(const ClientIds&) = delete;

    long count = 0;
    XResClientIdValue* ids = nullptr;
};

} // namespace

X11Connection::X11Connection() : display_(XOpenDisplay(nullptr))
{
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open the X display");
    }
}

X11Connection::~X11Connection()
{
    // Never null here: a constructor that throws leaves no object to destroy.
    XCloseDisplay(xdisplay(display_));
}

std::optional<TopLevelWindow> X11Connection::windowOfProcess(std::uint32_t pid)
{
    ::Display* display = xdisplay(display_);
    const Window root = XDefaultRootWindow(display);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists the root's direct children only, which is where a top-level window sits as long as no
    // window manager wraps it in a frame.
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    const std::unique_ptr<Window, XFreeDeleter> owned(children);

    // False makes the server create an atom that does not exist yet, so the comparisons below work
    // on real atoms and not on None.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (unsigned int i = 0; i < count; ++i) {
        const Window window = children[i];
        // Format-32 properties come back as longs.
        const auto pids = property<long>(display, window, pidAtom, XA_CARDINAL);
        if (pids.empty() || static_cast<std::uint32_t>(pids.front()) != pid) {
            continue;
        }
        XWindowAttributes attributes{};
        // One process may own several top-level windows, some never shown. An unmapped match is
        // passed over and the search goes on to the next.
        if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
            continue;
        }
        TopLevelWindow found;
        found.id = window;
        const auto title = property<char>(display, window, nameAtom, utf8);
        found.title.assign(title.begin(), title.end());
        found.width = attributes.width;
        found.height = attributes.height;
        for (const long atom : property<long>(display, window, protocols, XA_ATOM)) {
            // Gathered over the whole list, because the protocols may stand in any order.
            found.takesDeleteRequest = found.takesDeleteRequest || static_cast<Atom>(atom) == deleteWindow;
        }
        return found;
    }
    return std::nullopt;
}

std::optional<TopLevelWindow> X11Connection::waitForWindowOfProcess(std::uint32_t pid,
                                                                    std::chrono::milliseconds deadline)
{
    std::optional<TopLevelWindow> window;
    // The assignment inside the condition keeps the latest answer: the window that ended the
    // polling, or none when the deadline passed.
    pollUntil([&] { return (window = windowOfProcess(pid)).has_value(); }, deadline, std::chrono::milliseconds{20});
    return window;
}

void X11Connection::raise(unsigned long window)
{
    ::Display* display = xdisplay(display_);
    XRaiseWindow(display, window);
    // Xlib buffers requests. Without the flush this one could wait in the buffer until some later
    // call needs an answer.
    XFlush(display);
}

void X11Connection::sendDeleteRequest(unsigned long window)
{
    ::Display* display = xdisplay(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

std::optional<std::uint32_t> X11Connection::pixelOnScreen(unsigned long window, int x, int y)
{
    ::Display* display = xdisplay(display_);
    const Window root = DefaultRootWindow(display);
    // Read from the root: what the screen shows, and no error for a window
    // that is not viewable yet.
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (XTranslateCoordinates(display, window, root, x, y, &rootX, &rootY, &child) == False) {
        return std::nullopt;
    }
    const Screen* screen = DefaultScreenOfDisplay(display);
    // Checked first because XGetImage beyond the root is a protocol error, and Xlib's default
    // handler ends the process on one. On a screen 1920 wide, 1919 is the last good x.
    if (rootX < 0 || rootY < 0 || rootX >= WidthOfScreen(screen) || rootY >= HeightOfScreen(screen)) {
        return std::nullopt;
    }
    const std::unique_ptr<XImage, XImageDeleter> image(
        XGetImage(display, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap));
    if (!image) {
        return std::nullopt;
    }
    // Keeps the low 24 bits, so 0xFF102030 and 0x00102030 both give 0x102030 and compare equal.
    return static_cast<std::uint32_t>(XGetPixel(image.get(), 0, 0) & 0xFFFFFFu);
}

std::optional<std::vector<std::uint32_t>> X11Connection::windowOnScreen(unsigned long window, int width, int height)
{
    ::Display* display = xdisplay(display_);
    // Waits until the server has handled everything sent on this connection so far, such as a
    // raise, before the picture is taken. False keeps queued events.
    XSync(display, False);
    const Window root = DefaultRootWindow(display);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (XTranslateCoordinates(display, window, root, 0, 0, &rootX, &rootY, &child) == False) {
        return std::nullopt;
    }
    const Screen* screen = DefaultScreenOfDisplay(display);
    // The sum is one past the last column, hence > and not >=: a window 100 wide at x 1820 exactly
    // fits a screen of 1920.
    if (width <= 0 || height <= 0 || rootX < 0 || rootY < 0 || rootX + width > WidthOfScreen(screen) ||
        rootY + height > HeightOfScreen(screen)) {
        return std::nullopt;
    }
    const std::unique_ptr<XImage, XImageDeleter> image(
        XGetImage(display, root, rootX, rootY, static_cast<unsigned int>(width), static_cast<unsigned int>(height),
                  AllPlanes, ZPixmap));
    if (!image) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> pixels;
    // Widened before multiplying, so the product is not computed in int.
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel x, y ends up at index y * width + x: in a window 100 wide, the point 5, 2 is
            // entry 205.
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image.get(), x, y) & 0xFFFFFFu));
        }
    }
    return pixels;
}

void X11Connection::movePointer(int x, int y)
{
    ::Display* display = xdisplay(display_);
    // With no source window and the root as destination, x and y are absolute screen positions and
    // the pointer moves from wherever it is.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
}

std::optional<int> X11Connection::connectionsOfProcess(std::uint32_t pid)
{
    // None as the client matches all clients of the server; the mask asks for their process ids
    // only.
    XResClientIdSpec every{None, XRES_CLIENT_ID_PID_MASK};
    ClientIds clients;
    if (XResQueryClientIds(xdisplay(display_), 1, &every, &clients.count, &clients.ids) != Success) {
        return std::nullopt;
    }
    int held = 0;
    for (long i = 0; i < clients.count; ++i) {
        // Each matching entry adds one, so a process with two connections gives 2, and one without
        // a connection gives 0, which differs from no answer at all.
        held += XResGetClientPid(&clients.ids[i]) == static_cast<pid_t>(pid) ? 1 : 0;
    }
    return held;
}

void closeAfterACoupleOfCycles(X11Connection& x11, ChildProcess& program, std::chrono::milliseconds windowDeadline)
{
    const std::optional<TopLevelWindow> window = x11.waitForWindowOfProcess(program.pid(), windowDeadline);
    ASSERT_TRUE(window.has_value()) << "no window; stderr: " << program.errorOutput();
    // A fixed stay, so that the check after it can tell a program that ended by itself from one
    // that ended on the close request.
    std::this_thread::sleep_for(std::chrono::milliseconds{2500});
    ASSERT_TRUE(program.running()) << program.errorOutput();
    x11.sendDeleteRequest(window->id);
    // The assertions above return from this helper only. A caller that must not go on after a
    // failure has to check for it.
    EXPECT_EQ(program.waitForExit(), 0) << program.errorOutput();
}

} // namespace tarvolin::test
