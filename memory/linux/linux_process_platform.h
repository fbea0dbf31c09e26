// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Processes on Linux: the list is the /proc directory, a process's executable
// name its /proc/<pid>/comm (Wine sets it to the .exe's name), and memory moves
// as linux_process_handle.h says. Between walks it keeps the descriptors of the names the last
// walk read, so a snapshot must not outlive its platform, and the platform is
// used from one thread.

#include "memory/linux/helper_client.h"
#include "memory/linux/helper_route.h"
#include "platform/posix/unique_fd.h"
#include "memory/process_platform.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarvolin {

class LinuxProcessPlatform final : public ProcessPlatform {
public:
    // `procRoot` is where the process list is read; `hint` receives the one line
    // that names the fix the first time the system refuses access (null: none).
    // Transfers the kernel refuses (EPERM) are asked of the helper at
    // `helperPath`, which is started only then. It keeps as many names as the
    // open-file limit affords, less what the rest of the program may need, and
    // no more than 4096; it raises the soft limit toward the hard one for that.
    // Nothing in the program waits on descriptors with select(), so high
    // numbers do no harm.
    explicit LinuxProcessPlatform(std::string procRoot = "/proc", std::FILE* hint = stderr,
                                  std::string helperPath = defaultHelperPath());
    // The same, keeping at most `keptNamesBound` names.
    LinuxProcessPlatform(std::string procRoot, std::FILE* hint, std::string helperPath, std::size_t keptNamesBound);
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

    // The descriptors kept between walks, and how many it may keep.
    [[nodiscard]] std::size_t keptNames() const { return kept_.size(); }
    [[nodiscard]] std::size_t keptNamesBound() const { return keptBound_; }

private:
    class Walk;
    // The descriptor of a process's <pid>/comm, and the last walk that read it.
    struct KeptName {
        UniqueFd comm;
        std::uint64_t walk = 0;
    };

    // Out of descriptors: the kept ones go, and half as many are kept from then
    // on. False when none was kept.
    bool giveWay() noexcept;

    std::string procRoot_;
    AccessHint hint_;
    HelperRoute route_;
    std::unordered_map<std::uint32_t, KeptName> kept_; // by identifier
    std::size_t keptBound_;
    dev_t keptDevice_ = 0; // the list the kept descriptors belong to
    std::uint64_t walks_ = 0;
};

} // namespace tarvolin
