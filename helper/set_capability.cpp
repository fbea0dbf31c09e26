// Gives the installed helper its capabilities, as libcap's cap_set_fd does,
// but only to a file that nobody but root could have placed or could swap
// (trusted_file.h with root as the user), and through the descriptor that
// check opened, so the bits land on the very file that passed. Run as root by
// the install (cmake/InstallCapability.cmake); built, never installed.
//
// Usage: tarvolin-set-capability <file>
// Exit 0 when set; 1 with one line on standard error saying why not; 2 on misuse.

#include "helper/capabilities.h"
#include "memory/linux/trusted_file.h"

#include <endian.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: tarvolin-set-capability <file>\n", stderr);
        return 2;
    }
    const tarvolin::TrustedFile file = tarvolin::openTrusted(argv[1], 0);
    if (!file.file) {
        std::fprintf(stderr, "%s\n", file.refusal.c_str());
        return 1;
    }
    // Permitted only: no effective flag, nothing inheritable; the helper
    // raises them itself around a transfer.
    vfs_cap_data data{};
    data.magic_etc = htole32(VFS_CAP_REVISION_2);
    data.data[0].permitted = htole32(static_cast<std::uint32_t>(tarvolin::helper::heldCapabilityBits));
    data.data[1].permitted = htole32(static_cast<std::uint32_t>(tarvolin::helper::heldCapabilityBits >> 32));
    if (fsetxattr(file.file.get(), "security.capability", &data, XATTR_CAPS_SZ_2, 0) != 0) {
        const int error = errno;
        std::fprintf(stderr, "%s: %s%s\n", argv[1], std::strerror(error),
                     error == EOPNOTSUPP ? " (this filesystem holds no capabilities)" : "");
        return 1;
    }
    return 0;
}
