// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt/command_line.h"

namespace tarvolin {

// Words are compared one by one from argv[1], without regard to what precedes them: `--version
// --help` gives version, and a --help standing where an option's value belongs still counts.
CommandLineAsks whatCommandLineAsks(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            return CommandLineAsks::help;
        }
        if (argument == "--version") {
            return CommandLineAsks::version;
        }
        if (argument == "--check") {
            return CommandLineAsks::check;
        }
    }
    // A word not known here is no error yet, since it may be one of Qt's; leftOverArgumentMessage
    // names it once Qt has taken its own.
    return CommandLineAsks::window;
}

// The exit codes and the locked values are written out in the text and follow no constant: a
// change to badCommandLineExitCode or noDisplayExitCode has to be repeated here by hand.
// TARVOLIN_HELPER_CAPABILITY_WORDS must expand to a string literal, because it is joined with its
// neighbours at compile time.
std::string usageText()
{
    return "Usage: tarvolin [-h | --help] [--version] [--check] [Qt option]...\n"
           "Shows twelve values of the game running in the Demul emulator (demul.exe) once\n"
           "a second: the player's health, score and energy and nine bosses' health. A lock\n"
           "button puts its value back every second, whatever the game did in between:\n"
           "health 9999, score 999999999, energy 11, a boss 0. Start it as the user who\n"
           "runs the emulator. A readout of -1: no demul.exe of yours was found, or the\n"
           "system refused access, which one line on standard error says, with the fix;\n"
           "tarvolin --check says which, and what would help.\n"
           "\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the version and exit\n"
           "  --check      print what stands between the trainer and the twelve values,\n"
           "               and the fix, without a window; nothing is written anywhere\n"
           "Qt's own options, such as -platform, -display and -style, are taken too.\n"
           "\n"
           "Exit status:\n"
           "  0  the window was closed, help or version shown, or --check read the values\n"
           "  1  no display could be opened, or --check found something in the way\n"
           "  2  an argument that neither tarvolin nor Qt takes, or one beside --check\n"
           "\n"
           "At every start it writes the skin its window is drawn with to\n"
           "$XDG_DATA_HOME/tarvolin/1.skn (by default ~/.local/share/tarvolin/1.skn).\n"
           "Where the kernel lets a process read only its own children (Yama ptrace_scope\n"
           "1), its helper tarvolin-helper, which alone holds " TARVOLIN_HELPER_CAPABILITY_WORDS ", reads and\n"
           "writes those twelve values for it; the window itself never holds a capability.\n"
           "The helper gets it only when root installs it into a prefix that nobody but\n"
           "root can change. An emulator that made itself non-dumpable is reached by\n"
           "nothing.\n";
}

// To be called after QApplication has shortened argc and argv; earlier, a valid -platform would be
// reported as unknown. Only the first word left is named.
std::optional<std::string> leftOverArgumentMessage(int argc, const char* const* argv)
{
    if (argc < 2) {
        // argv[0] is the program's name, so a count of 1 leaves nothing to report.
        return std::nullopt;
    }
    const std::string argument = argv[1];
    // `-x` is called an unknown option, `x` an unexpected argument; a lone dash counts as an
    // option.
    const std::string what = argument.starts_with('-') ? "unknown option '" : "unexpected argument '";
    return "tarvolin: " + what + argument + "' (tarvolin --help lists the options)\n";
}

} // namespace tarvolin
