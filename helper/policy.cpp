#include "helper/policy.h"

#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/process_lookup.h"

#include <algorithm>

namespace tarvolin::helper {

bool tableAllows(const Item& item)
{
    // The addresses go through the same conversion as the trainer's, so the
    // helper allows exactly what the trainer can ask for.
    return std::any_of(cheatTable.begin(), cheatTable.end(), [&](const CheatEntry& entry) {
        if (item.operation == Operation::read) {
            return hexTextToInt(entry.readoutAddress) == item.address;
        }
        return hexTextToInt(entry.lockAddress) == item.address && entry.lockValue == item.value;
    });
}

bool targetNameAllowed(std::string_view comm)
{
    return nameMatches(emulatorExeName, comm);
}

} // namespace tarvolin::helper
