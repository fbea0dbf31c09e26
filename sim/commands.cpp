// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/commands.h"

#include "sim/quoted.h"

#include <charconv>
#include <optional>
#include <span>
#include <vector>

namespace tarvolin::sim {
namespace {

// The views point into `line`, so they are good only while its text lives. Runs of blanks give no
// empty words: "set  2C335FAC 5" is three words.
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
        // Blanks at the end of the line leave nothing to push. An empty word here would count
        // against the rule, and "quit " would be answered with the usage.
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

Result<std::uint32_t> parseAddress(std::string_view word)
{
    // `addressFromText` reads a character that is no digit as 0 and does not check the length, so
    // both are checked first. Eight digits are exactly what 32 bits hold.
    bool digits = word.size() == 8;
    for (const char c : word) {
        digits = digits && isHexDigit(c);
    }
    if (!digits) {
        return refuse("bad address " + quoted(word) + ": eight hexadecimal digits wanted");
    }
    const std::uint32_t address = addressFromText(word);
    // All four bytes must fit: 2C339FFC is the last address accepted, 2C339FFD is refused.
    if (!GameMemory::holds(address)) {
        return refuse("address " + std::string(word) + " is outside the game's memory " + reservedRangeText());
    }
    return address;
}

// `from_chars` takes a minus sign for signed types but no plus sign or leading blank, and reports
// a number too large for `Int` in `ec`. The test of `ptr` refuses "12x", which would otherwise
// pass as 12.
template <typename Int> bool parseDecimal(std::string_view word, Int& value)
{
    if (word.empty()) {
        return false;
    }
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc{} && ptr == end;
}

// Each command's words after its name, whose count its rule has checked.
using Words = std::span<const std::string_view>;

Result<Command> parseGet(Words words)
{
    const Result<std::uint32_t> address = parseAddress(words[0]);
    if (!address) {
        return address.refusal();
    }
    return Command{GetCommand{*address}};
}

Result<Command> parseSet(Words words)
{
    const Result<std::uint32_t> address = parseAddress(words[0]);
    if (!address) {
        return address.refusal();
    }
    SetCommand command{*address, 0};
    if (!parseDecimal(words[1], command.value)) {
        return refuse("bad value " + quoted(words[1]) + ": a signed 32-bit decimal number wanted");
    }
    return Command{command};
}

Result<Command> parseStep(Words words)
{
    // A bare "step" keeps this count of 1.
    StepCommand command{1};
    if (words.empty()) {
        return Command{command};
    }
    const bool digitsOnly = words[0].find_first_not_of("0123456789") == std::string_view::npos;
    // Leading zeros pass, so "007" is 7 steps. The order matters, as `command.count` is compared
    // only once it has been parsed.
    if (!digitsOnly || !parseDecimal(words[0], command.count) || command.count < 1 ||
        command.count > maxStepsPerCommand) {
        return refuse("bad step count " + quoted(words[0]) + ": 1 to " + std::to_string(maxStepsPerCommand) +
                      " wanted");
    }
    return Command{command};
}

template <typename Plain> Result<Command> parseWordless(Words)
{
    return Command{Plain{}};
}

// A command's name, how many words may follow it, and how they are read.
struct CommandRule {
    std::string_view name;
    std::string_view usage;
    // Both bounds are inclusive. The parse functions index `words` without a check of their own,
    // so `leastWords` must cover every word they read unconditionally; only `parseStep` looks for
    // an empty list.
    std::size_t leastWords;
    std::size_t mostWords;
    Result<Command> (*parse)(Words words);
};

constexpr CommandRule commandRules[] = {
    {"get", "get ADDR", 1, 1, parseGet},
    {"set", "set ADDR VALUE", 2, 2, parseSet},
    {"step", "step [N]", 0, 1, parseStep},
    {"check", "check", 0, 0, parseWordless<CheckCommand>},
    {"quit", "quit", 0, 0, parseWordless<QuitCommand>},
};

} // namespace

Result<Command> parseCommand(std::string_view line)
{
    // This comes before the split, which knows only spaces and tabs: "quit\r" would otherwise be
    // an unknown command.
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    const std::vector<std::string_view> words = splitWords(line);
    if (words.empty()) {
        return refuse("empty command");
    }
    for (const CommandRule& rule : commandRules) {
        if (rule.name != words[0]) {
            continue;
        }
        // `rest` views the local `words`, which is fine because a command holds numbers only and
        // keeps no view of the text.
        const Words rest = Words(words).subspan(1);
        if (rest.size() < rule.leastWords || rest.size() > rule.mostWords) {
            return refuse("usage: " + std::string(rule.usage));
        }
        return rule.parse(rest);
    }
    return refuse("unknown command " + quoted(words[0]));
}

Reply execute(Game& game, const Command& command)
{
    const std::string prefix(answerPrefix);
    // Parsing knows only the reserved range; which pages are kept is the game's to say, so it is
    // asked here. Without this, `read` would give 0 and `write` would do nothing, and the answers
    // would look like success.
    const auto withdrawn = [&](std::uint32_t address) -> std::optional<Reply> {
        if (game.memory().kept(address)) {
            return std::nullopt;
        }
        return Reply{prefix + "error address " + addressText(address) + " lies in a withdrawn page"};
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
        for (int i = 0; i < step->count; ++i) {
            game.step();
        }
        return {prefix + "ok"};
    }
    if (std::holds_alternative<CheckCommand>(command)) {
        return {prefix + std::to_string(game.memory().strayBytes())};
    }
    // The last alternative is reached by elimination. A new kind of command needs its own branch
    // above, or it would be answered "ok" and end the program.
    return {prefix + "ok", true}; // quit
}

Reply execute(Game& game, const Result<Command>& command)
{
    // A refused line never reaches the game, and `quit` stays false, so reading goes on.
    if (!command) {
        return {std::string(answerPrefix) + "error " + command.reason()};
    }
    return execute(game, *command);
}

} // namespace tarvolin::sim
