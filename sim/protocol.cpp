#include "sim/protocol.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

namespace tarvolin::sim {

namespace {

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
    pages.reset();
    std::string_view rest = list;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        std::size_t page = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), page);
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

} // namespace

std::variant<Options, CommandLineError> parseCommandLine(std::span<const std::string> args)
{
    Options options;
    bool modeSeen = false;
    bool nameSeen = false;
    bool quietSeen = false;
    bool patternSeen = false;
    bool pagesSeen = false;
    bool notDumpableSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--quiet") {
            if (quietSeen) {
                return CommandLineError{"--quiet given twice"};
            }
            quietSeen = true;
            options.quiet = true;
        } else if (arg == "--pattern" || arg == "--not-dumpable") {
            bool& seen = arg == "--pattern" ? patternSeen : notDumpableSeen;
            if (seen) {
                return CommandLineError{arg + " given twice"};
            }
            seen = true;
            (arg == "--pattern" ? options.pattern : options.notDumpable) = true;
        } else if (arg == "--pages") {
            if (pagesSeen) {
                return CommandLineError{"--pages given twice"};
            }
            pagesSeen = true;
            if (i + 1 == args.size()) {
                return CommandLineError{"--pages needs a value"};
            }
            if (auto why = parsePages(args[++i], options.pages); !why.empty()) {
                return CommandLineError{std::move(why)};
            }
        } else if (arg == "--mode" || arg == "--name") {
            bool& seen = arg == "--mode" ? modeSeen : nameSeen;
            if (seen) {
                return CommandLineError{arg + " given twice"};
            }
            seen = true;
            if (i + 1 == args.size()) {
                return CommandLineError{arg + " needs a value"};
            }
            const std::string& value = args[++i];
            if (arg == "--name") {
                if (value.empty()) {
                    return CommandLineError{"--name needs a non-empty value"};
                }
                options.name = value;
            } else if (value == "game") {
                options.mode = Mode::game;
            } else if (value == "still") {
                options.mode = Mode::still;
            } else {
                return CommandLineError{"unknown mode " + quoted(value) + " (game or still)"};
            }
        } else if (arg.starts_with("-")) {
            return CommandLineError{"unknown option " + quoted(arg)};
        } else {
            return CommandLineError{"unexpected argument " + quoted(arg)};
        }
    }
    return options;
}

std::string usageText(std::string_view program)
{
    std::string text = "usage: ";
    text += program;
    text += " [--mode game|still] [--name NAME] [--quiet]\n"
            "       [--pattern] [--pages LIST] [--not-dumpable]\n"
            "  --mode game     the game plays by itself, a step every 250 ms (the default)\n"
            "  --mode still    values change only when a command asks\n"
            "  --name NAME     the process name other programs see (default demul.exe)\n"
            "  --quiet         no status line once a second\n"
            "  --pattern       fill the game's pages with a known pattern instead of zeros\n"
            "  --pages LIST    keep only these of the five pages from 2C335000, e.g. 0,2,4;\n"
            "                  the others are withdrawn and nobody can read or write them\n"
            "  --not-dumpable  refuse other processes of the same user access to the memory\n"
            "Commands on standard input, one a line, each answered by a line starting \"= \":\n"
            "  get ADDR        the value at ADDR, eight hexadecimal digits\n"
            "  set ADDR VALUE  store a signed 32-bit decimal value at ADDR\n"
            "  step [N]        advance the game N steps (default 1)\n"
            "  check           how many bytes outside the twelve values differ from the fill\n"
            "  quit            end the program\n";
    return text;
}

namespace {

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
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    const std::vector<std::string_view> words = splitWords(line);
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
    return {prefix + "error " + std::get<BadCommand>(command).why};
}

std::string statusLine(const Game& game)
{
    const GameMemory& memory = game.memory();
    const auto shown = [&](std::uint32_t address) {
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
        if (fought == boss) {
            line += '*';
        }
    }
    return line;
}

} // namespace tarvolin::sim
