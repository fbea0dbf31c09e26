// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The uninstall: exactly the files the install put down, then the folders
// they leave empty, never through a link. As root it first walks every folder
// it will go through and refuses as a whole, removing nothing, unless each is
// root's alone, by the install's rule and in its words; the helper's
// capability comes off its own root-owned file alone.

#include "install/tool.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvolin::install {

struct Removal {
    std::string prefix;
    std::vector<std::string> kept;     // folders that stay even empty, relative to the prefix
    std::optional<std::string> helper; // which of the files is the helper
    std::vector<std::string> files;    // relative to the prefix
};

Ending uninstall(const Removal& removal);

} // namespace tarvolin::install
