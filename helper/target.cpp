// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper/target.h"

#include "helper/capability.h"
#include "helper/maps.h"
#include "helper/policy.h"
#include "platform/linux/proc/proc_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

namespace tarvolin::helper {
namespace {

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

UniqueFd openIn(int folder, const char* name, int flags)
{
    return UniqueFd(openat(folder, name, flags | O_CLOEXEC | O_NOFOLLOW));
}

// One item's four bytes through the memory file, where `mapping` allows it.
Reply transferOne(int memory, const Item& item, const Mapping* mapping)
{
    // The memory file moves bytes even where the process may not (it writes
    // through read-only pages); the page's own rights decide here.
    const bool read = item.operation == Operation::read;
    if (mapping == nullptr || !(read ? mapping->readable : mapping->writable)) {
        return {ItemOutcome::failed, 0, EFAULT};
    }
    std::int32_t value = item.value;
    const auto offset = static_cast<off_t>(item.address);
    const ssize_t moved =
        read ? pread(memory, &value, sizeof value, offset) : pwrite(memory, &value, sizeof value, offset);
    if (moved != sizeof value) {
        // 0: the memory is gone (the process ended or runs another program).
        return {ItemOutcome::failed, 0, moved < 0 ? errno : ESRCH};
    }
    return {ItemOutcome::done, read ? value : 0, 0};
}

} // namespace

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
        return Reply{ItemOutcome::failed, 0, ESRCH};
    }
    // Refused by the helper's own rule before the kernel refuses the open.
    if (!dumpableOfOurs(folder.get())) {
        return Reply{ItemOutcome::refused};
    }
    UniqueFd memory;
    UniqueFd maps;
    int error = 0;
    {
        const RaisedCapability raised;
        memory = openIn(folder.get(), "mem", O_RDWR);
        error = errno;
        if (memory) {
            maps = openIn(folder.get(), "maps", O_RDONLY);
            error = errno;
        }
    }
    if (!memory || !maps) {
        return Reply{ItemOutcome::failed, 0, transferError(error)};
    }
    UniqueFd comm = openIn(folder.get(), "comm", O_RDONLY);
    UniqueFd status = openIn(folder.get(), "status", O_RDONLY);
    if (!comm || !status) {
        return Reply{ItemOutcome::failed, 0, ESRCH};
    }
    return Target(pid, std::move(folder), std::move(memory), std::move(maps), std::move(comm), std::move(status));
}

std::optional<Reply> Target::refusal() const
{
    const std::string name = nameOf(comm_.get());
    const auto status = readProcStatus(status_.get());
    if (!status || name.empty()) {
        return Reply{ItemOutcome::failed, 0, ESRCH}; // it has ended
    }
    if (!targetNameAllowed(name) || !isPlainProcessOf(*status, pid_, getuid(), getgid()) ||
        !dumpableOfOurs(folder_.get())) {
        return Reply{ItemOutcome::refused};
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
    if (mappings && mappings->empty()) {
        // A live process always has mappings: the memory these descriptors
        // name is gone (it ended, or runs another program since an exec).
        replies.assign(items.size(), Reply{ItemOutcome::failed, 0, ESRCH});
        return replies;
    }
    for (const Item& item : items) {
        replies.push_back(
            transferOne(memory_.get(), item, mappings ? mappingHolding(*mappings, item.address) : nullptr));
    }
    return replies;
}

} // namespace tarvolin::helper
