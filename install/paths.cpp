// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/paths.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tarvolin::install {

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Cuts at the last slash only, so a path ending in one gives an empty name: "a/" becomes {"a",
// ""}.
std::pair<std::string, std::string> splitLast(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder + (folder.ends_with('/') ? "" : "/") + name;
}

Result<std::vector<std::string>> namesBelow(const std::string& relative)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= relative.size();) {
        // Without a further slash, find gives npos, which min caps at the size: the last name then
        // ends with the string, and start moves to size + 1, ending the loop.
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        // Skips the empty names that doubled or trailing slashes leave: "a//b/" gives "a" and "b".
        if (slash > start) {
            names.push_back(relative.substr(start, slash - start));
        }
        start = slash + 1;
    }
    const bool up = std::any_of(names.begin(), names.end(), [](const std::string& n) { return n == "." || n == ".."; });
    // The empty check comes first because front() on an empty string is undefined.
    if (names.empty() || relative.front() == '/' || up) {
        return refuse(relative + " is not a path below the prefix");
    }
    return names;
}

std::optional<std::string> resolved(const std::string& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so free has to release it.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::optional<std::string>(real.get()) : std::nullopt;
}

} // namespace tarvolin::install
