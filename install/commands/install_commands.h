// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands a line names when the helper lacks its capability, typed in
// the source tree: the build for a prefix as the user, then root's install
// of that build (root builds nothing). The trainer's hint and the install's
// line both name them, so they say the same and work from where the user
// stands.

#include <string>

namespace tarvolin {

// The prefix `make install` uses when given none.
inline constexpr const char* defaultInstallPrefix = "/usr/local";

// The commands for `prefix` when root may install there (it, or the part of
// it that exists, and every folder above are root's alone), else for the
// default prefix: a prefix of the user's own is no place for a capability.
std::string installCommands(const std::string& prefix);

// `word` as one shell word, quoted where sh would read it otherwise.
std::string shellWord(const std::string& word);

} // namespace tarvolin
