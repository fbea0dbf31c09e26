// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Processes on Linux: the list is the /proc directory, a process's executable
// name its /proc/<pid>/comm (Wine sets it to the .exe's name), and memory moves
// as linux_process_handle.h says. Between walks it keeps a cache of the comm
// descriptors the last walk read and marks the kernel threads it met, so a
// snapshot must not outlive its platform, and the platform is used from one
// thread.

#include "memory/linux/helper_client.h"
#include "memory/linux/helper_route.h"
#include "platform/posix/unique_fd.h"
#include "memory/process_platform.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarvolin {

class LinuxProcessPlatform final : public ProcessPlatform {
public:
    // Whether the process `pid` listed in the directory `procDir` is a kernel
    // thread; by default, Linux's flag for one in its <pid>/stat.
    using KernelThreadRule = std::function<bool(int procDir, std::uint32_t pid)>;

    // `procRoot` is where the process list is read; `hint` receives the one line
    // that names the fix the first time the system refuses access (null: none).
    // Transfers the kernel refuses (EPERM) are asked of the helper at
    // `helperPath`, which is started only then. Its cache holds as many comm
    // descriptors as the open-file limit affords, less what the rest of the
    // program may need, and no more than 4096; it raises the soft limit toward
    // the hard one for that. Nothing in the program waits on descriptors with
    // select(), so high numbers do no harm.
    explicit LinuxProcessPlatform(std::string procRoot = "/proc", std::FILE* hint = stderr,
                                  std::string helperPath = defaultHelperPath());
    // The same, its cache bounded to `commCacheBound` descriptors; with
    // `kernelThread`, that rule in place of the flag (for tests).
    LinuxProcessPlatform(std::string procRoot, std::FILE* hint, std::string helperPath, std::size_t commCacheBound,
                         KernelThreadRule kernelThread = {});
    ~LinuxProcessPlatform() override;
    LinuxProcessPlatform(const LinuxProcessPlatform&) = delete;
    LinuxProcessPlatform& operator=(const LinuxProcessPlatform&) = delete;

    std::unique_ptr<ProcessSnapshot> snapshotProcesses() override;
    // There is no handle to open on Linux: the access mask has no meaning here,
    // and the handle only carries the identifier. 0 and identifiers beyond the
    // kernel's range give none.
    std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t accessMask) override;

    // Whether the one line was printed; the helper's process while it runs,
    // else -1; the requests it was sent (for tests).
    [[nodiscard]] bool accessHintShown() const { return hint_.shown(); }
    [[nodiscard]] pid_t helperPid() const { return route_.helperPid(); }
    [[nodiscard]] std::size_t helperRequests() const { return route_.requestsSent(); }

    // The comm descriptors cached between walks, and how many it may cache;
    // the kernel threads marked (for tests).
    [[nodiscard]] std::size_t cachedCommDescriptors() const { return cachedComms_; }
    [[nodiscard]] std::size_t commCacheBound() const { return commBound_; }
    [[nodiscard]] std::size_t markedKernelThreads() const;

private:
    class Walk;
    // A process the last walk met, by identifier.
    struct Known {
        // Its entry's inode in the list: procfs gives a reused identifier another.
        ino_t entry = 0;
        // Never the emulator, and never read again while it is listed.
        bool kernelThread = false;
        // Its cached <pid>/comm, where the cache had room.
        UniqueFd comm;
        // The last walk that met it.
        std::uint64_t walk = 0;
    };

    // Out of descriptors: the cache is dropped, and half as many descriptors
    // are cached from then on. False when it held none.
    bool dropCommCache() noexcept;
    void forget(std::uint32_t pid);

    std::string procRoot_;
    AccessHint hint_;
    HelperRoute route_;
    KernelThreadRule kernelThread_;
    std::unordered_map<std::uint32_t, Known> known_;
    std::size_t cachedComms_ = 0; // entries of known_ that hold a descriptor
    std::size_t commBound_;
    dev_t knownDevice_ = 0; // the list known_ belongs to
    std::uint64_t walks_ = 0;
};

} // namespace tarvolin
