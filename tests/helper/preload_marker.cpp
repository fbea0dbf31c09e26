// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded through LD_PRELOAD, it leaves a file where TARVOLIN_MARK says: proof
// that code from the environment ran inside a program.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void leaveMark()
{
    const char* path = std::getenv("TARVOLIN_MARK");
    if (path != nullptr) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
        }
    }
}

} // namespace
