// SPDX-License-Identifier: GPL-3.0-or-later
#include "floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvolin::bench {
namespace {

// The real uid on the "Uid:" line of <pid>/status is this process's.
bool ownProcess(int dir, const char* pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/status", pid);
    const int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char status[4096];
    const ssize_t n = read(fd, status, sizeof status - 1);
    close(fd);
    if (n <= 0) {
        return false;
    }
    // read() adds no terminator, and strstr needs one; the buffer kept a byte free for it.
    status[n] = '\0';
    // The leading newline ties the match to the start of a line. The six characters matched are
    // then skipped, and strtoul stops at the tab after the first number, which is the real uid.
    const char* uid = std::strstr(status, "\nUid:\t");
    return uid != nullptr && std::strtoul(uid + 6, nullptr, 10) == getuid();
}

} // namespace

std::uint32_t floorLookup(const char* name)
{
    const std::size_t length = std::strlen(name);
    const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return 0;
    }
    // The records are read in place, hence the alignment. Being static, the buffer is shared by
    // all calls, so two threads must not run this at once.
    alignas(dirent64) static char buffer[32768];
    std::uint32_t found = 0;
    ssize_t filled = 0;
    // getdents64 gives 0 at the end of the directory and -1 on an error; either ends the walk.
    while (found == 0 && (filled = getdents64(dir, buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset < filled;) {
            const auto* item = reinterpret_cast<const dirent64*>(buffer + offset);
            // Advancing before the checks lets every continue below move on to the next record.
            offset += item->d_reclen;
            if (item->d_name[0] < '1' || item->d_name[0] > '9') {
                continue;
            }
            char path[sizeof item->d_name + 8];
            const std::size_t digits = std::strlen(item->d_name);
            std::memcpy(path, item->d_name, digits);
            // Six bytes take in the terminator, and the eight spare bytes of path leave room for
            // them.
            std::memcpy(path + digits, "/comm", 6);
            const int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
            // A process can exit between the listing and this open, so a failure just skips it.
            if (fd < 0) {
                continue;
            }
            char comm[64];
            const ssize_t n = read(fd, comm, sizeof comm);
            close(fd);
            // comm isn't terminated, so the length check keeps the comparison within the bytes
            // read. The status file is opened only once the name matches, which spares the other
            // processes a second open and read.
            if (n > 0 && static_cast<std::size_t>(n) >= length && strncasecmp(comm, name, length) == 0 &&
                ownProcess(dir, item->d_name)) {
                found = static_cast<std::uint32_t>(std::strtoul(item->d_name, nullptr, 10));
                // This leaves only the inner loop; the outer one stops because found is no longer
                // 0.
                break;
            }
        }
    }
    close(dir);
    return found;
}

std::size_t floorList()
{
    const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return 0;
    }
    alignas(dirent64) static char buffer[32768];
    std::size_t listed = 0;
    ssize_t filled = 0;
    while ((filled = getdents64(dir, buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset < filled;) {
            const auto* item = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += item->d_reclen;
            // Process directories are told by a first digit of 1 to 9, so entries such as "self"
            // aren't counted.
            listed += item->d_name[0] >= '1' && item->d_name[0] <= '9' ? 1 : 0;
        }
    }
    close(dir);
    return listed;
}

bool floorRead(std::uint32_t pid, std::uint32_t address, std::int32_t& value)
{
    iovec local{&value, 4};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), 4};
    // The call gives the number of bytes moved, or -1; anything but the full four counts as a
    // failure.
    return process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0) == 4;
}

bool floorWrite(std::uint32_t pid, std::uint32_t address, std::int32_t value)
{
    // value is this function's own copy, so the kernel reads the four bytes from the local stack.
    iovec local{&value, 4};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), 4};
    return process_vm_writev(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0) == 4;
}

} // namespace tarvolin::bench
