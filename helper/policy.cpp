#include "helper/policy.h"

#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/process_lookup.h"

#include <algorithm>

namespace tarvolin::helper {

bool tableAllows(const Request& request)
{
    // The addresses go through the same conversion as the trainer's, so the
    // helper allows exactly what the trainer can ask for.
    return std::any_of(cheatTable.begin(), cheatTable.end(), [&](const CheatEntry& entry) {
        if (request.operation == Operation::read) {
            return hexTextToInt(entry.readoutAddress) == request.address;
        }
        return hexTextToInt(entry.lockAddress) == request.address && entry.lockValue == request.value;
    });
}

bool targetNameAllowed(std::string_view comm)
{
    return nameMatches(emulatorExeName, comm);
}

} // namespace tarvolin::helper
