// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/skin_file.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tarvolin {
namespace {

// Turns the bytes of a skin file into a description whose fields are set only where the file gave
// a good value. Loading reads the file whole under a size cap, then parsing checks the first line
// for the format's name and version and takes the rest line by line as key=value. Small parsers
// for words, numbers, colours and fills return nothing on bad input, so a bad line loses only
// itself, while a bad first line or an oversized file rejects the whole skin. Parsing works on
// views into the byte buffer and copies only finished values out of it.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view magic = "TARVOLIN-SKIN";
constexpr unsigned readableVersion = 1;

// '\r' counts as blank so that CRLF files read like LF files.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns a view into the same characters; a string of blanks gives an empty one.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Cuts the next line off `rest`, without its '\n'.
std::string_view nextLine(std::string_view& rest)
{
    // When no '\n' is left, substr(0, npos) takes all that remains and `rest` becomes empty. A
    // nonempty `rest` thus shrinks with every call, which is what ends the loop in parseSkin.
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

// A value is at most a few words; more than this many is wrong anyway.
constexpr std::size_t maxWords = 4;

// The words are views into the line that was split, and only the first `count` of them are set.
struct Words {
    std::array<std::string_view, maxWords> word{};
    std::size_t count = 0;
};

// The blank-separated words of `s`, or nothing when there are too many.
std::optional<Words> splitWords(std::string_view s)
{
    Words words;
    for (s = trim(s); !s.empty(); s = trim(s)) {
        // Reached only with another word still waiting, so exactly four words are accepted and a
        // fifth refuses the value.
        if (words.count == maxWords) {
            return std::nullopt;
        }
        std::size_t end = 0;
        // `s` is trimmed and not empty here, so the word has at least one character and the outer
        // loop always moves on.
        while (end < s.size() && !isBlank(s[end])) {
            ++end;
        }
        words.word[words.count++] = s.substr(0, end);
        s.remove_prefix(end);
    }
    return words;
}

// Plain decimal digits, value at most `limit`. The length check keeps the
// arithmetic far from overflow.
std::optional<unsigned> parseUnsigned(std::string_view s, unsigned limit)
{
    // Nine digits give at most 999,999,999, which fits in 32 bits. Leading zeros are allowed but
    // count towards the nine, and a sign is refused.
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), isDigit)) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : s) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= limit ? std::optional(value) : std::nullopt;
}

// An optionally signed decimal integer within [low, high].
std::optional<int> parseInt(std::string_view s, int low, int high)
{
    // One sign is taken off here and parseUnsigned refuses another, so "+-3" fails, as does a sign
    // with no digits after it.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Magnitudes over 1000 are refused before the range is looked at, so bounds beyond that would
    // have no effect.
    const std::optional<unsigned> magnitude = parseUnsigned(s, 1000);
    if (!magnitude) {
        return std::nullopt;
    }
    const int value = negative ? -static_cast<int>(*magnitude) : static_cast<int>(*magnitude);
    return value >= low && value <= high ? std::optional(value) : std::nullopt;
}

std::optional<unsigned> hexDigit(char c)
{
    if (isDigit(c)) {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return std::nullopt;
}

// "#RRGGBB" or "R,G,B" with each part 0 to 255.
std::optional<Rgb> parseColour(std::string_view s)
{
    std::array<unsigned, 3> part{};
    // Other lengths fall through to the decimal form and fail there: "#FFF" has no comma.
    if (s.size() == 7 && s.front() == '#') {
        for (std::size_t i = 0; i < 3; ++i) {
            // Part i has its two digits at 1 + 2i and 2 + 2i. In "#1A2B3C" the first part is 1 *
            // 16 + 10 = 26.
            const auto high = hexDigit(s[1 + 2 * i]);
            const auto low = hexDigit(s[2 + 2 * i]);
            if (!high || !low) {
                return std::nullopt;
            }
            part[i] = *high * 16 + *low;
        }
    } else {
        for (std::size_t i = 0; i < 3; ++i) {
            // The last part has no comma after it and ends with the string. There comma + 1 is one
            // past the size, so the min below keeps remove_prefix within the view.
            const std::size_t comma = i < 2 ? s.find(',') : s.size();
            if (comma == std::string_view::npos) {
                return std::nullopt;
            }
            const auto value = parseUnsigned(s.substr(0, comma), 255);
            if (!value) {
                return std::nullopt;
            }
            part[i] = *value;
            // The last part takes the rest, so "1,2,3," fails on "3,".
            s.remove_prefix(std::min(comma + 1, s.size()));
        }
    }
    return Rgb{static_cast<std::uint8_t>(part[0]), static_cast<std::uint8_t>(part[1]),
               static_cast<std::uint8_t>(part[2])};
}

// The colour must be a single word, so "1, 2, 3" with blanks is refused while "1,2,3" is read.
std::optional<Rgb> parseSingleColour(std::string_view value)
{
    const auto words = splitWords(value);
    return words && words->count == 1 ? parseColour(words->word[0]) : std::nullopt;
}

// "COLOUR", "vertical COLOUR COLOUR" or "horizontal COLOUR COLOUR".
std::optional<SkinFill> parseFill(std::string_view value)
{
    const auto words = splitWords(value);
    if (!words) {
        return std::nullopt;
    }
    if (words->count == 1) {
        const auto colour = parseColour(words->word[0]);
        // A solid fill stores its colour twice, so `second` holds a real colour for any kind.
        return colour ? std::optional(SkinFill{FillKind::solid, *colour, *colour}) : std::nullopt;
    }
    // Besides the single colour only a direction with two colours is valid; no words, two or four
    // are refused.
    if (words->count != 3) {
        return std::nullopt;
    }
    FillKind kind = FillKind::solid;
    if (words->word[0] == "vertical") {
        kind = FillKind::vertical;
    } else if (words->word[0] == "horizontal") {
        kind = FillKind::horizontal;
    } else {
        return std::nullopt;
    }
    const auto first = parseColour(words->word[1]);
    const auto second = parseColour(words->word[2]);
    return first && second ? std::optional(SkinFill{kind, *first, *second}) : std::nullopt;
}

std::optional<int> parseSingleInt(std::string_view value, int low, int high)
{
    const auto words = splitWords(value);
    return words && words->count == 1 ? parseInt(words->word[0], low, high) : std::nullopt;
}

// A good value replaces what an earlier line set; a bad one changes nothing.
template <typename T> void keep(std::optional<T>& field, const std::optional<T>& value)
{
    // For a repeated key the last good value wins, even if a bad one follows it.
    if (value) {
        field = value;
    }
}

// Unknown keys are skipped so that newer files with more keys still read here.
void applyLine(SkinDescription& skin, std::string_view key, std::string_view value)
{
    // Keys must match exactly, including case. Each value is judged by itself, with no check
    // against other keys.
    if (key == "window.background") {
        keep(skin.windowBackground, parseFill(value));
    } else if (key == "label.text") {
        keep(skin.labelText, parseSingleColour(value));
    } else if (key == "button.face") {
        keep(skin.buttonFace, parseFill(value));
    } else if (key == "button.hover") {
        keep(skin.buttonHover, parseFill(value));
    } else if (key == "button.pressed") {
        keep(skin.buttonPressed, parseFill(value));
    } else if (key == "button.border") {
        keep(skin.buttonBorder, parseSingleColour(value));
    } else if (key == "button.text") {
        keep(skin.buttonText, parseSingleColour(value));
    } else if (key == "button.radius") {
        // A number out of range is dropped, not pulled to the nearest bound.
        keep(skin.buttonRadius, parseSingleInt(value, 0, maxButtonRadius));
    } else if (key == "edit.background") {
        keep(skin.editBackground, parseSingleColour(value));
    } else if (key == "edit.text") {
        keep(skin.editText, parseSingleColour(value));
    } else if (key == "edit.border") {
        keep(skin.editBorder, parseSingleColour(value));
    } else if (key == "font.size") {
        keep(skin.fontSizeDelta, parseSingleInt(value, minFontSizeDelta, maxFontSizeDelta));
    }
}

// "TARVOLIN-SKIN <version>" with the one version this reader knows.
bool isMagicLine(std::string_view line)
{
    line = trim(line);
    if (!line.starts_with(magic)) {
        return false;
    }
    line.remove_prefix(magic.size());
    // A blank must part the name from the version, so "TARVOLIN-SKIN1" is refused.
    if (line.empty() || !isBlank(line.front())) {
        return false;
    }
    // The limit lets other version numbers parse and then differ from the readable one. An empty
    // optional never equals a number, so a malformed version fails as well.
    return parseUnsigned(trim(line), 999'999'999) == readableVersion;
}

} // namespace

std::optional<SkinDescription> parseSkin(std::span<const std::byte> bytes)
{
    if (bytes.size() > maxSkinFileSize) {
        return std::nullopt;
    }
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Some editors put this mark at the start of UTF-8 text; left in place it would hide the
    // format's name.
    if (rest.starts_with(byteOrderMark)) {
        rest.remove_prefix(byteOrderMark.size());
    }
    // Must be the very first line: a blank line or comment before it makes the file no skin.
    if (!isMagicLine(nextLine(rest))) {
        return std::nullopt;
    }
    SkinDescription skin;
    while (!rest.empty()) {
        const std::string_view line = trim(nextLine(rest));
        // Only a line that begins with one of these marks is a comment, so the '#' in "edit.text =
        // #FF0000" is safe from it. Text after a value is not cut off: "#FF0000 ; red" makes three
        // words and is refused.
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // The key is trimmed here, while the value's outer blanks are left to splitWords. The
        // split is at the first '=', so any further one belongs to the value.
        applyLine(skin, trim(line.substr(0, equals)), line.substr(equals + 1));
    }
    return skin;
}

std::optional<std::vector<std::byte>> readWholeFile(FileToRead& file, std::size_t cap)
{
    // Asked before the first read, since reading a pipe or a device could block or never end.
    if (!file.isRegularFile()) {
        return std::nullopt;
    }
    std::vector<std::byte> bytes;
    std::array<std::byte, 16 * 1024> chunk{};
    for (;;) {
        const std::optional<std::size_t> got = file.read(chunk);
        // A failed read gives up the whole file, so a part of it is never returned. A count larger
        // than the chunk is refused too, because the insert below would run past the array.
        if (!got || *got > chunk.size()) {
            return std::nullopt;
        }
        if (*got == 0) {
            return bytes;
        }
        // Checked before appending, so a huge file never costs more than cap.
        if (*got > cap - bytes.size()) {
            return std::nullopt;
        }
        // The size never passes the cap, so the subtraction above cannot wrap. With a cap of 100
        // and 90 bytes held, 10 more are taken and 11 are refused.
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

// The buffer lasts only for this call, which suffices because the description holds colours and
// numbers and no views.
std::optional<SkinDescription> loadSkin(FileToRead& file)
{
    const auto bytes = readWholeFile(file, maxSkinFileSize);
    return bytes ? parseSkin(*bytes) : std::nullopt;
}

} // namespace tarvolin
