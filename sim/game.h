// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The game the simulator plays: twelve 32-bit values at the addresses the
// trainer watches, kept in the process's own memory so that writes from
// another process are what the game goes on from.

#include "memory/cheat_table.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin::sim {

// The pages that hold the twelve values, reserved at exactly these addresses.
inline constexpr std::uint32_t reservedBegin = 0x2C335000;
inline constexpr std::uint32_t reservedEnd = 0x2C33A000;
inline constexpr std::size_t reservedSize = reservedEnd - reservedBegin;
inline constexpr std::size_t pageSize = 4096;
inline constexpr std::size_t pageCount = reservedSize / pageSize;

// An address as eight upper-case hexadecimal digits, "2C335FAC".
std::string addressText(std::uint32_t address);
// The reserved pages' first and last byte, "2C335000-2C339FFF".
std::string reservedRangeText();

// Which of the reserved pages the game keeps; bit 0 is the page at reservedBegin.
using PageSet = std::bitset<pageCount>;
inline const PageSet allPages = PageSet{}.set();

constexpr std::size_t pageOf(std::uint32_t address)
{
    return (address - reservedBegin) / pageSize;
}

// Eight hexadecimal digits to their value; the game's own reading of the table,
// kept apart from the trainer's conversion so the two check each other.
constexpr std::uint32_t addressFromText(std::string_view digits)
{
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        }
        value = value * 16 + digit;
    }
    return value;
}

inline constexpr std::size_t valueCount = 12;
inline constexpr std::size_t bossCount = 9;

// Where the game keeps its values: the readout addresses, in table order. The
// lock addresses are the same twelve, in another order.
inline constexpr std::array<std::uint32_t, valueCount> valueAddresses = [] {
    std::array<std::uint32_t, valueCount> addresses{};
    for (std::size_t i = 0; i < valueCount; ++i) {
        addresses[i] = addressFromText(cheatTable[i].readoutAddress);
    }
    return addresses;
}();

inline constexpr std::uint32_t healthAddress = valueAddresses[0];
inline constexpr std::uint32_t scoreAddress = valueAddresses[1];
inline constexpr std::uint32_t energyAddress = valueAddresses[2];
// Boss 1 to 9 are the rows "BOSS血量1" to "BOSS血量9"; `boss` counts from 0.
constexpr std::uint32_t bossAddress(std::size_t boss)
{
    return valueAddresses[3 + boss];
}

// What a new game starts with.
inline constexpr std::int32_t fullHealth = 1000;
inline constexpr std::int32_t startScore = 5200;
inline constexpr std::int32_t startEnergy = 3;
inline constexpr std::int32_t maxEnergy = 11;
inline constexpr std::array<std::int32_t, bossCount> bossFullHealth{4000,  5200,  6400,  7600, 8800,
                                                                    10000, 11200, 12400, 15000};

// How far one step moves a value.
inline constexpr std::int32_t maxHit = 80;        // a hit costs 1 to 80 health
inline constexpr std::int32_t minScoreGain = 10;  // score rises by 10 to 200,
inline constexpr std::int32_t maxScoreGain = 200; // in tens
inline constexpr std::int32_t minBossDamage = 10; // the boss fought loses 10 to 150
inline constexpr std::int32_t maxBossDamage = 150;

inline constexpr std::uint64_t defaultSeed = 0x7A12'C0DE'5EED'2026ULL;

// True when `address` is one of the four bytes of one of the twelve values.
constexpr bool inValueCell(std::uint32_t address)
{
    for (const std::uint32_t cell : valueAddresses) {
        if (address >= cell && address - cell < 4) {
            return true;
        }
    }
    return false;
}

// The byte the pattern fill puts at `address`: it varies from byte to byte, so
// a stray write of any value shows in some byte it covers.
constexpr std::byte patternByte(std::uint32_t address)
{
    return static_cast<std::byte>(((address * 2654435761U) >> 24) ^ 0xA5U);
}

// The reserved pages as the game sees them: signed 32-bit values, least
// significant byte first, addressed as in the game's address space.
class GameMemory {
public:
    // `pages` begins at `reservedBegin` and is `reservedSize` bytes long. Only
    // the pages in `kept` may be touched; the others may have been withdrawn.
    explicit GameMemory(std::span<std::byte> pages, PageSet kept = allPages);

    // True when all four bytes at `address` lie in the reserved pages.
    static bool holds(std::uint32_t address);
    // True when `address` is held and its page kept (the values are aligned,
    // so a value never straddles two pages).
    [[nodiscard]] bool kept(std::uint32_t address) const;
    // `address` must be held. A value in a page that is not kept reads as 0 and
    // ignores writes, so the game plays on with what it has.
    [[nodiscard]] std::int32_t read(std::uint32_t address) const;
    void write(std::uint32_t address, std::int32_t value);

    // Fills the kept pages with `patternByte`, the twelve values included; the
    // game's start then writes those.
    void fillWithPattern();
    // How many bytes of the kept pages, outside the twelve values, differ from
    // the fill: `patternByte` after fillWithPattern, zero otherwise.
    [[nodiscard]] std::size_t strayBytes() const;

private:
    std::span<std::byte> pages_;
    PageSet kept_;
    bool patterned_ = false;
};

// A small generator of our own, so a seed gives the same game on every
// compiler and platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [low, high].
    std::int32_t between(std::int32_t low, std::int32_t high);
    // True with the chance `numerator` / `denominator`.
    bool chance(std::uint32_t numerator, std::uint32_t denominator);

private:
    std::uint64_t state_;
};

class Game {
public:
    explicit Game(GameMemory memory, std::uint64_t seed = defaultSeed);

    // Writes the values of a new game.
    void start();
    // One moment of play. Every value is read from memory first, so whatever
    // another process wrote is what the game goes on from:
    // - health: a new life (full health) when it is 0 or less; otherwise a hit
    //   with the chance 1/2 lowers it by 1 to `maxHit`, never below 0;
    // - score: rises by `minScoreGain` to `maxScoreGain`, stopping at the
    //   largest 32-bit value;
    // - energy: brought into 0..11, then one up, one down or unchanged;
    // - bosses: the first boss in order whose health is above 0 is fought and,
    //   with the chance 3/4, loses `minBossDamage` to `maxBossDamage`, never
    //   below 0; when every boss is down, all come back at full health.
    void step();

    // The boss being fought, from 0; none while every boss is down.
    [[nodiscard]] std::optional<std::size_t> currentBoss() const;

    GameMemory& memory() { return memory_; }
    [[nodiscard]] const GameMemory& memory() const { return memory_; }

private:
    GameMemory memory_;
    Random random_;
};

} // namespace tarvolin::sim
