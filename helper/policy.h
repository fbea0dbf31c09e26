// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the privileged helper agrees to do, decided from the request alone:
// read at one of the cheat table's readout addresses, or write an entry's lock
// value at that entry's lock address. Nothing else, whoever asks.

#include "platform/linux/wire/helper_protocol.h"

#include <string_view>

namespace tarvolin::helper {

bool tableAllows(const Item& item);

// The process name rule of every lookup: the emulator's name, as a prefix
// without regard to the case of ASCII letters.
bool targetNameAllowed(std::string_view comm);

} // namespace tarvolin::helper
