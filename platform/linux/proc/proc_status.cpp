// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/proc/proc_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace tarvolin {
namespace {

// The value of the line "<key>:\t<value>\n", without its tab and newline; none
// when the line is missing or not ended.
std::optional<std::string_view> field(std::string_view text, std::string_view key)
{
    // The first line is the process's own name, which it chooses: never read
    // a field from it.
    for (std::size_t at = text.find('\n') + 1; at != 0 && at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // The text may stop in the middle of a line when the read filled its buffer. A value
        // without its newline could be cut short, "1000" to "10", so it counts as missing.
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view line = text.substr(at, end - at);
        // The size test keeps both indexed bytes inside the line. The colon must follow the key at
        // once, so a longer key that begins the same does not match.
        if (line.size() > key.size() + 1 && line.substr(0, key.size()) == key && line[key.size()] == ':' &&
            line[key.size() + 1] == '\t') {
            return line.substr(key.size() + 2);
        }
        at = end + 1;
    }
    return std::nullopt;
}

// All of `text` as one number in `base`, nothing before or after it.
template <typename Number> std::optional<Number> whole(std::optional<std::string_view> text, int base = 10)
{
    if (!text || text->empty() || text->front() == '+' || text->front() == '-') {
        return std::nullopt;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value, base);
    // Trailing bytes fail by `end`, and a value too large for `Number` by `error`: 4294967296 is
    // refused for a 32-bit id.
    if (error != std::errc{} || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

// "<a>\t<b>\t<c>\t<d>": exactly four decimal ids.
std::optional<std::array<std::uint32_t, 4>> fourIds(std::optional<std::string_view> field)
{
    if (!field) {
        return std::nullopt;
    }
    std::string_view text = *field;
    std::array<std::uint32_t, 4> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::size_t tab = text.find('\t');
        const bool last = i + 1 == ids.size();
        const auto id = whole<std::uint32_t>(text.substr(0, tab));
        // The last id must have no tab after it and the others must have one. Three ids fail at
        // the third, which lacks its tab; five fail at the fourth, which still has one.
        if (last != (tab == std::string_view::npos) || !id) {
            return std::nullopt;
        }
        ids[i] = *id;
        if (!last) {
            text.remove_prefix(tab + 1);
        }
    }
    return ids;
}

// Sixteen hexadecimal digits, as the kernel writes a capability set.
std::optional<std::uint64_t> capabilitySet(std::optional<std::string_view> text)
{
    return text && text->size() == 16 ? whole<std::uint64_t>(text, 16) : std::nullopt;
}

} // namespace

std::optional<ProcStatus> parseProcStatus(std::string_view text)
{
    const auto tgid = whole<std::uint32_t>(field(text, "Tgid"));
    const auto uids = fourIds(field(text, "Uid"));
    const auto gids = fourIds(field(text, "Gid"));
    const auto permitted = capabilitySet(field(text, "CapPrm"));
    const auto effective = capabilitySet(field(text, "CapEff"));
    const auto ambient = capabilitySet(field(text, "CapAmb"));
    // One missing or malformed field refuses the whole status, so no caller takes an unread
    // capability set for an empty one.
    if (!tgid || !uids || !gids || !permitted || !effective || !ambient) {
        return std::nullopt;
    }
    // Filled by position: two members of the same type would swap without a compile error.
    return ProcStatus{*tgid, *uids, *gids, *permitted, *effective, *ambient};
}

// Reads from offset 0 whatever the file's position, so one descriptor can be read again. A
// negative `file`, as from a failed open, gives none.
std::optional<ProcStatus> readProcStatus(int file)
{
    std::array<char, 4096> text{};
    const ssize_t n = file < 0 ? -1 : pread(file, text.data(), text.size(), 0);
    return n > 0 ? parseProcStatus(std::string_view(text.data(), static_cast<std::size_t>(n))) : std::nullopt;
}

// The thread group check turns away the id of a thread that does not lead its process.
bool isPlainProcessOf(const ProcStatus& status, std::uint32_t pid, std::uint32_t uid, std::uint32_t gid)
{
    const auto is = [](std::uint32_t want) { return [want](std::uint32_t id) { return id == want; }; };
    return status.tgid == pid && std::all_of(status.uids.begin(), status.uids.end(), is(uid)) &&
           std::all_of(status.gids.begin(), status.gids.end(), is(gid)) && status.capPermitted == 0 &&
           status.capEffective == 0 && status.capAmbient == 0;
}

// procfs gives the files of a process that is not dumpable to root, so for an ordinary user the
// owner of "mem" tells. Its metadata is enough; it is never opened.
bool isDumpableProcessOf(int folder, std::uint32_t uid, std::uint32_t gid)
{
    struct stat memory {};
    return fstatat(folder, "mem", &memory, AT_SYMLINK_NOFOLLOW) == 0 && memory.st_uid == uid && memory.st_gid == gid;
}

} // namespace tarvolin
