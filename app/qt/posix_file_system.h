// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's files on the POSIX calls: the operations a replacement needs,
// and the user's data folder, where the skin file goes.

#include "app/file_replace.h"

#include <string>

namespace tarvolin {

class PosixFileSystem final : public FileSystem {
public:
    PathKind kindOf(const std::string& path) override;
    CreateResult createNew(const std::string& path, std::unique_ptr<NewFile>& file) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;
};

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (the home
// folder from $HOME, or from the user database when that is unset).
std::string userDataFolder();

} // namespace tarvolin
