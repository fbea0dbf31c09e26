// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer between two timer ticks, for tests that drive its cycle against
// a real platform and a real simulator on either system.

#include "memory/process_platform.h"
#include "tests/support/fakes.h"
#include "ui/trainer_state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {

// The trainer between two timer ticks, without its window: the program's state
// and a runtime that keeps the last text of every control.
class Trainer {
public:
    explicit Trainer(ProcessPlatform& platform) : platform_(platform) {}

    void cycle(int times = 1);
    void lockAll();
    void unlockAll();

    // The text of the readout label of cheat entry `entry` (0 to 11), or of any control.
    [[nodiscard]] std::string readout(std::size_t entry) const;
    [[nodiscard]] std::string text(std::string_view control) const;
    [[nodiscard]] std::vector<std::string> readouts() const;

    TrainerState& state() { return state_; }
    [[nodiscard]] const TrainerState& state() const { return state_; }
    FakeRuntime& runtime() { return runtime_; }

private:
    ProcessPlatform& platform_;
    FakeRuntime runtime_;
    TrainerState state_;
};

// The value the locks leave at `address` with every lock on: the lock value of
// the entry whose lock address it is. Read off the table with the game's own
// reading of addresses, not the trainer's.
std::int32_t lockedValueAt(std::uint32_t address);

// The twelve readout addresses in table order, as the game reads them.
std::vector<std::uint32_t> readoutAddresses();

} // namespace tarvolin::test
