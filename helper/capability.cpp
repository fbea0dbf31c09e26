// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper/capability.h"

#include "platform/linux/capabilities/capabilities.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace tarvolin::helper {

// CAP_SYS_PTRACE passes Yama's check on a process that is not our child.
static_assert(heldCapabilityBits == (std::uint64_t{1} << CAP_SYS_PTRACE),
              "the helper holds what it needs to open a target, and nothing more");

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

} // namespace tarvolin::helper
