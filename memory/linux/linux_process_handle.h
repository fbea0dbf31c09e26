// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An emulator's memory on Linux: moved with process_vm_readv and
// process_vm_writev, which neither stop nor attach to it. What the kernel
// refuses (EPERM, Yama's rule) goes to the helper, a cycle's worth at once.

#include "memory/linux/helper_route.h"
#include "memory/process_platform.h"

#include <sys/types.h>

#include <cstdint>
#include <span>

namespace tarvolin {

class LinuxProcessHandle final : public ProcessHandle {
public:
    LinuxProcessHandle(pid_t pid, HelperRoute& route) : pid_(pid), route_(route) {}

    bool read(std::uint32_t address, std::span<std::byte, 4> out) override;
    bool write(std::uint32_t address, std::span<const std::byte, 4> in) override;
    // Each item directly, as read() and write() do, until the kernel refuses
    // one; that one and the rest go to the helper in one request.
    void transfer(std::span<Transfer> items) override;

private:
    pid_t pid_;
    HelperRoute& route_;
};

} // namespace tarvolin
