// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/commands/install_commands.h"

#include "platform/linux/trust/trusted_file.h"

#include <sys/stat.h>

#include <filesystem>

namespace tarvolin {
namespace {

std::string normal(const std::string& path)
{
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Whether root's install would go on: the nearest folder of the prefix that
// exists, and all above it, root's alone (sticky ones only above the prefix).
bool rootMayInstallInto(const std::string& prefix)
{
    std::filesystem::path at(prefix);
    struct stat info {};
    while (lstat(at.c_str(), &info) != 0) {
        if (!at.has_relative_path()) {
            return false;
        }
        at = at.parent_path();
    }
    return openRootsFolder(at.string(), prefix).ok();
}

// One shell word.
std::string quoted(const std::string& word)
{
    if (word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
        std::string::npos) {
        return word;
    }
    std::string text = "'";
    for (const char c : word) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

} // namespace

std::string installCommands(const std::string& prefix)
{
    const std::string chosen = normal(prefix);
    if (chosen == defaultInstallPrefix || !chosen.starts_with('/') || !rootMayInstallInto(chosen)) {
        return "make build-linux && sudo make install";
    }
    const std::string word = " PREFIX=" + quoted(chosen);
    return "make build-linux" + word + " && sudo make install" + word;
}

} // namespace tarvolin
