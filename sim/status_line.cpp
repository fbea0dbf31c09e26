// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/status_line.h"

namespace tarvolin::sim {

// Builds the text afresh from the game's memory on each call, without a trailing newline because
// the platform's writeOut takes none.
std::string statusLine(const Game& game)
{
    const GameMemory& memory = game.memory();
    const auto shown = [&](std::uint32_t address) {
        // The kept test must come first: a withdrawn page is inaccessible to this process too, so
        // reading it would fault.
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
        // Indexes count from zero, so a current boss of 2 stars the third value.
        if (fought == boss) {
            line += '*';
        }
    }
    return line;
}

} // namespace tarvolin::sim
