#pragma once
// Processes on Linux: the list is the /proc directory, a process's executable
// name its /proc/<pid>/comm (Wine sets it to the .exe's name), and memory moves
// with process_vm_readv / process_vm_writev, which neither stop nor attach to
// the target. Between walks it keeps descriptors of the names it has read, and
// the list while nothing forks (kept_names.h), so a snapshot must not outlive
// its platform.

#include "memory/linux/helper_client.h"
#include "memory/linux/kept_names.h"
#include "memory/process_platform.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace tarvolin {

class LinuxProcessPlatform final : public ProcessPlatform {
public:
    // `procRoot` is where the process list is read; `hint` receives the one line
    // that names the fix the first time the system refuses access (null: none).
    // Transfers the kernel refuses (EPERM) are asked of the helper at
    // `helperPath`, which is started only then. It keeps as many names as the
    // open-file limit affords, and may raise the soft limit for that
    // (KeptNames::boundFromOpenFileLimit).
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

    // A handle's way round a refused transfer; none / false when that fails too.
    std::optional<std::int32_t> readThroughHelper(std::uint32_t pid, std::uint32_t address);
    bool writeThroughHelper(std::uint32_t pid, std::uint32_t address, std::int32_t value);

    // Prints the hint once: the refusal, its `cause`, and the fix.
    void accessRefused(const std::string& cause);
    [[nodiscard]] bool accessHintShown() const { return hintShown_.load(); }
    // The helper's process while it runs, else -1 (for tests).
    [[nodiscard]] pid_t helperPid() const;

    // The descriptors kept between walks, and how many it may keep.
    [[nodiscard]] std::size_t keptNames() const { return names_.size(); }
    [[nodiscard]] std::size_t keptNamesBound() const { return names_.bound(); }
    // Walks that took the list kept from the last one rather than listing /proc.
    [[nodiscard]] std::size_t walksOnKeptList() const { return names_.walksOnKeptList(); }

private:
    std::optional<helper::Reply> askHelper(const helper::Request& request);

    std::string procRoot_;
    std::FILE* hint_;
    std::string helperPath_;
    std::unique_ptr<HelperClient> helper_;
    std::atomic<bool> hintShown_{false};
    KeptNames names_;
};

} // namespace tarvolin
