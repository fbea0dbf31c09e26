// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win32/win32_file_system.h"

#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace tarvolin {
namespace {

// Creates, writes, renames and removes files through Win32 calls, and tells what kind of thing a
// path names. createNew hands the caller an open file that owns its handle; the caller writes to
// it any number of times and then calls close once, whose result tells whether flushing and
// closing both worked. Failures come back as plain results, without the system's error code.
class Win32NewFile final : public NewFile {
public:
    explicit Win32NewFile(win32::UniqueHandle file) : file_(std::move(file)) {}

    bool write(std::span<const std::byte> bytes) override
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, std::numeric_limits<DWORD>::max()));
            DWORD moved = 0;
            // A write that succeeds but moves nothing counts as a failure; otherwise the loop
            // would never end.
            if (WriteFile(file_.get(), bytes.data() + written, chunk, &moved, nullptr) == FALSE || moved == 0) {
                return false;
            }
            written += moved;
        }
        return true;
    }

    bool close() override
    {
        // Flushed first, while the handle is still open, and kept in a variable so that a failed
        // flush does not skip the closing.
        const bool flushed = FlushFileBuffers(file_.get()) != FALSE;
        // Closed here, to see whether it worked: the handle is gone after CloseHandle either way.
        const bool closed = CloseHandle(file_.release()) != FALSE;
        return flushed && closed;
    }

private:
    win32::UniqueHandle file_;
};

} // namespace

PathKind Win32FileSystem::kindOf(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(win32::toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only a missing last part of the path is absent; a missing parent folder or a refused
        // query gives other.
        return error == ERROR_FILE_NOT_FOUND ? PathKind::absent : PathKind::other;
    }
    // A link to a folder carries both: it is the link that would be replaced.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return PathKind::link;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return PathKind::directory;
    }
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::other : PathKind::regularFile;
}

CreateResult Win32FileSystem::createNew(const std::string& path, std::unique_ptr<NewFile>& file)
{
    const std::wstring widePath = win32::toWide(path);
    if (widePath.empty()) {
        return CreateResult::failed;
    }
    // CREATE_NEW makes the check for an existing file and the creation one step, and the share
    // mode of 0 keeps others from opening the file until it is closed.
    win32::UniqueHandle handle(
        CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateResult::exists
                                                                           : CreateResult::failed;
    }
    // `file` is set only on success; every other result leaves the caller's pointer as it was.
    file = std::make_unique<Win32NewFile>(std::move(handle));
    return CreateResult::created;
}

bool Win32FileSystem::rename(const std::string& from, const std::string& to)
{
    // One step on the same volume; fails while anyone holds the target open
    // without sharing its deletion.
    return MoveFileExW(win32::toWide(from).c_str(), win32::toWide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool Win32FileSystem::remove(const std::string& path)
{
    return DeleteFileW(win32::toWide(path).c_str()) != FALSE;
}

} // namespace tarvolin
