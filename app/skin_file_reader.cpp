// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/skin_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

// Kept apart from the parser: a program that reads files by other means links
// the parser without the standard library's stream and file-system code.
namespace tarvolin {
namespace {

// A file opened with the standard streams. Only a regular file is opened at
// all: opening a FIFO to read would wait for a writer.
class StreamFile final : public FileToRead {
public:
    explicit StreamFile(const std::filesystem::path& path)
    {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            in_.open(path, std::ios::binary);
        }
    }

    [[nodiscard]] bool isRegularFile() const override { return in_.is_open(); }

    std::optional<std::size_t> read(std::span<std::byte> out) override
    {
        in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        if (in_.bad()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(in_.gcount());
    }

private:
    std::ifstream in_;
};

} // namespace

std::optional<std::vector<std::byte>> readFileCapped(const std::string& path, std::size_t cap)
{
    // The path conversion and the buffer may throw; callers expect a plain result.
    try {
        std::u8string utf8(path.size(), u8'\0');
        std::transform(path.begin(), path.end(), utf8.begin(), [](char c) { return static_cast<char8_t>(c); });
        StreamFile file{std::filesystem::path(utf8)};
        return readWholeFile(file, cap);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<SkinDescription> loadSkinFile(const std::string& path)
{
    const auto bytes = readFileCapped(path, maxSkinFileSize);
    return bytes ? parseSkin(*bytes) : std::nullopt;
}

} // namespace tarvolin
