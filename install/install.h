// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The install's commands: root's check of every folder before anything is
// written, the folders made, the helper put in place with its capability,
// and every other file placed the same way.

#include "install/tool.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvolin::install {

// As root: stops unless the umask keeps group and others from writing, and
// unless `prefix`, each folder and every folder above them are root's alone
// (sticky ones only above the prefix). Others: nothing to check.
Ending checkPrefix(const std::string& prefix, const std::vector<std::string>& folders);

// The prefix and the folders, made where missing, 0755, never through a link.
Ending makeFolders(const std::string& prefix, const std::vector<std::string>& folders);

struct HelperInstall {
    std::optional<std::string> staged; // DESTDIR, where a package's postinst gives the capability
    std::string prefix;                // the prefix the commands in the line name
    std::optional<std::string> root;   // where the install's rule starts; else the destination's folder
    std::string source;
    std::string destination;
};

// The helper in place; as root, not staged, with its capabilities, taken off
// the old helper first.
Ending installHelper(const HelperInstall& helper);

// One file of the rest: a program (0755) or data (0644), copied from a file
// or given as its text, at a path below the root.
struct FileToPlace {
    enum class Kind { program, data, text } kind;
    std::string from; // the file to copy, or the text itself
    std::string to;   // relative to the root
};

Ending installFiles(const std::string& root, const std::vector<FileToPlace>& files);

} // namespace tarvolin::install
