// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper/target.h"

#include "platform/linux/capabilities/capabilities.h"
#include "helper/policy.h"
#include "platform/linux/proc/proc_status.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin::helper {
namespace {

// CAP_SYS_PTRACE passes Yama's check on a process that is not our child. It
// stays effective only while the target's files are opened.
static_assert(heldCapabilityBits == (std::uint64_t{1} << CAP_SYS_PTRACE),
              "the helper holds what it needs to open a target, and nothing more");

// Raises the helper's capabilities for one scope.
class Raised {
public:
    Raised() { holdCapabilities(true); }
    ~Raised() { holdCapabilities(false); }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;
};

// The kernel refusing the helper itself is EPERM to the trainer, whichever
// check said no: that is what a capability fixes.
int transferError(int error)
{
    return error == EACCES ? EPERM : error == ENOENT ? ESRCH : error;
}

// The kernel's rule for a caller without CAP_SYS_PTRACE, so the helper's too.
bool dumpableOfOurs(int folder)
{
    return isDumpableProcessOf(folder, getuid(), getgid());
}

// The name the process has now, without its newline.
std::string nameOf(int comm)
{
    std::array<char, 64> text{};
    const ssize_t n = pread(comm, text.data(), text.size(), 0);
    std::string name = n > 0 ? std::string(text.data(), static_cast<std::size_t>(n)) : std::string();
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

std::optional<std::uint64_t> hexNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "<low>-<high> <perms> ...", perms as "rw-p".
std::optional<Mapping> mappingOf(std::string_view line)
{
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash == std::string_view::npos || space == std::string_view::npos || dash > space || line.size() < space + 5) {
        return std::nullopt;
    }
    const auto low = hexNumber(line.substr(0, dash));
    const auto high = hexNumber(line.substr(dash + 1, space - dash - 1));
    if (!low || !high || *low >= *high) {
        return std::nullopt;
    }
    return Mapping{*low, *high, line[space + 1] == 'r', line[space + 2] == 'w'};
}

// The maps file up to the mapping past `last`: Wine's lists a few hundred
// lines, most of them far above the table's addresses, and the kernel writes
// each line only when it is read, as many as the read asks for. Small reads
// stop soon after the table's pages (docs/performance.md).
std::optional<std::vector<Mapping>> readMaps(int maps, std::uint64_t last)
{
    std::vector<Mapping> mappings;
    std::string pending;
    std::array<char, 1024> chunk{};
    // From the start each time: the kernel writes the mappings as they are now.
    if (lseek(maps, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    for (ssize_t n = 0; (n = read(maps, chunk.data(), chunk.size())) > 0;) {
        pending.append(chunk.data(), static_cast<std::size_t>(n));
        const std::size_t whole = pending.rfind('\n') + 1; // 0: no whole line yet
        if (whole == 0) {
            continue;
        }
        const auto lines = parseMaps(std::string_view(pending).substr(0, whole - 1), last);
        if (!lines) {
            return std::nullopt;
        }
        mappings.insert(mappings.end(), lines->begin(), lines->end());
        if (!mappings.empty() && mappings.back().low > last) {
            break;
        }
        pending.erase(0, whole);
    }
    return mappings;
}

} // namespace

std::optional<std::vector<Mapping>> parseMaps(std::string_view text, std::uint64_t last)
{
    std::vector<Mapping> mappings;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto mapping = mappingOf(text.substr(at, end - at));
        if (!mapping) {
            return std::nullopt;
        }
        mappings.push_back(*mapping);
        if (mapping->low > last) {
            break;
        }
        at = end + 1;
    }
    return mappings;
}

const Mapping* mappingHolding(std::span<const Mapping> mappings, std::uint32_t address)
{
    const std::uint64_t first = address;
    for (const Mapping& mapping : mappings) {
        if (mapping.low <= first && first + 4 <= mapping.high) {
            return &mapping;
        }
    }
    return nullptr;
}

bool holdCapabilities(bool effective)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (syscall(SYS_capget, &header, data.data()) != 0) {
        return false;
    }
    // It is in the first word (CAP_SYS_PTRACE is 19).
    const std::uint32_t permitted = data[0].permitted & static_cast<std::uint32_t>(heldCapabilityBits);
    data = {};
    data[0].permitted = permitted;
    data[0].effective = effective ? permitted : 0;
    return syscall(SYS_capset, &header, data.data()) == 0;
}

Target::Target(std::uint32_t pid, UniqueFd folder, UniqueFd memory, UniqueFd maps, UniqueFd comm, UniqueFd status)
    : pid_(pid), folder_(std::move(folder)), memory_(std::move(memory)), maps_(std::move(maps)), comm_(std::move(comm)),
      status_(std::move(status))
{
}

std::variant<Target, Reply> Target::open(std::uint32_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid);
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return Reply{Outcome::failed, 0, ESRCH};
    }
    // Refused by the helper's own rule before the kernel refuses the open.
    if (!dumpableOfOurs(folder.get())) {
        return Reply{Outcome::refused};
    }
    UniqueFd memory;
    UniqueFd maps;
    int error = 0;
    {
        const Raised raised;
        memory = UniqueFd(openat(folder.get(), "mem", O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        error = errno;
        if (memory) {
            maps = UniqueFd(openat(folder.get(), "maps", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            error = errno;
        }
    }
    if (!memory || !maps) {
        return Reply{Outcome::failed, 0, transferError(error)};
    }
    UniqueFd comm(openat(folder.get(), "comm", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    UniqueFd status(openat(folder.get(), "status", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!comm || !status) {
        return Reply{Outcome::failed, 0, ESRCH};
    }
    return Target(pid, std::move(folder), std::move(memory), std::move(maps), std::move(comm), std::move(status));
}

std::optional<Reply> Target::refusal() const
{
    const std::string name = nameOf(comm_.get());
    const auto status = readProcStatus(status_.get());
    if (!status || name.empty()) {
        return Reply{Outcome::failed, 0, ESRCH}; // it has ended
    }
    if (!targetNameAllowed(name) || !isPlainProcessOf(*status, pid_, getuid(), getgid()) ||
        !dumpableOfOurs(folder_.get())) {
        return Reply{Outcome::refused};
    }
    return std::nullopt;
}

std::vector<Reply> Target::transfer(std::span<const Item> items) const
{
    std::uint64_t last = 0;
    for (const Item& item : items) {
        last = std::max<std::uint64_t>(last, item.address);
    }
    const auto mappings = readMaps(maps_.get(), last);
    std::vector<Reply> replies;
    for (const Item& item : items) {
        // The memory file moves bytes even where the process may not (it
        // writes through read-only pages); the page's own rights decide here.
        const Mapping* mapping = mappings ? mappingHolding(*mappings, item.address) : nullptr;
        const bool read = item.operation == Operation::read;
        if (mapping == nullptr || !(read ? mapping->readable : mapping->writable)) {
            replies.push_back({Outcome::failed, 0, EFAULT});
            continue;
        }
        std::int32_t value = item.value;
        const auto offset = static_cast<off_t>(item.address);
        const ssize_t moved = read ? pread(memory_.get(), &value, sizeof value, offset)
                                   : pwrite(memory_.get(), &value, sizeof value, offset);
        if (moved != sizeof value) {
            // 0: the memory is gone (the process ended or runs another program).
            replies.push_back({Outcome::failed, 0, moved < 0 ? errno : ESRCH});
            continue;
        }
        replies.push_back({Outcome::done, read ? value : 0, 0});
    }
    return replies;
}

std::vector<Reply> Server::serve(const Request& request)
{
    std::vector<bool> allowed;
    std::vector<Item> allowedItems;
    for (const Item& item : request.items) {
        allowed.push_back(tableAllows(item));
        if (allowed.back()) {
            allowedItems.push_back(item);
        }
    }
    std::vector<Reply> moved;
    if (!allowedItems.empty()) {
        if (kept_ && kept_->pid() != request.pid) {
            kept_.reset();
        }
        if (!kept_) {
            std::variant<Target, Reply> target = Target::open(request.pid);
            if (const Reply* failure = std::get_if<Reply>(&target)) {
                moved.assign(allowedItems.size(), *failure);
            } else {
                kept_.emplace(std::move(std::get<Target>(target)));
            }
        }
        if (kept_) {
            if (const std::optional<Reply> refusal = kept_->refusal()) {
                moved.assign(allowedItems.size(), *refusal);
                kept_.reset();
            } else {
                moved = kept_->transfer(allowedItems);
                // Its memory is gone: the next request opens what has the pid then.
                if (std::any_of(moved.begin(), moved.end(), [](const Reply& r) { return r.error == ESRCH; })) {
                    kept_.reset();
                }
            }
        }
    }
    // Back in the request's order, the table's refusals among them.
    std::vector<Reply> replies;
    auto next = moved.begin();
    for (const bool mayMove : allowed) {
        replies.push_back(mayMove ? *next++ : Reply{Outcome::refused});
    }
    return replies;
}

} // namespace tarvolin::helper
