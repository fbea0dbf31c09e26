// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/linux/proc_words.h"

#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <array>

namespace tarvolin {

std::string userWords(std::uint32_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    // getpwuid_r also returns 0 when no entry exists, so `found` must be checked too. The name
    // points into `buffer` and is copied before that goes away.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    }
    return "uid " + std::to_string(uid) + " (no account)";
}

std::string textAt(int folder, const char* name)
{
    const UniqueFd file(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::array<char, 4096> text{};
    // A single read: text beyond 4096 bytes is cut off.
    const ssize_t n = file ? read(file.get(), text.data(), text.size()) : -1;
    return n > 0 ? std::string(text.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string statusLine(const std::string& status, const std::string& key)
{
    // The leading newline stops a key from matching inside a longer one; it also means the text's
    // very first line cannot be found.
    const std::size_t at = status.find("\n" + key + ":\t");
    if (at == std::string::npos) {
        return {};
    }
    // The 3 skips the newline, colon and tab around the key. On a last line without a newline,
    // substr stops at the end.
    const std::size_t start = at + key.size() + 3;
    return status.substr(start, status.find('\n', start) - start);
}

} // namespace tarvolin
