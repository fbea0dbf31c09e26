// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win32/win32_file_reader.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

#include <algorithm>

namespace tarvolin {

// Opens the file once, on construction, and then hands out its bytes in order. A path that
// converts to empty text or does not open makes isRegularFile false, so ask that before calling
// read.
Win32FileReader::Win32FileReader(const std::string& path)
{
    const std::wstring widePath = win32::toWide(path);
    if (!widePath.empty()) {
        file_.reset(CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    }
}

bool Win32FileReader::isRegularFile() const
{
    return file_ && GetFileType(file_.get()) == FILE_TYPE_DISK;
}

std::optional<std::size_t> Win32FileReader::read(std::span<std::byte> out)
{
    DWORD moved = 0;
    // At most 1 MiB per call, so a short count does not mean the end.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 20));
    if (ReadFile(file_.get(), out.data(), chunk, &moved, nullptr) == FALSE) {
        return std::nullopt;
    }
    return moved;
}

} // namespace tarvolin
