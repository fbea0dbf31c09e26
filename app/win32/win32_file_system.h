// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file operations a replacement needs, on the Windows calls.

#include "app/file_replace.h"

namespace tarvolin {

class Win32FileSystem final : public FileSystem {
public:
    PathKind kindOf(const std::string& path) override;
    CreateResult createNew(const std::string& path, std::unique_ptr<NewFile>& file) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;
};

} // namespace tarvolin
