// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper/policy.h"

#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/process_lookup.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarvolin::helper {

namespace {

struct Allowed {
    std::uint32_t readout = 0;
    std::uint32_t lock = 0;
    std::int32_t value = 0;
};

// The table's addresses go through the same conversion as the trainer's, so
// the helper allows exactly what the trainer can ask for; converted once, as
// each request names up to twenty-four of them.
const std::array<Allowed, cheatTable.size()>& allowedTransfers()
{
    static const std::array<Allowed, cheatTable.size()> transfers = [] {
        std::array<Allowed, cheatTable.size()> table{};
        for (std::size_t i = 0; i < cheatTable.size(); ++i) {
            table[i] = {hexTextToInt(cheatTable[i].readoutAddress), hexTextToInt(cheatTable[i].lockAddress),
                        cheatTable[i].lockValue};
        }
        return table;
    }();
    return transfers;
}

} // namespace

bool tableAllows(const Item& item)
{
    return std::any_of(allowedTransfers().begin(), allowedTransfers().end(), [&](const Allowed& entry) {
        if (item.operation == Operation::read) {
            return entry.readout == item.address;
        }
        return entry.lock == item.address && entry.value == item.value;
    });
}

bool targetNameAllowed(std::string_view comm)
{
    return nameMatches(emulatorExeName, comm);
}

} // namespace tarvolin::helper
