// The program started where it can open no display: one line on standard
// error that says so and what to do, exit code 1, no abort. And the platforms
// it leaves to Qt, so that a Wayland or an off-screen start is never refused.

#include "tests/qt/trainer_window.h"

#include "app/qt/display_check.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view noDisplayLine = "tarvolin: no display could be opened (";

// An X server that takes no client without the cookie it was given.
class RefusingXServer {
public:
    explicit RefusingXServer(const fs::path& folder)
    {
        const std::string cookies = (folder / "server.auth").string();
        const ProgramResult made =
            runProgram("xauth", {"-f", cookies, "add", ":0", ".", "00112233445566778899aabbccddeeff"});
        if (made.exitCode != 0) {
            throw std::runtime_error("xauth: " + made.errorOutput);
        }
        server_.emplace("Xvfb", std::vector<std::string>{"-displayfd", "1", "-auth", cookies, "-nolisten", "tcp"});
        display_ = ":" + server_->readLine();
    }
    ~RefusingXServer()
    {
        // Asked to end, so it takes its socket and lock file with it.
        server_->signal(SIGTERM);
        try {
            server_->waitForExit();
        } catch (...) {
        }
    }
    RefusingXServer(const RefusingXServer&) = delete;
    RefusingXServer& operator=(const RefusingXServer&) = delete;

    [[nodiscard]] const std::string& display() const { return display_; }

private:
    std::optional<ChildProcess> server_;
    std::string display_;
};

// A display number no server of this machine uses.
std::string unusedDisplay()
{
    for (int n = 7000 + static_cast<int>(getpid() % 1000);; ++n) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
            return ":" + std::to_string(n);
        }
    }
}

// Clears everything that points Qt at a display; each case sets its own.
class NoDisplay {
public:
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
    ScopedEnv session{"XDG_SESSION_TYPE", std::nullopt};
    ScopedEnv cookies{"XAUTHORITY", std::nullopt};
};

std::size_t lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void expectOnePlainLine(const ProgramResult& result, std::string_view alsoSays)
{
    EXPECT_EQ(result.exitCode, noDisplayExitCode) << "128 + signal when it aborted: " << result.errorOutput;
    EXPECT_EQ(lines(result.errorOutput), 1u) << result.errorOutput;
    EXPECT_EQ(result.errorOutput.rfind(noDisplayLine, 0), 0u) << result.errorOutput;
    EXPECT_NE(result.errorOutput.find(alsoSays), std::string::npos) << result.errorOutput;
    EXPECT_NE(result.errorOutput.find("start it from a desktop session, or set DISPLAY"), std::string::npos)
        << result.errorOutput;
    EXPECT_EQ(result.errorOutput.find("Reinstalling"), std::string::npos);
    EXPECT_TRUE(result.output.empty()) << result.output;
}

TEST(NoDisplayTest, DisplayNotSet)
{
    const NoDisplay none;
    expectOnePlainLine(runProgram(TARVOLIN_PROGRAM, {}), "DISPLAY is not set");
}

TEST(NoDisplayTest, NoServerAtTheDisplay)
{
    const NoDisplay none;
    const std::string display = unusedDisplay();
    const ScopedEnv set("DISPLAY", display);
    expectOnePlainLine(runProgram(TARVOLIN_PROGRAM, {}), "no X server answered at DISPLAY=" + display);
}

TEST(NoDisplayTest, ServerRefusesTheConnection)
{
    const TempDir folder;
    const RefusingXServer server(folder.path());
    const NoDisplay none;
    const ScopedEnv set("DISPLAY", server.display());
    const ScopedEnv noCookies("XAUTHORITY", (folder.path() / "none").string());
    const ProgramResult result = runProgram(TARVOLIN_PROGRAM, {});
    // The server's own reason comes inside the line.
    expectOnePlainLine(result, "the X server at DISPLAY=" + server.display() + " refused the connection: ");
    EXPECT_NE(result.errorOutput.find("uthoriz"), std::string::npos) << result.errorOutput;
}

TEST(NoDisplayTest, WaylandAskedForAndNoneThere)
{
    // Left to Qt, which finds no compositor: the watch turns its abort into the line.
    const TempDir runtimeFolder;
    const NoDisplay none;
    const ScopedEnv platform("QT_QPA_PLATFORM", "wayland");
    const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-none");
    const ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeFolder.path().string());
    expectOnePlainLine(runProgram(TARVOLIN_PROGRAM, {}), "wayland");
}

TEST(NoDisplayTest, MakeRunShowsTheSameLine)
{
    const NoDisplay none;
    const ScopedEnv build("TARVOLIN_BUILD", fs::path(TARVOLIN_PROGRAM).parent_path().string());
    const ProgramResult result = runProgram(TARVOLIN_RUN_DEMO, {}, 20s);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.exitCode, noDisplayExitCode) << result.errorOutput;
    EXPECT_EQ(lines(result.errorOutput), 1u) << result.errorOutput;
    EXPECT_EQ(result.errorOutput.rfind(noDisplayLine, 0), 0u) << result.errorOutput;
}

TEST(NoDisplayTest, AnOffscreenStartIsNotRefused)
{
    const TempDir data;
    const NoDisplay none;
    const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    ChildProcess trainer(TARVOLIN_PROGRAM, {});
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(trainer.running()) << trainer.errorOutput();
    EXPECT_EQ(trainer.errorOutput().find(noDisplayLine), std::string::npos) << trainer.errorOutput();
    // It got as far as its window's creation.
    EXPECT_TRUE(fs::is_regular_file(data.path() / "tarvolin" / "1.skn"));
}

// Which starts are asked about X11 first, and which are left to Qt.
struct PlatformCase {
    const char* name;
    DisplaySettings settings;
    bool onlyX11;
};

void PrintTo(const PlatformCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlatformChoiceTest : public testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformChoiceTest, OnlyAStartBoundToX11IsAskedFirst)
{
    EXPECT_EQ(onlyX11(GetParam().settings), GetParam().onlyX11);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, PlatformChoiceTest,
    testing::Values(
        PlatformCase{"NothingSet", {}, true}, PlatformCase{"AskedForXcb", {.qpaPlatform = "xcb"}, true},
        PlatformCase{"XcbWithAnOption", {.qpaPlatform = "xcb:nograb"}, true},
        PlatformCase{"AskedForWayland", {.qpaPlatform = "wayland"}, false},
        PlatformCase{"WaylandThenXcb", {.qpaPlatform = "wayland;xcb"}, false},
        PlatformCase{"XcbThenOffscreen", {.qpaPlatform = "xcb;offscreen"}, false},
        PlatformCase{"Offscreen", {.qpaPlatform = "offscreen"}, false},
        PlatformCase{"WaylandSession", {.sessionType = "wayland"}, false},
        PlatformCase{"X11Session", {.sessionType = "x11"}, true},
        PlatformCase{"WaylandDisplaySet", {.waylandDisplay = "wayland-0"}, false},
        PlatformCase{"WaylandDisplaySetXcbAsked", {.qpaPlatform = "xcb", .waylandDisplay = "wayland-0"}, false},
        PlatformCase{"ArgumentOverTheEnvironment", {.platformArgument = "offscreen", .qpaPlatform = "xcb"}, false},
        PlatformCase{"XcbArgumentOverWayland", {.platformArgument = "xcb", .qpaPlatform = "wayland"}, true}),
    [](const testing::TestParamInfo<PlatformCase>& p) { return std::string(p.param.name); });

TEST(PlatformChoiceTest, ReadsTheCommandLineAsQtDoes)
{
    const std::vector<const char*> argv{"tarvolin", "--platform", "offscreen", "-display", ":3", "-display"};
    const DisplaySettings settings = displaySettings(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(settings.platformArgument, "offscreen");
    EXPECT_EQ(settings.displayArgument, ":3") << "a last -display without a value is not one";
    EXPECT_EQ(platformsToTry(settings), std::vector<std::string>{"offscreen"});
}

TEST(PlatformChoiceTest, TheLineNamesTheDisplayItTried)
{
    EXPECT_EQ(noDisplayMessage({.display = ":5"}, "No protocol specified"),
              "tarvolin: no display could be opened (the X server at DISPLAY=:5 refused the connection: No protocol "
              "specified); start it from a desktop session, or set DISPLAY to a running X server, e.g. DISPLAY=:0\n");
    EXPECT_NE(noDisplayMessage({.displayArgument = ":7", .display = ":5"}).find("no X server answered at :7"),
              std::string::npos);
}

} // namespace
} // namespace tarvolin::test
