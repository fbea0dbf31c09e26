// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/protocol.h"

#include <bitset>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>

namespace tarvolin::sim {

namespace {

// Turns text into the simulator's options and commands, and results back into text.
// parseCommandLine checks the arguments against a table of option rules and yields complete
// options or the first error. A command passes through two stages: parseCommand checks form and
// address range without seeing the game, then execute checks the page against the running game and
// acts. A line that cannot be parsed becomes a BadCommand, which execute answers with an error, so
// both outcomes take the same path. Helpers that explain a failure return the reason as a string,
// empty on success.
std::string quoted(std::string_view text)
{
    std::string out = "'";
    out += text;
    out += "'";
    return out;
}

// "0,2,4": distinct page numbers, each below pageCount.
std::string parsePages(std::string_view list, PageSet& pages)
{
    const std::string wanted = "--pages wants distinct page numbers 0 to " + std::to_string(pageCount - 1) +
                               " separated by commas, not " + quoted(list);
    // The list replaces what the set held. A failure further on leaves the set partly filled, so
    // it is to be used only when the result is empty.
    pages.reset();
    std::string_view rest = list;
    for (;;) {
        const std::size_t comma = rest.find(',');
        // Without a comma, `comma` is npos and substr takes all that is left.
        const std::string_view word = rest.substr(0, comma);
        std::size_t page = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), page);
        // The empty word covers an empty list, "0,,2" and the trailing comma of "0,"; the end test
        // refuses "2x". The range test must stand before pages.test, which throws for a position
        // outside the set.
        if (word.empty() || error != std::errc{} || end != word.data() + word.size() || page >= pageCount ||
            pages.test(page)) {
            return wanted;
        }
        pages.set(page);
        if (comma == std::string_view::npos) {
            return {};
        }
        rest.remove_prefix(comma + 1);
    }
}

// Takes an option's value into `options`, or says why not.
using TakeValue = std::string (*)(const std::string& value, Options& options);

std::string takeMode(const std::string& value, Options& options)
{
    if (value == "game") {
        options.mode = Mode::game;
    } else if (value == "still") {
        options.mode = Mode::still;
    } else {
        return "unknown mode " + quoted(value) + " (game or still)";
    }
    return {};
}

std::string takeName(const std::string& value, Options& options)
{
    if (value.empty()) {
        return "--name needs a non-empty value";
    }
    options.name = value;
    return {};
}

std::string takePages(const std::string& value, Options& options)
{
    return parsePages(value, options.pages);
}

// An option is a switch, which sets its flag, or takes the next argument as
// its value. Only --help may be given more than once.
struct OptionRule {
    std::string_view name;
    // The member a switch sets to true; null for an option that takes a value.
    bool Options::*flag;
    // Null for a switch, which is how the reader tells the two kinds apart.
    TakeValue takeValue;
    bool repeatable;
};

// Each row fills exactly one of flag and takeValue. A row's position is also its bit in the
// reader's set of options already seen.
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

// The pointer leads into optionRules itself, not to a copy; the reader derives the row number from
// it.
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

    // An option with a value moves next_ a second time, inside take, so "--mode still --quiet"
    // needs two rounds. The first error ends the reading and the options gathered so far are
    // dropped.
    std::variant<Options, CommandLineError> read()
    {
        while (next_ < args_.size()) {
            const std::string& arg = args_[next_++];
            const OptionRule* rule = findOption(arg);
            if (rule == nullptr) {
                return CommandLineError{notAnOption(arg)};
            }
            if (auto why = take(*rule); !why.empty()) {
                return CommandLineError{std::move(why)};
            }
        }
        return options_;
    }

private:
    static std::string notAnOption(const std::string& arg)
    {
        return (arg.starts_with("-") ? "unknown option " : "unexpected argument ") + quoted(arg);
    }

    std::string take(const OptionRule& rule)
    {
        const std::string name(rule.name);
        // Pointer distance from the start of the table, meaningful only for a reference to one of
        // its rows.
        const std::size_t index = static_cast<std::size_t>(&rule - optionRules);
        // Tested before the value is looked for, so a second --mode is reported as given twice
        // even when nothing follows it.
        if (!rule.repeatable && seen_.test(index)) {
            return name + " given twice";
        }
        seen_.set(index);
        if (rule.takeValue == nullptr) {
            options_.*rule.flag = true;
            return {};
        }
        // Whatever comes next is the value, even if it looks like an option: "--name --quiet" sets
        // the name to "--quiet" and leaves the status line on.
        if (next_ == args_.size()) {
            return name + " needs a value";
        }
        return rule.takeValue(args_[next_++], options_);
    }

    std::span<const std::string> args_;
    std::size_t next_ = 0;
    Options options_;
    std::bitset<optionCount> seen_;
};

} // namespace

std::variant<Options, CommandLineError> parseCommandLine(std::span<const std::string> args)
{
    return CommandLineReader{args}.read();
}

// Written out by hand, not derived from optionRules or parseCommand: a new option or command, or a
// changed default or address, has to be entered here as well.
std::string usageText(std::string_view program)
{
    std::string text = "usage: ";
    text += program;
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

namespace {

// The words are views into `line` and stay valid only as long as its characters do. A run of
// blanks counts as one separator, so no word is ever empty.
std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        // Blanks at the end of the line leave nothing between begin and i.
        if (i > begin) {
            words.push_back(line.substr(begin, i - begin));
        }
    }
    return words;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Fills `address` or says why not.
std::string parseAddress(std::string_view word, std::uint32_t& address)
{
    bool digits = word.size() == 8;
    for (const char c : word) {
        digits = digits && isHexDigit(c);
    }
    // This has to precede addressFromText, which counts any other character as the digit 0:
    // "2C33500G" would pass as 2C335000. More than eight digits would push the leading ones out of
    // the 32 bits.
    if (!digits) {
        return "bad address " + quoted(word) + ": eight hexadecimal digits wanted";
    }
    address = addressFromText(word);
    if (!GameMemory::holds(address)) {
        char range[32];
        std::snprintf(range, sizeof range, "%08X-%08X", reservedBegin, reservedEnd - 1);
        return "address " + std::string(word) + " is outside the game's memory " + range;
    }
    return {};
}

// The whole word must be one number that fits Int. For a signed 32-bit Int "-5" passes, while
// "+5", "5x" and "2147483648" fail. After "5x" `value` already holds 5, so it counts only when the
// result is true.
template <typename Int> bool parseDecimal(std::string_view word, Int& value)
{
    if (word.empty()) {
        return false;
    }
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc{} && ptr == end;
}

std::string wrongArguments(std::string_view usage)
{
    return "usage: " + std::string(usage);
}

} // namespace

Command parseCommand(std::string_view line)
{
    // Lines are split at '\n' alone, so input with "\r\n" endings still carries the '\r', which
    // would otherwise stick to the last word.
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    const std::vector<std::string_view> words = splitWords(line);
    // A blank line is not skipped: it becomes a bad command, so execute has a reply for it too.
    if (words.empty()) {
        return BadCommand{"empty command"};
    }
    const std::string_view name = words[0];
    if (name == "get") {
        if (words.size() != 2) {
            return BadCommand{wrongArguments("get ADDR")};
        }
        GetCommand command{};
        if (auto why = parseAddress(words[1], command.address); !why.empty()) {
            return BadCommand{std::move(why)};
        }
        return command;
    }
    if (name == "set") {
        if (words.size() != 3) {
            return BadCommand{wrongArguments("set ADDR VALUE")};
        }
        SetCommand command{};
        if (auto why = parseAddress(words[1], command.address); !why.empty()) {
            return BadCommand{std::move(why)};
        }
        if (!parseDecimal(words[2], command.value)) {
            return BadCommand{"bad value " + quoted(words[2]) + ": a signed 32-bit decimal number wanted"};
        }
        return command;
    }
    if (name == "step") {
        if (words.size() > 2) {
            return BadCommand{wrongArguments("step [N]")};
        }
        StepCommand command{1};
        if (words.size() == 2) {
            const bool digitsOnly = words[1].find_first_not_of("0123456789") == std::string_view::npos;
            // A number too large for the count's type already fails in parseDecimal, so the
            // comparisons see only values that fit. Leading zeros are accepted: "007" is 7.
            if (!digitsOnly || !parseDecimal(words[1], command.count) || command.count < 1 ||
                command.count > maxStepsPerCommand) {
                return BadCommand{"bad step count " + quoted(words[1]) + ": 1 to " +
                                  std::to_string(maxStepsPerCommand) + " wanted"};
            }
        }
        return command;
    }
    if (name == "check") {
        if (words.size() != 1) {
            return BadCommand{wrongArguments("check")};
        }
        return CheckCommand{};
    }
    if (name == "quit") {
        if (words.size() != 1) {
            return BadCommand{wrongArguments("quit")};
        }
        return QuitCommand{};
    }
    return BadCommand{"unknown command " + quoted(name)};
}

Reply execute(Game& game, const Command& command)
{
    const std::string prefix(answerPrefix);
    // GameMemory would read such an address as 0 and silently ignore a write. Asking first keeps
    // "get" from reporting a false 0 and "set" from answering ok for a value that was not stored.
    const auto withdrawn = [&](std::uint32_t address) -> std::optional<Reply> {
        if (game.memory().kept(address)) {
            return std::nullopt;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%08X", address);
        return Reply{prefix + "error address " + text + " lies in a withdrawn page"};
    };
    if (const auto* get = std::get_if<GetCommand>(&command)) {
        if (auto refused = withdrawn(get->address)) {
            return *refused;
        }
        return {prefix + std::to_string(game.memory().read(get->address))};
    }
    if (const auto* set = std::get_if<SetCommand>(&command)) {
        if (auto refused = withdrawn(set->address)) {
            return *refused;
        }
        game.memory().write(set->address, set->value);
        return {prefix + "ok"};
    }
    if (const auto* step = std::get_if<StepCommand>(&command)) {
        // All the steps run before the reply is made, so an ok means that memory already holds the
        // result.
        for (int i = 0; i < step->count; ++i) {
            game.step();
        }
        return {prefix + "ok"};
    }
    if (std::holds_alternative<CheckCommand>(command)) {
        return {prefix + std::to_string(game.memory().strayBytes())};
    }
    if (std::holds_alternative<QuitCommand>(command)) {
        return {prefix + "ok", true};
    }
    // Whatever gets this far must be a BadCommand: std::get throws for a command type that has no
    // branch above.
    return {prefix + "error " + std::get<BadCommand>(command).why};
}

// Right after a start with all pages kept, the line begins "[sim] 血量 1000  分数 5200  能量 3  BOSS
// 4000* 5200"; the star follows the boss being fought.
std::string statusLine(const Game& game)
{
    const GameMemory& memory = game.memory();
    const auto shown = [&](std::uint32_t address) {
        // A page that is not kept reads as 0, so "--" tells a missing value from a real 0.
        return memory.kept(address) ? std::to_string(memory.read(address)) : std::string("--");
    };
    std::string line = "[sim] 血量 " + shown(healthAddress);
    line += "  分数 " + shown(scoreAddress);
    line += "  能量 " + shown(energyAddress);
    line += "  BOSS";
    const auto fought = game.currentBoss();
    for (std::size_t boss = 0; boss < bossCount; ++boss) {
        line += ' ';
        line += shown(bossAddress(boss));
        // An empty optional equals no index, so no star appears while every boss is down.
        if (fought == boss) {
            line += '*';
        }
    }
    return line;
}

} // namespace tarvolin::sim
