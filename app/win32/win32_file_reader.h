// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A skin file read with the system's own calls: the standard streams would
// bring their locale and file-system code into the executable.

#include "app/skin_file.h"
#include "platform/win32/unique_handle.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace tarvolin {

class Win32FileReader final : public FileToRead {
public:
    // Opens the file at `path` (UTF-8) for reading; what cannot be opened
    // reads as no regular file.
    explicit Win32FileReader(const std::string& path);

    // A folder does not open this way; a pipe or a device is not a disk file.
    [[nodiscard]] bool isRegularFile() const override;
    std::optional<std::size_t> read(std::span<std::byte> out) override;

private:
    win32::UniqueHandle file_;
};

} // namespace tarvolin
