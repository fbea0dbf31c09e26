// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's game on a buffer that stands in for the reserved pages.

#include "sim/game.h"

#include "memory/cheat_table.h"
#include "memory/hex_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <vector>

namespace tarvolin::sim {
namespace {

// Checks the simulator's game through the twelve values it keeps in memory: health, score, energy
// and the health of nine bosses. Each test gives a Game its own buffer, starts it, and compares
// the values before and after steps, at times writing to them in between as another process would.
// Steps are random but follow from a seed, so the tests check ranges, or compare games that share
// a seed. The buffer has to outlive the game, which works directly on its bytes.
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

// Owns the bytes that memory() gives a view of: what a game writes shows up in `bytes`, and the
// Pages object must live as long as that game.
struct Pages {
    std::vector<std::byte> bytes = std::vector<std::byte>(reservedSize);
    GameMemory memory() { return GameMemory{bytes}; }
};

// Takes a snapshot in the order of valueAddresses: index 0 is health, 1 score, 2 energy, and 3
// onwards the bosses.
std::array<std::int32_t, valueCount> valuesOf(const GameMemory& memory)
{
    std::array<std::int32_t, valueCount> values{};
    for (std::size_t i = 0; i < valueCount; ++i) {
        values[i] = memory.read(valueAddresses[i]);
    }
    return values;
}

TEST(SimGame, KeepsTheTwelveTableAddresses)
{
    std::set<std::uint32_t> readouts;
    std::set<std::uint32_t> locks;
    for (std::size_t i = 0; i < valueCount; ++i) {
        EXPECT_EQ(valueAddresses[i], hexTextToInt(cheatTable[i].readoutAddress)) << i;
        readouts.insert(hexTextToInt(cheatTable[i].readoutAddress));
        locks.insert(hexTextToInt(cheatTable[i].lockAddress));
    }
    // A set drops duplicates, so a full count proves that no two rows show the same address.
    EXPECT_EQ(readouts.size(), valueCount);
    // Compared as sets because a row's lock need not write the address that the same row shows;
    // only the twelve addresses as a whole must agree.
    EXPECT_EQ(locks, readouts);
    EXPECT_EQ(healthAddress, 0x2C335FACu);
    EXPECT_EQ(bossAddress(3), 0x2C337C6Cu);
    EXPECT_EQ(bossAddress(8), 0x2C338734u);
    for (const std::uint32_t address : valueAddresses) {
        EXPECT_TRUE(GameMemory::holds(address));
    }
}

TEST(SimGame, MemoryHoldsOnlyWholeValuesInsideThePages)
{
    struct Case {
        std::uint32_t address;
        bool held;
    };
    // A value takes four bytes, so reservedEnd - 4 is the last address that fits and reservedEnd -
    // 3 would need one byte past the end. The two highest addresses catch a sum that wraps:
    // 0xFFFFFFFD + 4 is 1 in 32 bits, which would pass a plain comparison with the end.
    for (const Case c : {Case{reservedBegin, true}, Case{reservedEnd - 4, true}, Case{reservedEnd - 3, false},
                         Case{reservedEnd, false}, Case{reservedBegin - 1, false}, Case{0, false},
                         Case{0xFFFFFFFF, false}, Case{0xFFFFFFFD, false}}) {
        EXPECT_EQ(GameMemory::holds(c.address), c.held) << std::hex << c.address;
    }
    std::vector<std::byte> tooSmall(reservedSize - 1);
    EXPECT_THROW(GameMemory{tooSmall}, std::invalid_argument);
}

TEST(SimGame, StoresValuesLeastSignificantByteFirst)
{
    Pages pages;
    GameMemory memory = pages.memory();
    memory.write(scoreAddress, 0x01020304);
    // The buffer's first byte stands for reservedBegin, so the offset is the address less that.
    const std::size_t at = scoreAddress - reservedBegin;
    EXPECT_EQ(pages.bytes[at], std::byte{0x04});
    EXPECT_EQ(pages.bytes[at + 1], std::byte{0x03});
    EXPECT_EQ(pages.bytes[at + 2], std::byte{0x02});
    EXPECT_EQ(pages.bytes[at + 3], std::byte{0x01});
    // The extremes go through the last slot of the pages, which tries the sign and the upper bound
    // together.
    for (const std::int32_t value : {0, -1, 9999, int32Max, int32Min}) {
        memory.write(reservedEnd - 4, value);
        EXPECT_EQ(memory.read(reservedEnd - 4), value);
    }
}

TEST(SimGame, StartsANewGame)
{
    Pages pages;
    Game game{pages.memory()};
    game.start();
    const auto values = valuesOf(game.memory());
    EXPECT_EQ(values[0], fullHealth);
    EXPECT_EQ(values[1], startScore);
    EXPECT_EQ(values[2], startEnergy);
    for (std::size_t boss = 0; boss < bossCount; ++boss) {
        EXPECT_EQ(values[3 + boss], bossFullHealth[boss]);
    }
    EXPECT_EQ(game.currentBoss(), 0u);
}

// Many steps from a new game, every one checked against the rules.
TEST(SimGame, EveryStepFollowsTheRules)
{
    Pages pages;
    Game game{pages.memory()};
    game.start();
    int hits = 0;
    int newLives = 0;
    int bossesBeaten = 0;
    int rounds = 0;
    std::set<std::int32_t> energies;
    for (int i = 0; i < 20'000; ++i) {
        // Both are taken before the step, because the step may beat the boss and so change which
        // one is current.
        const auto before = valuesOf(game.memory());
        const auto fought = game.currentBoss();
        game.step();
        const auto after = valuesOf(game.memory());

        // A step that finds health at 0 or below starts a new life instead of hitting, so health
        // may rise only here.
        if (before[0] <= 0) {
            EXPECT_EQ(after[0], fullHealth);
            ++newLives;
        } else {
            EXPECT_LE(after[0], before[0]);
            // A hit larger than the health left stops at 0.
            EXPECT_GE(after[0], std::max(0, before[0] - maxHit));
            hits += after[0] < before[0] ? 1 : 0;
        }

        // Widened first, since the difference of two 32-bit values may not fit in 32 bits.
        const std::int64_t gain = std::int64_t{after[1]} - before[1];
        // Close to the top the score is cut off at int32Max, so the limits hold only while a full
        // gain still fits.
        if (before[1] <= int32Max - maxScoreGain) {
            EXPECT_GE(gain, minScoreGain);
            EXPECT_LE(gain, maxScoreGain);
            EXPECT_EQ(gain % 10, 0);
        }

        EXPECT_GE(after[2], 0);
        EXPECT_LE(after[2], maxEnergy);
        EXPECT_LE(std::abs(after[2] - before[2]), 1);
        energies.insert(after[2]);

        for (std::size_t boss = 0; boss < bossCount; ++boss) {
            const std::int32_t was = before[3 + boss];
            const std::int32_t is = after[3 + boss];
            // With no boss left to fight, the step refills them all and hurts none.
            if (!fought) {
                EXPECT_EQ(is, bossFullHealth[boss]);
            } else if (boss == *fought) {
                // Missed, hit, or hit to the ground.
                EXPECT_LE(is, was);
                EXPECT_GE(is, 0);
                EXPECT_LE(was - is, maxBossDamage);
                // The blow that beats a boss is cut at 0, so it alone may take less than
                // minBossDamage.
                EXPECT_TRUE(is == was || is == 0 || was - is >= minBossDamage) << was << " -> " << is;
            } else {
                EXPECT_EQ(is, was) << "only the boss being fought is hurt";
            }
        }
        // Counts each boss once, because one at 0 is no longer the current boss in the next step.
        if (fought && after[3 + *fought] == 0) {
            ++bossesBeaten;
        }
        rounds += fought ? 0 : 1;
        // Stops at the first bad step; otherwise one broken rule could be reported thousands of
        // times.
        if (testing::Test::HasFailure()) {
            FAIL() << "at step " << i;
        }
    }
    // These floors prove that the run reached the branches above, which would otherwise pass
    // without being tried.
    EXPECT_GT(hits, 100);
    EXPECT_GT(newLives, 10);
    EXPECT_GE(bossesBeaten, 9);
    EXPECT_GE(rounds, 1);
    EXPECT_EQ(energies.size(), static_cast<std::size_t>(maxEnergy + 1)) << "energy visits all of 0..11";
}

TEST(SimGame, FightsTheBossesOneAfterAnother)
{
    Pages pages;
    Game game{pages.memory()};
    game.start();
    std::vector<std::size_t> order;
    for (int i = 0; i < 100'000 && order.size() < bossCount + 1; ++i) {
        const auto fought = game.currentBoss();
        // bossCount, one past the last index, stands for the moment when no boss is left.
        const std::size_t now = fought ? *fought : bossCount;
        // Only changes are noted, so many steps against one boss leave a single entry.
        if (order.empty() || order.back() != now) {
            order.push_back(now);
        }
        game.step();
    }
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, bossCount}));
}

// A trainer writes a value; the game's next step starts from it.
TEST(SimGame, GoesOnFromWhatAnotherProcessWrote)
{
    struct Case {
        const char* what;
        std::uint32_t address;
        std::int32_t written;
        std::int32_t lowest;
        std::int32_t highest;
    };
    // The limits are what one step may make of the written value. Health of 9999 is kept although
    // it is above fullHealth, and can only lose a hit. Energy is first brought into 0..11 and then
    // moves by at most one: 500 becomes 11 and ends at 10 or 11, while -7 becomes 0 and ends at 0
    // or 1. The score stops at int32Max instead of wrapping.
    const Case cases[] = {
        {"health held at 9999", healthAddress, 9999, 9999 - maxHit, 9999},
        {"health set to 1", healthAddress, 1, 0, 1},
        {"health set to 0 starts a new life", healthAddress, 0, fullHealth, fullHealth},
        {"health below 0 starts a new life", healthAddress, int32Min, fullHealth, fullHealth},
        {"score held at nine nines", scoreAddress, 999999999, 999999999 + minScoreGain, 999999999 + maxScoreGain},
        {"score at the top stays there", scoreAddress, int32Max, int32Max, int32Max},
        {"score below 0 still rises", scoreAddress, -500, -500 + minScoreGain, -500 + maxScoreGain},
        {"energy held at 11", energyAddress, 11, 10, 11},
        {"energy far above 11", energyAddress, 500, 10, 11},
        {"energy below 0", energyAddress, -7, 0, 1},
        {"boss 1 held at 20", bossAddress(0), 20, 0, 20},
    };
    for (const Case& c : cases) {
        // One seed shows just one outcome of the random step, so fifty are tried for each case.
        for (std::uint64_t seed = 1; seed <= 50; ++seed) {
            Pages pages;
            Game game{pages.memory(), seed};
            game.start();
            game.memory().write(c.address, c.written);
            game.step();
            const std::int32_t value = game.memory().read(c.address);
            EXPECT_GE(value, c.lowest) << c.what << ", seed " << seed;
            EXPECT_LE(value, c.highest) << c.what << ", seed " << seed;
        }
    }
}

TEST(SimGame, AKilledBossIsPassedOver)
{
    Pages pages;
    Game game{pages.memory()};
    game.start();
    // What the lock of row 12 does: zero the value row 7 shows, boss 4's.
    game.memory().write(bossAddress(0), 0);
    // A value below 0 counts as beaten too, and later steps leave it as it was written.
    game.memory().write(bossAddress(1), -3);
    game.memory().write(bossAddress(2), 0);
    game.memory().write(hexTextToInt(cheatTable[11].lockAddress), 0);
    // Indices start at 0: boss 4 is index 3, so the first one still standing is index 4.
    EXPECT_EQ(game.currentBoss(), 4u);
    // A single step can miss, so the boss gets twenty before it must have lost health.
    for (int i = 0; i < 20; ++i) {
        game.step();
    }
    EXPECT_LT(game.memory().read(bossAddress(4)), bossFullHealth[4]);
    EXPECT_EQ(game.memory().read(bossAddress(3)), 0);
    EXPECT_EQ(game.memory().read(bossAddress(1)), -3);

    for (std::size_t boss = 0; boss < bossCount; ++boss) {
        game.memory().write(bossAddress(boss), 0);
    }
    EXPECT_EQ(game.currentBoss(), std::nullopt);
    game.step();
    for (std::size_t boss = 0; boss < bossCount; ++boss) {
        EXPECT_EQ(game.memory().read(bossAddress(boss)), bossFullHealth[boss]) << "a new round";
    }
}

TEST(SimGame, TouchesNothingButItsTwelveValues)
{
    Pages pages;
    // A filler other than zero, so that a stray write of 0 shows up as well.
    std::fill(pages.bytes.begin(), pages.bytes.end(), std::byte{0xA5});
    Game game{pages.memory()};
    game.start();
    for (int i = 0; i < 1000; ++i) {
        game.step();
    }
    // Marks the 48 bytes of the twelve values; all others must still hold the filler.
    std::vector<bool> ours(reservedSize);
    for (const std::uint32_t address : valueAddresses) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            ours[address - reservedBegin + i] = true;
        }
    }
    for (std::size_t i = 0; i < reservedSize; ++i) {
        if (!ours[i]) {
            ASSERT_EQ(pages.bytes[i], std::byte{0xA5}) << "offset " << i;
        }
    }
}

TEST(SimGame, ASeedGivesTheSameGame)
{
    Pages first;
    Pages second;
    Pages other;
    // Each game has pages of its own, since games sharing them would overwrite each other's
    // values.
    Game a{first.memory(), 42};
    Game b{second.memory(), 42};
    Game c{other.memory(), 43};
    for (Game* game : {&a, &b, &c}) {
        game->start();
    }
    bool differs = false;
    for (int i = 0; i < 500; ++i) {
        a.step();
        b.step();
        c.step();
        ASSERT_EQ(valuesOf(a.memory()), valuesOf(b.memory())) << "step " << i;
        // Different seeds may still agree at single steps, so one difference in the whole run is
        // enough.
        differs = differs || valuesOf(a.memory()) != valuesOf(c.memory());
    }
    EXPECT_TRUE(differs);
}

TEST(SimGame, RandomStaysInItsBounds)
{
    Random random{7};
    std::set<std::int32_t> seen;
    for (int i = 0; i < 10'000; ++i) {
        const std::int32_t value = random.between(-1, 1);
        ASSERT_GE(value, -1);
        ASSERT_LE(value, 1);
        seen.insert(value);
    }
    // Both bounds are included: -1, 0 and 1 must all turn up.
    EXPECT_EQ(seen.size(), 3u);
    int yes = 0;
    for (int i = 0; i < 10'000; ++i) {
        yes += random.chance(3, 4) ? 1 : 0;
    }
    // Three in four of 10,000 is 7500. The spread of such a count is about 43, so limits 500 away
    // leave ample room for chance.
    EXPECT_GT(yes, 7000);
    EXPECT_LT(yes, 8000);
}

} // namespace
} // namespace tarvolin::sim
