// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waiting for something another process does, where nothing tells us when it
// happens: ask again after a short pause until it holds or time is up.

#include <chrono>
#include <thread>

namespace tarvolin::test {

// Asks `done` until it holds, `pause` apart; false when `deadline` passed first.
template <typename Done>
bool pollUntil(Done done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds pause = std::chrono::milliseconds{50})
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(pause);
    }
    return true;
}

} // namespace tarvolin::test
