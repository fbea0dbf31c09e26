// SPDX-License-Identifier: GPL-3.0-or-later
// The program started where it can open no display: one line on standard
// error that says what it tried and what to do, exit code 1, no abort. And a
// start that works: everything said meanwhile still comes out, an off-screen
// start is never refused, and the window holds one connection to its server.

#include "tests/qt/trainer_window.h"
#include "tests/qt/x11_windows.h"

#include "app/qt/start_watch.h"
#include "tests/support/child_process.h"
#include "tests/support/named_case.h"
#include "tests/support/temp_dir.h"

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

std::size_t count(const std::string& text, std::string_view part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++found;
    }
    return found;
}

// The line in full up to its cause: what it tried, and nothing before it.
void expectOnePlainLine(const ProgramResult& result, const std::string& cause)
{
    EXPECT_EQ(result.exitCode, noDisplayExitCode) << "128 + signal when it aborted: " << result.errorOutput;
    EXPECT_EQ(count(result.errorOutput, "\n"), 1u) << result.errorOutput;
    EXPECT_EQ(result.errorOutput.rfind(std::string(noDisplayLine) + cause, 0), 0u) << result.errorOutput;
    EXPECT_NE(result.errorOutput.find("start it from a desktop session, or set DISPLAY"), std::string::npos)
        << result.errorOutput;
    EXPECT_EQ(result.errorOutput.find("Reinstalling"), std::string::npos);
    EXPECT_TRUE(result.output.empty()) << result.output;
}

TEST(NoDisplayTest, DisplayNotSet)
{
    const NoDisplay none;
    expectOnePlainLine(runProgram(TARVOLIN_PROGRAM, {}), "neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

TEST(NoDisplayTest, NoServerAtTheDisplay)
{
    const NoDisplay none;
    const std::string display = unusedDisplay();
    const ScopedEnv set("DISPLAY", display);
    expectOnePlainLine(runProgram(TARVOLIN_PROGRAM, {}), "tried DISPLAY=" + display + ")");
}

TEST(NoDisplayTest, ServerRefusesTheConnection)
{
    const TempDir folder;
    const RefusingXServer server(folder.path());
    const NoDisplay none;
    const ScopedEnv set("DISPLAY", server.display());
    const ScopedEnv noCookies("XAUTHORITY", (folder.path() / "none").string());
    const ProgramResult result = runProgram(TARVOLIN_PROGRAM, {});
    // The X library's own account of the refusal comes inside the line.
    expectOnePlainLine(result, "tried DISPLAY=" + server.display() + ", which said: ");
    EXPECT_NE(result.errorOutput.find("uthoriz"), std::string::npos) << result.errorOutput;
}

TEST(NoDisplayTest, WaylandAskedForAndNoneThere)
{
    const TempDir runtimeFolder;
    const NoDisplay none;
    const ScopedEnv platform("QT_QPA_PLATFORM", "wayland");
    const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-none");
    const ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeFolder.path().string());
    expectOnePlainLine(runProgram(TARVOLIN_PROGRAM, {}), "tried WAYLAND_DISPLAY=wayland-none");
}

TEST(NoDisplayTest, MakeRunShowsTheSameLine)
{
    const NoDisplay none;
    const ScopedEnv build("TARVOLIN_BUILD", fs::path(TARVOLIN_PROGRAM).parent_path().string());
    const ProgramResult result = runProgram(TARVOLIN_RUN_DEMO, {}, 20s);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.exitCode, noDisplayExitCode) << result.errorOutput;
    EXPECT_EQ(count(result.errorOutput, "\n"), 1u) << result.errorOutput;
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

TEST(NoDisplayTest, AStartThatWorksSaysWhatWasSaidOnceAndHoldsOneConnection)
{
    // On this test's own X server, with Qt telling of its platform plugin and
    // warning of its own accord, and a plugin speaking both ways while the
    // application is made.
    const TempDir data;
    const TempDir runtimeFolder;
    const ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    const ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeFolder.path().string());
    const ScopedEnv rules("QT_LOGGING_RULES", "qt.qpa.plugin.debug=true");
    const ScopedEnv style("QT_STYLE_OVERRIDE", "no-such-style");
    const ScopedEnv plugins("QT_PLUGIN_PATH", TARVOLIN_START_TALK_PLUGINS);
    const ScopedEnv generic("QT_QPA_GENERIC_PLUGINS", "starttalk");
    ChildProcess trainer(TARVOLIN_PROGRAM, {});
    X11Connection x11;
    const std::optional<TopLevelWindow> window = x11.waitForWindowOfProcess(trainer.pid(), 10s);
    ASSERT_TRUE(window.has_value()) << "no window; stderr: " << trainer.errorOutput();

    EXPECT_EQ(x11.connectionsOfProcess(trainer.pid()), 1) << "Qt's own, and no other";
    // Given out once the application is made, and never again.
    const auto expectEachOnce = [](const std::string& said, const char* when) {
        for (const std::string_view text :
             {"qt.qpa.plugin: Successfully loaded Qt platform plugin", "invalid style override 'no-such-style'",
              "start talk: through Qt\n", "start talk: straight to standard error\n"}) {
            EXPECT_EQ(count(said, text), 1u) << when << ": " << text << " in\n" << said;
        }
        EXPECT_EQ(said.find(noDisplayLine), std::string::npos) << said;
    };
    expectEachOnce(trainer.errorOutput(), "with the window shown");
    x11.sendDeleteRequest(window->id);
    EXPECT_EQ(trainer.waitForExit(), 0) << trainer.errorOutput();
    trainer.restOfOutput();
    expectEachOnce(trainer.errorOutput(), "over the whole run");
}

// The line from the two variables: what was tried is its cause.
struct LineCase {
    const char* name;
    const char* display;
    const char* waylandDisplay;
    std::string_view said;
    const char* cause;
};

void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

class NoDisplayLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(NoDisplayLineTest, SaysWhatItTried)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(noDisplayMessage(c.display, c.waylandDisplay, c.said),
              std::string(noDisplayLine) + c.cause +
                  "); start it from a desktop session, or set DISPLAY to a running X server, e.g. DISPLAY=:0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Variables, NoDisplayLineTest,
    testing::Values(LineCase{"NeitherSet", nullptr, nullptr, {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
                    LineCase{"BothEmpty", "", "", {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
                    LineCase{"DisplayOnly", ":5", nullptr, {}, "tried DISPLAY=:5"},
                    LineCase{"WaylandOnly", nullptr, "wayland-0", {}, "tried WAYLAND_DISPLAY=wayland-0"},
                    LineCase{"Both", ":5", "wayland-0", {}, "tried DISPLAY=:5 and WAYLAND_DISPLAY=wayland-0"},
                    LineCase{"WhatTheLibrarySaid", ":5", nullptr, "No protocol\nspecified\n\n",
                             "tried DISPLAY=:5, which said: No protocol specified"},
                    LineCase{"OnlyBlanksSaid", ":5", nullptr, " \n\t", "tried DISPLAY=:5"}),
    caseName);

} // namespace
} // namespace tarvolin::test
