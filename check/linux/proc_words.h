// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small reads of /proc and the account database that the Linux report puts
// into words.

#include <cstdint>
#include <string>

namespace tarvolin {

// "alice (uid 1000)", or "uid 1000 (no account)".
std::string userWords(std::uint32_t uid);

// The whole text of a small file below the /proc folder `folder`; empty
// when it cannot be read.
std::string textAt(int folder, const char* name);

// The value of the line "<key>:\t<value>" of a status text; empty without one.
std::string statusLine(const std::string& status, const std::string& key);

} // namespace tarvolin
