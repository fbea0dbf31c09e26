#include "app/skin_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

// Kept apart from the parser: a program that reads files by other means links
// the parser without the standard library's stream and file-system code.
namespace tarvolin {

std::optional<std::vector<std::byte>> readFileCapped(const std::string& path, std::size_t cap)
{
    // The path conversion and the buffer may throw; callers expect a plain result.
    try {
        std::u8string utf8(path.size(), u8'\0');
        std::transform(path.begin(), path.end(), utf8.begin(), [](char c) { return static_cast<char8_t>(c); });
        const std::filesystem::path file(utf8);
        // Only a regular file: opening a FIFO or a device to read could block
        // the window's creation for good.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            return std::nullopt;
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::vector<std::byte> bytes;
        std::array<char, 16 * 1024> chunk{};
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            // Checked before appending, so a huge file never costs more than cap.
            if (got > cap - bytes.size()) {
                return std::nullopt;
            }
            const auto* begin = reinterpret_cast<const std::byte*>(chunk.data());
            bytes.insert(bytes.end(), begin, begin + got);
        }
        if (in.bad()) {
            return std::nullopt;
        }
        return bytes;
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
