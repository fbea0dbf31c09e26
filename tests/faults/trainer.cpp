// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/faults/trainer.h"

#include "memory/cheat_table.h"
#include "sim/game.h"
#include "ui/refresh_cycle.h"

#include <stdexcept>

namespace tarvolin::test {

void Trainer::cycle(int times)
{
    for (int i = 0; i < times; ++i) {
        // Ticks run back to back without waiting, and the state and texts carry over from one to
        // the next.
        onRefreshTimer(runtime_, platform_, state_);
    }
}

void Trainer::lockAll()
{
    // Only the flags change here; they reach onRefreshTimer with the next cycle.
    state_.lockFlags.fill(1);
}

void Trainer::unlockAll()
{
    state_.lockFlags.fill(0);
}

std::string Trainer::text(std::string_view control) const
{
    const auto found = runtime_.texts.find(std::string(control));
    // "(unset)" tells a control that has no stored text from one whose text is empty.
    return found == runtime_.texts.end() ? std::string("(unset)") : found->second;
}

std::string Trainer::readout(std::size_t entry) const
{
    return text(cheatTable.at(entry).readoutLabel);
}

std::vector<std::string> Trainer::readouts() const
{
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        texts.push_back(readout(i));
    }
    return texts;
}

std::int32_t lockedValueAt(std::uint32_t address)
{
    for (const CheatEntry& entry : cheatTable) {
        // Compared as numbers, so the spelling of an address in the table does not matter; the
        // first matching entry gives the value.
        if (sim::addressFromText(entry.lockAddress) == address) {
            return entry.lockValue;
        }
    }
    throw std::invalid_argument("no lock writes there");
}

std::vector<std::uint32_t> readoutAddresses()
{
    return {sim::valueAddresses.begin(), sim::valueAddresses.end()};
}

} // namespace tarvolin::test
