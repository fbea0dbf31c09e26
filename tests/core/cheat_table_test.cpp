// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/cheat_table.h"

#include "memory/hex_text.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarvolin {
namespace {

// Checks the constant cheat table against a second copy of its values, then checks the relations
// its rows must keep with each other and with the window description. A row of the copy is matched
// to the table by position, so row i here describes entry i + 1. The address tests work on the hex
// text in the table and on what hexTextToInt makes of it. The last test looks up each row's label
// and button by name and compares their kind, position and handler.
struct Expected {
    const char* quantity;
    const char* readout;
    const char* label;
    const char* lock;
    std::int32_t value;
    LockFlagId flag;
    const char* button;
    const char* off;
};

// Written out again on purpose: a slip in the table must not be copied here.
constexpr Expected expected[12] = {
    {"人物血量", "2C335FAC", "标签68", "2C335FAC", 9999, LockFlagId::lockHealth, "按钮22", "锁定血量"},
    {"人物分数", "2C336D14", "标签80", "2C336D14", 999999999, LockFlagId::lockScore, "按钮26", "锁定分数"},
    {"人物能量", "2C336D20", "标签77", "2C336D20", 11, LockFlagId::lockEnergy, "按钮25", "锁定能量"},
    {"BOSS血量1", "2C336E0C", "标签74", "2C336E0C", 0, LockFlagId::killBoss1, "按钮24", "秒boss1"},
    {"BOSS血量2", "2C3371A4", "标签71", "2C3371A4", 0, LockFlagId::killBoss2, "按钮23", "秒boss2"},
    {"BOSS血量3", "2C33753C", "标签65", "2C33753C", 0, LockFlagId::killBoss3, "按钮21", "秒boss3"},
    {"BOSS血量4", "2C337C6C", "标签50", "2C33839C", 0, LockFlagId::killBoss4, "按钮16", "秒boss4"},
    {"BOSS血量5", "2C33839C", "标签62", "2C338ACC", 0, LockFlagId::killBoss5, "按钮20", "秒boss5"},
    {"BOSS血量6", "2C338ACC", "标签59", "2C3391FC", 0, LockFlagId::killBoss6, "按钮19", "秒boss6"},
    {"BOSS血量7", "2C3391FC", "标签56", "2C338004", 0, LockFlagId::killBoss7, "按钮18", "秒boss7"},
    {"BOSS血量8", "2C338004", "标签53", "2C338734", 0, LockFlagId::killBoss8, "按钮17", "秒boss8"},
    {"BOSS血量9", "2C338734", "标签47", "2C337C6C", 0, LockFlagId::killBoss9, "按钮15", "秒boss9"},
};

TEST(CheatTable, HoldsTheTwelveEntriesInOrder)
{
    // Stops the test here on a mismatch: the loop runs to the table's size, and a longer table
    // would index past the twelve expected rows.
    ASSERT_EQ(cheatTable.size(), 12u);
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        const CheatEntry& e = cheatTable[i];
        const Expected& x = expected[i];
        // Names the row in any failure below, since the comparisons themselves don't say which
        // entry they belong to.
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        EXPECT_EQ(e.number, static_cast<int>(i + 1));
        EXPECT_EQ(e.quantity, x.quantity);
        EXPECT_EQ(e.readoutAddress, x.readout);
        EXPECT_EQ(e.readoutLabel, x.label);
        EXPECT_EQ(e.lockAddress, x.lock);
        EXPECT_EQ(e.lockValue, x.value);
        EXPECT_EQ(e.lockFlag, x.flag);
        EXPECT_EQ(e.button, x.button);
        EXPECT_EQ(e.offCaption, x.off);
    }
    EXPECT_EQ(lockedCaption, "取消锁定");
    EXPECT_EQ(emulatorExeName, "demul.exe");
}

TEST(CheatTable, BossRowsSevenToTwelveReadWhatAnotherRowLocks)
{
    // Entry 7 shows what entry 12 writes; 8..12 show what 7..11 write.
    EXPECT_EQ(cheatTable[6].readoutAddress, cheatTable[11].lockAddress);
    // Indexes start at 0, so i = 7 is entry 8: it reads 2C33839C, the address entry 7 locks.
    for (std::size_t i = 7; i < 12; ++i) {
        EXPECT_EQ(cheatTable[i].readoutAddress, cheatTable[i - 1].lockAddress) << "entry " << i + 1;
    }
    // The first six rows read and lock the same address.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(cheatTable[i].readoutAddress, cheatTable[i].lockAddress) << "entry " << i + 1;
    }
}

TEST(CheatTable, AddressesConvertToWhatTheySpell)
{
    std::set<std::uint32_t> readouts;
    for (const CheatEntry& e : cheatTable) {
        // std::stoul in base 16 serves as an independent conversion to compare with.
        EXPECT_EQ(hexTextToInt(e.readoutAddress), std::stoul(std::string(e.readoutAddress), nullptr, 16));
        EXPECT_EQ(hexTextToInt(e.lockAddress), std::stoul(std::string(e.lockAddress), nullptr, 16));
        readouts.insert(hexTextToInt(e.readoutAddress));
    }
    EXPECT_EQ(hexTextToInt(cheatTable[0].readoutAddress), 741564332u);
    EXPECT_EQ(readouts.size(), 12u);
    // The bosses sit at multiples of 920 bytes in the game's table.
    const std::uint32_t boss1 = hexTextToInt("2C336E0C");
    // Collects each boss's distance in steps of 920 bytes. Entry 7 reads 2C337C6C, 3680 bytes past
    // the first boss, which is step 4. The rows don't follow the order of the steps, but the set
    // sorts them. The subtraction is unsigned, so an address below the first boss would wrap to a
    // huge step and fail the comparison.
    std::set<std::uint32_t> steps;
    for (std::size_t i = 3; i < 12; ++i) {
        const std::uint32_t offset = hexTextToInt(cheatTable[i].readoutAddress) - boss1;
        EXPECT_EQ(offset % 920u, 0u) << cheatTable[i].readoutAddress;
        steps.insert(offset / 920u);
    }
    EXPECT_EQ(steps, (std::set<std::uint32_t>{0, 1, 2, 4, 5, 6, 7, 8, 10}));
}

TEST(CheatTable, LabelsAndButtonsAreControlsOfTheWindowRowsInOrder)
{
    // Lies below the first row's top of 8, so that row passes the same greater-than check as the
    // rest.
    int previousTop = -1;
    std::set<LockFlagId> flags;
    for (const CheatEntry& e : cheatTable) {
        const ControlDescriptor* label = findControl(e.readoutLabel);
        const ControlDescriptor* button = findControl(e.button);
        // Both pointers are dereferenced below, so a name that isn't found has to end the test
        // here.
        ASSERT_NE(label, nullptr) << e.readoutLabel;
        ASSERT_NE(button, nullptr) << e.button;
        EXPECT_EQ(label->kind, ControlKind::label);
        EXPECT_EQ(button->kind, ControlKind::button);
        EXPECT_EQ(label->top, button->top);
        EXPECT_GT(label->top, previousTop);
        previousTop = label->top;
        EXPECT_EQ(button->handler.handler, HandlerId::toggleLock);
        EXPECT_EQ(button->handler.flag, static_cast<std::size_t>(e.lockFlag));
        flags.insert(e.lockFlag);
    }
    EXPECT_EQ(findControl(cheatTable.front().readoutLabel)->top, 8);
    EXPECT_EQ(previousTop, 536);
    // Twelve different flags mean that no two rows' buttons toggle the same lock.
    EXPECT_EQ(flags.size(), 12u);
}

} // namespace
} // namespace tarvolin
