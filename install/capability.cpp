// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/capability.h"

#include "platform/linux/capabilities/capabilities.h"

#include <endian.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tarvolin::install {
namespace {

// Writes or removes the extended attribute in which Linux keeps a file's capabilities, through an
// open descriptor, so the path only words a refusal. Both functions hand a failed call straight to
// capabilityFailure, which reads errno.
constexpr const char* capabilityName = "security.capability";

Refusal capabilityFailure(const std::string& path)
{
    // Kept first, since building the message may itself change errno.
    const int error = errno;
    return refuse(path + ": " + std::strerror(error) +
                  (error == EOPNOTSUPP ? " (this filesystem holds no capabilities)" : ""));
}

} // namespace

Outcome setCapability(int file, const std::string& path)
{
    // Permitted only: no effective flag, nothing inheritable; the helper
    // raises them itself around a transfer.
    vfs_cap_data data{};
    data.magic_etc = htole32(VFS_CAP_REVISION_2);
    data.data[0].permitted = htole32(static_cast<std::uint32_t>(helper::heldCapabilityBits));
    // The 64-bit mask fills two 32-bit words: bit 38, say, becomes bit 6 of this one.
    data.data[1].permitted = htole32(static_cast<std::uint32_t>(helper::heldCapabilityBits >> 32));
    if (fsetxattr(file, capabilityName, &data, XATTR_CAPS_SZ_2, 0) != 0) {
        return capabilityFailure(path);
    }
    return {};
}

Outcome dropCapability(int file, const std::string& path)
{
    // ENODATA means there was no capability to take off, so a second call succeeds too.
    if (fremovexattr(file, capabilityName) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
        return capabilityFailure(path);
    }
    return {};
}

} // namespace tarvolin::install
