// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replacing a file as a whole: the new bytes go to a temporary file beside the
// target, which is then renamed over it. Whoever opens the target sees the old
// file or the new one, never a part of either; a link at the target is
// replaced, not written through; the temporary file never outlives the call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin {

// What lies at a path, without following a link there.
enum class PathKind {
    absent,
    regularFile,
    link,
    directory,
    other, // a FIFO, a device, or nothing the system would tell
};

// Only a name is taken by the rename, so a file or a link gives nothing away
// but that name. A folder, a FIFO or a device in the way is something the
// user made there on purpose: it stays.
constexpr bool mayReplace(PathKind kind) noexcept
{
    return kind == PathKind::absent || kind == PathKind::regularFile || kind == PathKind::link;
}

// Beside `target`, in the same folder: its name, a dot, `token` as 16 lower-case
// hexadecimal digits and ".tmp". Same folder, so the rename never crosses file
// systems; two programs with different tokens never share one.
std::string temporaryPathBeside(std::string_view target, std::uint64_t token);

// A new file being written; closing it must not be left to the destructor
// where the result matters.
class NewFile {
public:
    virtual ~NewFile() = default;
    // All of `bytes` after what was written before; false when they are not.
    virtual bool write(std::span<const std::byte> bytes) = 0;
    // Gets the bytes to the disk and closes the file; false when either fails.
    virtual bool close() = 0;
};

enum class CreateResult { created, exists, failed };

// What a platform gives for a replacement. Paths are UTF-8.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual PathKind kindOf(const std::string& path) = 0;
    // A new, empty file at `path`, failing when anything lies there already
    // (a link included, which is not followed). `file` is set on `created`.
    virtual CreateResult createNew(const std::string& path, std::unique_ptr<NewFile>& file) = 0;
    // Puts `from` in the place of `to` in one step, replacing what `to` names.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    virtual bool remove(const std::string& path) = 0;
    // A number no other program is likely to pick at the same moment.
    virtual std::uint64_t freshToken();
};

// How many temporary names are tried when each is taken already.
inline constexpr int temporaryNameAttempts = 16;

// Afterwards `target` holds exactly `bytes` (true), or is as it was (false):
// its folder refuses a new file, the bytes cannot be written, something that
// may not be replaced lies there, or the rename fails. Either way no
// temporary file is left.
bool replaceFile(FileSystem& system, const std::string& target, std::span<const std::byte> bytes);

} // namespace tarvolin
