// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/options.h"

#include "sim/quoted.h"

#include <bitset>
#include <charconv>
#include <iterator>

namespace tarvolin::sim {
namespace {

// "0,2,4": distinct page numbers, each below pageCount.
Result<PageSet> parsePages(std::string_view list)
{
    // Made up front because every failure below gives the same answer, which quotes the whole list
    // and not just the word at fault.
    const Refusal wanted = refuse("--pages wants distinct page numbers 0 to " + std::to_string(pageCount - 1) +
                                  " separated by commas, not " + quoted(list));
    PageSet pages;
    std::string_view rest = list;
    for (;;) {
        const std::size_t comma = rest.find(',');
        // Without a comma `find` gives `npos`, and `substr` then takes all that is left as the
        // last word.
        const std::string_view word = rest.substr(0, comma);
        std::size_t page = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), page);
        // An empty word covers an empty list, "0,,2" and a trailing comma. The type is unsigned,
        // so "-1" does not parse. The range is checked before `pages.test`, which throws for a
        // page past the end; `test` itself catches a page named twice.
        if (word.empty() || error != std::errc{} || end != word.data() + word.size() || page >= pageCount ||
            pages.test(page)) {
            return wanted;
        }
        pages.set(page);
        // The last word has been stored by now: "0,2,4" ends here with bits 0, 2 and 4 set.
        if (comma == std::string_view::npos) {
            return pages;
        }
        rest.remove_prefix(comma + 1);
    }
}

// Takes an option's value into `options`, or refuses it.
using TakeValue = Outcome (*)(const std::string& value, Options& options);

Outcome takeMode(const std::string& value, Options& options)
{
    if (value == "game") {
        options.mode = Mode::game;
    } else if (value == "still") {
        options.mode = Mode::still;
    } else {
        return refuse("unknown mode " + quoted(value) + " (game or still)");
    }
    return {};
}

// Only emptiness is refused here. A limit on length is the platform's affair: on Linux
// `setProcessName` refuses more than 15 bytes.
Outcome takeName(const std::string& value, Options& options)
{
    if (value.empty()) {
        return refuse("--name needs a non-empty value");
    }
    options.name = value;
    return {};
}

Outcome takePages(const std::string& value, Options& options)
{
    Result<PageSet> pages = parsePages(value);
    if (!pages) {
        return pages.refusal();
    }
    // The set replaces the earlier one as a whole, and only after the entire list has been read
    // without a refusal.
    options.pages = *pages;
    return {};
}

// An option is a switch, which sets its flag, or takes the next argument as
// its value. Only --help may be given more than once.
struct OptionRule {
    std::string_view name;
    // Each row fills in exactly one of `flag` and `takeValue` and leaves the other null; `take`
    // decides by `takeValue`.
    bool Options::*flag;
    TakeValue takeValue;
    bool repeatable;
};

// Repeats are tracked by row, not by flag. A second spelling of an option that may not be repeated
// would need more than another row, since each spelling could then be given once.
constexpr OptionRule optionRules[] = {
    {"--help", &Options::help, nullptr, true},
    {"-h", &Options::help, nullptr, true},
    {"--quiet", &Options::quiet, nullptr, false},
    {"--pattern", &Options::pattern, nullptr, false},
    {"--not-dumpable", &Options::notDumpable, nullptr, false},
    {"--drop-privilege", &Options::dropPrivilege, nullptr, false},
    {"--mode", nullptr, takeMode, false},
    {"--name", nullptr, takeName, false},
    {"--pages", nullptr, takePages, false},
};
constexpr std::size_t optionCount = std::size(optionRules);

// The whole argument must match, so "--mode=game" is not found. The result points into
// `optionRules`, which `take` needs to work out the row's index.
const OptionRule* findOption(std::string_view arg)
{
    for (const OptionRule& rule : optionRules) {
        if (rule.name == arg) {
            return &rule;
        }
    }
    return nullptr;
}

// Reads one command line option after another, each at most once.
class CommandLineReader {
public:
    // Only a view is kept, so the strings must outlive the reader.
    explicit CommandLineReader(std::span<const std::string> args) : args_(args) {}

    // The first refusal ends the reading, and options taken so far are dropped with the reader.
    // Position and seen options are never reset, so one reader serves one command line.
    Result<Options> read()
    {
        while (next_ < args_.size()) {
            // `next_` moves past the name before `take` runs, which therefore finds the option's
            // value, if it has one, at `next_`.
            const std::string& arg = args_[next_++];
            const OptionRule* rule = findOption(arg);
            if (rule == nullptr) {
                return notAnOption(arg);
            }
            if (Outcome taken = take(*rule); !taken) {
                return taken.refusal();
            }
        }
        return options_;
    }

private:
    static Refusal notAnOption(const std::string& arg)
    {
        return refuse((arg.starts_with("-") ? "unknown option " : "unexpected argument ") + quoted(arg));
    }

    Outcome take(const OptionRule& rule)
    {
        const std::string name(rule.name);
        // This works only because `rule` refers to an element of `optionRules` itself; a copy
        // would give a meaningless index. For "--mode" it is 6.
        const std::size_t index = static_cast<std::size_t>(&rule - optionRules);
        if (!rule.repeatable && seen_.test(index)) {
            return refuse(name + " given twice");
        }
        seen_.set(index);
        if (rule.takeValue == nullptr) {
            // `.*` binds more loosely than the plain dot, so this sets the member of `options_`
            // that `rule.flag` names.
            options_.*rule.flag = true;
            return {};
        }
        // The name was the last argument, so `args_[next_]` would be out of range.
        if (next_ == args_.size()) {
            return refuse(name + " needs a value");
        }
        // The next argument is the value even if it begins with a dash: "--mode --quiet" is
        // refused as an unknown mode. Moving `next_` on keeps `read` from taking the value for an
        // option.
        return rule.takeValue(args_[next_++], options_);
    }

    std::span<const std::string> args_;
    std::size_t next_ = 0;
    Options options_;
    std::bitset<optionCount> seen_;
};

} // namespace

// `args` must not include the program's name, which would be refused as an unexpected argument.
Result<Options> parseCommandLine(std::span<const std::string> args)
{
    return CommandLineReader{args}.read();
}

std::string usageText(std::string_view program)
{
    std::string text = "usage: ";
    text += program;
    // The numbers in this text are written out by hand. The page count, first address, value count
    // and default step must be changed here too when the constants or `parseStep` change.
    text += " [--mode game|still] [--name NAME] [--quiet]\n"
            "       [--pattern] [--pages LIST] [--not-dumpable] [--drop-privilege]\n"
            "  --mode game     the game plays by itself, a step every 250 ms (the default)\n"
            "  --mode still    values change only when a command asks\n"
            "  --name NAME     the process name other programs see (default demul.exe)\n"
            "  --quiet         no status line once a second\n"
            "  --pattern       fill the game's pages with a known pattern instead of zeros\n"
            "  --pages LIST    keep only these of the five pages from 2C335000, e.g. 0,2,4;\n"
            "                  the others are withdrawn and nobody can read or write them\n"
            "  --not-dumpable  refuse other processes of the same user access to the memory\n"
            "  --drop-privilege\n"
            "                  started set-id, become the real user and group before anything\n"
            "Commands on standard input, one a line, each answered by a line starting \"= \":\n"
            "  get ADDR        the value at ADDR, eight hexadecimal digits\n"
            "  set ADDR VALUE  store a signed 32-bit decimal value at ADDR\n"
            "  step [N]        advance the game N steps (default 1)\n"
            "  check           how many bytes outside the twelve values differ from the fill\n"
            "  quit            end the program\n";
    return text;
}

} // namespace tarvolin::sim
