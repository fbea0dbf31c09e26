// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The twelve game values the trainer watches and changes, as fixed data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvolin {

// The name of the emulator's executable, as every lookup searches for it.
inline constexpr std::string_view emulatorExeName = "demul.exe";

// The twelve lock flags, in table order; a value indexes the program's flags.
enum class LockFlagId : std::size_t {
    lockHealth,
    lockScore,
    lockEnergy,
    killBoss1,
    killBoss2,
    killBoss3,
    killBoss4,
    killBoss5,
    killBoss6,
    killBoss7,
    killBoss8,
    killBoss9,
};
inline constexpr std::size_t lockFlagCount = 12;

struct CheatEntry {
    int number;                      // 1 to 12, the table and row order
    std::string_view quantity;       // the row's caption label text
    std::string_view readoutAddress; // eight upper-case hexadecimal digits
    std::string_view readoutLabel;
    std::string_view lockAddress; // written while the lock is on
    std::int32_t lockValue;
    LockFlagId lockFlag;
    std::string_view button;
    std::string_view offCaption; // the button's caption while the lock is off
};

// The button caption of every entry whose lock is on.
inline constexpr std::string_view lockedCaption = "取消锁定";

// Entries 7 to 12 read one address and lock another: a kill in one of those rows
// zeroes the value another row shows. That is how the game lays them out.
inline constexpr std::array<CheatEntry, 12> cheatTable{{
    {1, "人物血量", "2C335FAC", "标签68", "2C335FAC", 9999, LockFlagId::lockHealth, "按钮22", "锁定血量"},
    {2, "人物分数", "2C336D14", "标签80", "2C336D14", 999999999, LockFlagId::lockScore, "按钮26", "锁定分数"},
    {3, "人物能量", "2C336D20", "标签77", "2C336D20", 11, LockFlagId::lockEnergy, "按钮25", "锁定能量"},
    {4, "BOSS血量1", "2C336E0C", "标签74", "2C336E0C", 0, LockFlagId::killBoss1, "按钮24", "秒boss1"},
    {5, "BOSS血量2", "2C3371A4", "标签71", "2C3371A4", 0, LockFlagId::killBoss2, "按钮23", "秒boss2"},
    {6, "BOSS血量3", "2C33753C", "标签65", "2C33753C", 0, LockFlagId::killBoss3, "按钮21", "秒boss3"},
    {7, "BOSS血量4", "2C337C6C", "标签50", "2C33839C", 0, LockFlagId::killBoss4, "按钮16", "秒boss4"},
    {8, "BOSS血量5", "2C33839C", "标签62", "2C338ACC", 0, LockFlagId::killBoss5, "按钮20", "秒boss5"},
    {9, "BOSS血量6", "2C338ACC", "标签59", "2C3391FC", 0, LockFlagId::killBoss6, "按钮19", "秒boss6"},
    {10, "BOSS血量7", "2C3391FC", "标签56", "2C338004", 0, LockFlagId::killBoss7, "按钮18", "秒boss7"},
    {11, "BOSS血量8", "2C338004", "标签53", "2C338734", 0, LockFlagId::killBoss8, "按钮17", "秒boss8"},
    {12, "BOSS血量9", "2C338734", "标签47", "2C337C6C", 0, LockFlagId::killBoss9, "按钮15", "秒boss9"},
}};

} // namespace tarvolin
