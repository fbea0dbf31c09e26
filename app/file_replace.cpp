// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/file_replace.h"

#include <random>
#include <utility>

namespace tarvolin {
namespace {

// Removes the temporary file on every way out but the one that renamed it.
class TemporaryFile {
public:
    TemporaryFile(FileSystem& system, std::string path) : system_(system), path_(std::move(path)) {}
    ~TemporaryFile()
    {
        if (!path_.empty()) {
            static_cast<void>(system_.remove(path_));
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    void renamed() { path_.clear(); }

private:
    FileSystem& system_;
    std::string path_;
};

} // namespace

std::string temporaryPathBeside(std::string_view target, std::uint64_t token)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string path(target);
    path += '.';
    for (int shift = 60; shift >= 0; shift -= 4) {
        path += digits[(token >> shift) & 0xF];
    }
    path += ".tmp";
    return path;
}

std::uint64_t FileSystem::freshToken()
{
    // A fresh device each time: a start writes one file, and a seeded engine
    // would be copied along with the process.
    std::random_device device;
    const auto high = static_cast<std::uint64_t>(device());
    const auto low = static_cast<std::uint64_t>(device());
    return (high << 32) ^ low;
}

bool replaceFile(FileSystem& system, const std::string& target, std::span<const std::byte> bytes)
{
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        std::unique_ptr<NewFile> file;
        std::string path = temporaryPathBeside(target, system.freshToken());
        const CreateResult made = system.createNew(path, file);
        if (made == CreateResult::exists) {
            continue;
        }
        if (made == CreateResult::failed || !file) {
            return false;
        }
        TemporaryFile temporary(system, std::move(path));
        const bool written = file->write(bytes);
        // Closed before anything else: a file still open cannot be renamed or
        // removed everywhere.
        const bool closed = file->close();
        file.reset();
        // Looked at last, so that what is renamed over is what was checked.
        if (!written || !closed || !mayReplace(system.kindOf(target)) || !system.rename(temporary.path(), target)) {
            return false;
        }
        temporary.renamed();
        return true;
    }
    return false;
}

} // namespace tarvolin
