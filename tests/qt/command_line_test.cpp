// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line as a user types it: --help and --version answer
// without a display, Qt's own options start the window, anything else is
// refused with one line and exit code 2, unless no display can be opened,
// which comes first. And the manual page says the same: its synopsis, its
// options and its exit statuses are the usage's.

#include "tests/qt/trainer_window.h"
#include "tests/qt/x11_windows.h"

#include "app/qt/command_line.h"
#include "app/qt/start_watch.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/named_case.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvolin::test {
namespace {

using namespace std::chrono_literals;

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    bool display; // the test's own X server, or none at all
    int exitCode;
    std::string output;      // exactly
    std::string errorOutput; // exactly
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLineTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, AnswersAsAProgramShould)
{
    const CommandCase& c = GetParam();
    const TempDir data;
    const TempDir runtimeFolder;
    const ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    const ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeFolder.path().string());
    std::optional<ScopedEnv> display;
    std::optional<ScopedEnv> platform;
    if (!c.display) {
        display.emplace("DISPLAY", std::nullopt);
        platform.emplace("QT_QPA_PLATFORM", "xcb"); // a start of Qt would fail here
    }
    const ProgramResult result = runProgram(TARVOLIN_PROGRAM, c.args, 20s);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.errorOutput;
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errorOutput, c.errorOutput);
}

const std::string refusal = " (tarvolin --help lists the options)\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    testing::Values(
        CommandCase{"HelpNeedsNoDisplay", {"--help"}, false, 0, usageText(), ""},
        CommandCase{"ShortHelp", {"-h"}, false, 0, usageText(), ""},
        CommandCase{"HelpAfterAQtOption", {"-platform", "xcb", "--help"}, false, 0, usageText(), ""},
        CommandCase{"VersionNeedsNoDisplay", {"--version"}, false, 0, "tarvolin " TARVOLIN_VERSION "\n", ""},
        CommandCase{"HelpBeforeCheck", {"--help", "--check"}, false, 0, usageText(), ""},
        CommandCase{"CheckWithAnotherArgument",
                    {"--check", "--bogus"},
                    false,
                    2,
                    "",
                    "tarvolin: --check takes no other argument (tarvolin --check, alone)\n"},
        CommandCase{"UnknownOption", {"--bogus"}, true, 2, "", "tarvolin: unknown option '--bogus'" + refusal},
        CommandCase{"UnknownSingleDash", {"-bogus"}, true, 2, "", "tarvolin: unknown option '-bogus'" + refusal},
        CommandCase{"UnknownAfterQtOptions",
                    {"-style", "Fusion", "-qwindowtitle", "x", "--bogus"},
                    true,
                    2,
                    "",
                    "tarvolin: unknown option '--bogus'" + refusal},
        CommandCase{"AWordIsNoOption", {"version"}, true, 2, "", "tarvolin: unexpected argument 'version'" + refusal},
        // Qt needs its display before it can leave anything over.
        CommandCase{
            "UnknownWithoutADisplay", {"--bogus"}, false, noDisplayExitCode, "", noDisplayMessage(nullptr, nullptr)}),
    caseName);

TEST(CommandLineTest, QtsOwnOptionsStartTheWindow)
{
    const TempDir data;
    const ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    ChildProcess trainer(TARVOLIN_PROGRAM, {"-style", "Fusion", "--reverse", "-qwindowtitle", "x"});
    X11Connection x11;
    closeAfterACoupleOfCycles(x11, trainer, 10s);
    EXPECT_EQ(trainer.errorOutput().find("tarvolin:"), std::string::npos) << trainer.errorOutput();
}

TEST(CommandLineTest, TheUsageSaysWhatItDoesWhereTheSkinGoesAndWhatTheHelperIsFor)
{
    const std::string usage = usageText();
    for (const char* part : {"demul.exe", "-h, --help", "--version", "--check", "Qt's own options", "1.skn",
                             "XDG_DATA_HOME", "tarvolin-helper", "CAP_SYS_PTRACE"}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// One line of the manual page's source as man shows it, for the requests the
// page uses: .B and .I join their words, .BR and its kind run theirs together.
std::string shownAs(std::string_view line)
{
    std::vector<std::string> words;
    bool request = line.starts_with('.');
    if (!request) {
        words.emplace_back(line);
    } else {
        std::string word;
        bool quoted = false;
        bool inWord = false;
        for (const char c : line) {
            if (c == '"') {
                quoted = !quoted;
                inWord = true;
            } else if (c == ' ' && !quoted) {
                if (inWord) {
                    words.push_back(word);
                }
                word.clear();
                inWord = false;
            } else {
                word += c;
                inWord = true;
            }
        }
        if (inWord) {
            words.push_back(word);
        }
    }
    std::string shown;
    if (!request) {
        shown = words.front();
    } else if (words.front() == ".B" || words.front() == ".I") {
        for (std::size_t i = 1; i < words.size(); ++i) {
            shown += (i > 1 ? " " : "") + words[i];
        }
    } else if (words.front().size() == 3) { // .BR, .RB, .IR, .RI, .BI, .IB
        for (std::size_t i = 1; i < words.size(); ++i) {
            shown += words[i];
        }
    }
    std::string plain;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 1 < shown.size() && shown[i + 1] == '-') {
            continue;
        }
        plain += shown[i];
    }
    return plain;
}

// The source lines of one section, up to the next.
std::vector<std::string> section(const std::string& page, std::string_view name)
{
    std::vector<std::string> lines;
    std::istringstream in(page);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".SH ")) {
            inside = line == ".SH " + std::string(name);
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(CommandLineTest, TheManualPageShowsTheSameSynopsisAndOptions)
{
    const std::string page = fileText(TARVOLIN_MAN_PAGE);
    ASSERT_FALSE(page.empty());

    std::string synopsis;
    for (const std::string& line : section(page, "SYNOPSIS")) {
        synopsis += (synopsis.empty() ? "" : " ") + shownAs(line);
    }
    const std::string usage = usageText();
    EXPECT_EQ("Usage: " + synopsis, usage.substr(0, usage.find('\n')));

    // Each option of the page, the words after .TP, against the usage's
    // option lines, the words before the blanks that end them.
    std::vector<std::string> pageOptions;
    const std::vector<std::string> options = section(page, "OPTIONS");
    for (std::size_t i = 0; i + 1 < options.size(); ++i) {
        if (options[i] == ".TP") {
            pageOptions.push_back(shownAs(options[i + 1]));
        }
    }
    std::vector<std::string> usageOptions;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("  -")) {
            usageOptions.push_back(line.substr(2, line.find("  ", 2) - 2));
        }
    }
    EXPECT_EQ(pageOptions, usageOptions);
    EXPECT_EQ(usageOptions, (std::vector<std::string>{"-h, --help", "--version", "--check"}));
}

TEST(CommandLineTest, TheManualPageGivesTheUsagesExitStatuses)
{
    const std::string page = fileText(TARVOLIN_MAN_PAGE);
    ASSERT_FALSE(page.empty());

    // The usage's "  N  what" lines below "Exit status:".
    std::vector<std::pair<std::string, std::string>> usageStatuses;
    std::istringstream lines(usageText());
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Exit status:") {
            inside = true;
        } else if (inside && line.starts_with("  ") && line.size() > 5) {
            usageStatuses.emplace_back(line.substr(2, line.find(' ', 2) - 2),
                                       line.substr(line.find_first_not_of(' ', 3)));
        } else {
            inside = false;
        }
    }
    const auto code = [](int value) { return std::to_string(value); };
    std::vector<std::string> codes;
    for (const auto& [number, what] : usageStatuses) {
        codes.push_back(number);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"0", code(noDisplayExitCode), code(badCommandLineExitCode)}));

    // Each status of the page: the word after .TP, then its text as man
    // shows it, which begins with the usage's, capitalised.
    std::vector<std::pair<std::string, std::string>> pageStatuses;
    const std::vector<std::string> statuses = section(page, "EXIT STATUS");
    for (std::size_t i = 0; i + 1 < statuses.size(); ++i) {
        if (statuses[i] != ".TP") {
            continue;
        }
        std::string text;
        for (std::size_t j = i + 2; j < statuses.size() && statuses[j] != ".TP"; ++j) {
            text += (text.empty() ? "" : " ") + shownAs(statuses[j]);
        }
        pageStatuses.emplace_back(shownAs(statuses[i + 1]), text);
    }
    ASSERT_EQ(pageStatuses.size(), usageStatuses.size());
    for (std::size_t i = 0; i < pageStatuses.size(); ++i) {
        EXPECT_EQ(pageStatuses[i].first, usageStatuses[i].first);
        std::string usage = usageStatuses[i].second;
        usage[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(usage[0])));
        EXPECT_TRUE(pageStatuses[i].second.starts_with(usage)) << pageStatuses[i].second << "\n against " << usage;
    }
}

} // namespace
} // namespace tarvolin::test
