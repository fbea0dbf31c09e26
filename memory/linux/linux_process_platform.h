#pragma once
// Processes on Linux: the list is the /proc directory, a process's executable
// name its /proc/<pid>/comm (Wine sets it to the .exe's name), and memory moves
// with process_vm_readv / process_vm_writev, which neither stop nor attach to
// the target. Between walks it keeps descriptors of the names it has read
// (kept_names.h), so a snapshot must not outlive its platform.

#include "memory/linux/kept_names.h"
#include "memory/process_platform.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace tarvolin {

class LinuxProcessPlatform final : public ProcessPlatform {
public:
    // `procRoot` is where the process list is read; `hint` receives the one line
    // that names the fix the first time the system refuses access (null: none).
    // It keeps as many names as the open-file limit affords, and may raise the
    // soft limit for that (KeptNames::boundFromOpenFileLimit).
    explicit LinuxProcessPlatform(std::string procRoot = "/proc", std::FILE* hint = stderr);
    // The same, keeping at most `keptNamesBound` names.
    LinuxProcessPlatform(std::string procRoot, std::FILE* hint, std::size_t keptNamesBound);

    std::unique_ptr<ProcessSnapshot> snapshotProcesses() override;
    // There is no handle to open on Linux: the access mask has no meaning here,
    // and the handle only carries the identifier. 0 and identifiers beyond the
    // kernel's range give none.
    std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t accessMask) override;

    // Called by a handle when the kernel said EPERM; prints the hint once.
    void accessRefused();
    [[nodiscard]] bool accessHintShown() const { return hintShown_.load(); }

    // The descriptors kept between walks, and how many it may keep.
    [[nodiscard]] std::size_t keptNames() const { return names_.size(); }
    [[nodiscard]] std::size_t keptNamesBound() const { return names_.bound(); }

private:
    std::string procRoot_;
    std::FILE* hint_;
    std::atomic<bool> hintShown_{false};
    KeptNames names_;
};

} // namespace tarvolin
