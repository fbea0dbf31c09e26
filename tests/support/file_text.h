// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file's whole content, read to its end; portable.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvolin::test {

// Everything in the file at `path`, read until the end rather than to the size
// it gives (a /proc file gives 0); empty when it cannot be opened.
inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace tarvolin::test
