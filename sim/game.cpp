// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/game.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace tarvolin::sim {

// `pageCount` divides with truncation, so a partial last page would have no bit in `PageSet`. The
// range is 0x5000 bytes, which makes five pages.
static_assert(reservedSize % 4096 == 0, "whole pages");
static_assert(
    [] {
        for (const auto address : valueAddresses) {
            if (address < reservedBegin || address + 4 > reservedEnd || address % 4 != 0) {
                return false;
            }
        }
        return true;
    }(),
    "every value lies, aligned, in the reserved pages");

// `kept` looks up only the page of the first byte; for the twelve values this assertion makes that
// page speak for all four bytes.
static_assert(
    [] {
        for (const auto address : valueAddresses) {
            if (pageOf(address) != pageOf(address + 3)) {
                return false;
            }
        }
        return true;
    }(),
    "no value straddles two pages");

std::string addressText(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", address);
    return text;
}

std::string reservedRangeText()
{
    return addressText(reservedBegin) + "-" + addressText(reservedEnd - 1);
}

// The bytes are not copied, so `pages` must outlive this object. Copies share the bytes, but each
// has its own `patterned_`: a fill made through one copy does not change what another expects.
GameMemory::GameMemory(std::span<std::byte> pages, PageSet kept) : pages_(pages), kept_(kept)
{
    if (pages_.size() != reservedSize) {
        throw std::invalid_argument("the game's memory is not the reserved pages");
    }
}

bool GameMemory::holds(std::uint32_t address)
{
    // Subtracting from the end avoids `address + 4`, which would wrap to a small number near
    // FFFFFFFF.
    return address >= reservedBegin && address <= reservedEnd - 4;
}

bool GameMemory::kept(std::uint32_t address) const
{
    // `holds` must come first: below `reservedBegin` the subtraction in `pageOf` wraps, and `test`
    // throws for a bit that does not exist.
    return holds(address) && kept_.test(pageOf(address));
}

std::int32_t GameMemory::read(std::uint32_t address) const
{
    if (!kept(address)) {
        return 0;
    }
    const std::size_t offset = address - reservedBegin;
    std::uint32_t bits = 0;
    // Going byte by byte gives the same value on a host of either byte order. The bytes E8 03 00
    // 00 give 0xE8 + 0x300 = 1000.
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= std::to_integer<std::uint32_t>(pages_[offset + i]) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

void GameMemory::write(std::uint32_t address, std::int32_t value)
{
    if (!kept(address)) {
        return;
    }
    const std::size_t offset = address - reservedBegin;
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        pages_[offset + i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFFU);
    }
}

// This overwrites the game's values too, so it belongs before `Game::start`. Pages that are not
// kept are skipped because touching them may fault.
void GameMemory::fillWithPattern()
{
    for (std::size_t offset = 0; offset < pages_.size(); ++offset) {
        const auto address = static_cast<std::uint32_t>(reservedBegin + offset);
        if (kept_.test(pageOf(address))) {
            pages_[offset] = patternByte(address);
        }
    }
    patterned_ = true;
}

std::size_t GameMemory::strayBytes() const
{
    std::size_t stray = 0;
    for (std::size_t offset = 0; offset < pages_.size(); ++offset) {
        const auto address = static_cast<std::uint32_t>(reservedBegin + offset);
        if (!kept_.test(pageOf(address)) || inValueCell(address)) {
            continue;
        }
        // Without the fill the count is right only if the pages were handed over zeroed.
        const std::byte expected = patterned_ ? patternByte(address) : std::byte{0};
        stray += pages_[offset] != expected ? 1 : 0;
    }
    return stray;
}

// SplitMix64: small, fast and fully specified.
std::uint64_t Random::next()
{
    // The sum is meant to wrap. Only the copy `z` is mixed; the state itself just moves on by a
    // constant.
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::int32_t Random::between(std::int32_t low, std::int32_t high)
{
    // The difference is taken in 64 bits because it may not fit in 32. For 1 to 80 the span is 80,
    // and the remainders 0 to 79 become 1 to 80. `low` must not exceed `high`: one above it would
    // make the span 0 and divide by zero.
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    return static_cast<std::int32_t>(low + static_cast<std::int64_t>(next() % span));
}

bool Random::chance(std::uint32_t numerator, std::uint32_t denominator)
{
    // `chance(3, 4)` holds for the remainders 0, 1 and 2 out of 0 to 3. The denominator must not
    // be 0.
    return next() % denominator < numerator;
}

Game::Game(GameMemory memory, std::uint64_t seed) : memory_(memory), random_(seed) {}

void Game::start()
{
    memory_.write(healthAddress, fullHealth);
    memory_.write(scoreAddress, startScore);
    memory_.write(energyAddress, startEnergy);
    for (std::size_t boss = 0; boss < bossCount; ++boss) {
        memory_.write(bossAddress(boss), bossFullHealth[boss]);
    }
}

std::optional<std::size_t> Game::currentBoss() const
{
    for (std::size_t boss = 0; boss < bossCount; ++boss) {
        // A boss in a withdrawn page reads as 0 and is passed over like a beaten one.
        if (memory_.read(bossAddress(boss)) > 0) {
            return boss;
        }
    }
    return std::nullopt;
}

// All draws come from one generator in this order, so adding, dropping or moving one changes the
// rest of the game for a given seed.
void Game::step()
{
    std::int32_t health = memory_.read(healthAddress);
    if (health <= 0) {
        health = fullHealth;
    } else if (random_.chance(1, 2)) {
        health = std::max(0, health - random_.between(1, maxHit));
    }
    memory_.write(healthAddress, health);

    // Added in 64 bits, since another process may have left a score close to the 32-bit limit.
    const std::int64_t score = static_cast<std::int64_t>(memory_.read(scoreAddress)) +
                               10 * random_.between(minScoreGain / 10, maxScoreGain / 10);
    memory_.write(scoreAddress,
                  static_cast<std::int32_t>(std::min<std::int64_t>(score, std::numeric_limits<std::int32_t>::max())));

    // Clamping before the draw keeps a huge foreign value from overflowing; clamping again
    // afterwards turns 11 + 1 back into 11.
    const std::int32_t energy = std::clamp(memory_.read(energyAddress), 0, maxEnergy) + random_.between(-1, 1);
    memory_.write(energyAddress, std::clamp(energy, 0, maxEnergy));

    if (const auto boss = currentBoss()) {
        if (random_.chance(3, 4)) {
            const std::int32_t left = memory_.read(bossAddress(*boss)) - random_.between(minBossDamage, maxBossDamage);
            memory_.write(bossAddress(*boss), std::max(0, left));
        }
    } else {
        // When the last boss falls, all of them stay at 0 until the next step comes here, and in
        // that step none is hit.
        for (std::size_t next = 0; next < bossCount; ++next) {
            memory_.write(bossAddress(next), bossFullHealth[next]);
        }
    }
}

} // namespace tarvolin::sim
