// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/linux/linux_process_handle.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace tarvolin {
namespace {

// One move straight into or out of the other process; false with errno set.
bool moveDirectly(pid_t pid, Transfer& item)
{
    const iovec local{item.bytes.data(), item.bytes.size()};
    const iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(item.address)), item.bytes.size()};
    const ssize_t moved = item.kind == Transfer::Kind::read ? process_vm_readv(pid, &local, 1, &remote, 1, 0)
                                                            : process_vm_writev(pid, &local, 1, &remote, 1, 0);
    if (moved >= 0 && moved != static_cast<ssize_t>(item.bytes.size())) {
        errno = EFAULT; // part of it: the rest lies on a page that is not there
    }
    return moved == static_cast<ssize_t>(item.bytes.size());
}

} // namespace

bool LinuxProcessHandle::read(std::uint32_t address, std::span<std::byte, 4> out)
{
    Transfer item{Transfer::Kind::read, address, {}, false};
    transfer(std::span(&item, 1));
    if (item.done) {
        std::copy(item.bytes.begin(), item.bytes.end(), out.begin());
    }
    return item.done;
}

bool LinuxProcessHandle::write(std::uint32_t address, std::span<const std::byte, 4> in)
{
    Transfer item{Transfer::Kind::write, address, {}, false};
    std::copy(in.begin(), in.end(), item.bytes.begin());
    transfer(std::span(&item, 1));
    return item.done;
}

void LinuxProcessHandle::transfer(std::span<Transfer> items)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].done = moveDirectly(pid_, items[i]);
        if (!items[i].done && errno == EPERM) {
            // The kernel refuses this process to us: it refuses the rest too.
            route_.transfer(static_cast<std::uint32_t>(pid_), items.subspan(i));
            return;
        }
    }
}

} // namespace tarvolin
