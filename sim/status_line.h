// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line the simulator prints once a second for a person to read.

#include "sim/game.h"

#include <string>

namespace tarvolin::sim {

// The twelve values, bosses in order, the one being fought marked with '*', a
// value in a withdrawn page as "--".
std::string statusLine(const Game& game);

} // namespace tarvolin::sim
