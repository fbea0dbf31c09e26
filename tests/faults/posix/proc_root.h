#pragma once
// The POSIX side's own tools: a process list of the test's own making, and
// what Linux tells about this process.

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {

// A folder that stands in for /proc: the platform lists it and reads
// <folder>/<pid>/comm, so the trainer sees only what a test puts there and
// never a simulator of a test running beside it.
class ProcRoot {
public:
    ProcRoot();
    [[nodiscard]] std::string path() const { return dir_.path().string(); }

    // <pid> -> /proc/<pid>: the process under its own name; the entry dangles
    // once the process is gone, as a listed process that ended does.
    void show(std::uint32_t pid);
    // <pid> -> /proc/<pid>/cwd: the name is the "comm" file in the process's
    // working folder (see DemulInAFolder). It too vanishes with the process.
    void showThroughWorkingFolder(std::uint32_t pid);
    // <pid>/comm holding `name`, and the process's status as it is now: a list
    // entry of the test's own making for a real process; it stays when the
    // process ends.
    void showAs(std::uint32_t pid, const std::string& name);
    void remove(std::uint32_t pid);

private:
    TempDir dir_;
};

// The numeric entries of `folder` in the order the kernel lists them.
std::vector<std::uint32_t> listedPids(const std::string& folder);

// A simulator under a name of its own, so that no trainer looking for
// demul.exe in the real process list ever writes into it, which runs in a
// folder holding a "comm" file that says "demul.exe" and a copy of its status:
// a ProcRoot shows it under that name with showThroughWorkingFolder.
class DemulInAFolder {
public:
    // The simulator's arguments beyond its name; run as `user` when given
    // (this process must be root then).
    explicit DemulInAFolder(const std::vector<std::string>& args, std::optional<uid_t> user = std::nullopt);

    SimProcess& sim() { return sim_; }
    [[nodiscard]] std::uint32_t pid() const { return sim_.pid(); }

private:
    TempDir folder_;
    SimProcess sim_;
};

// A name no other test's simulator has: a prefix, this test program's pid and
// a count, at most 15 bytes as Linux keeps them.
std::string uniqueProcessName(std::string_view prefix);

} // namespace tarvolin::test
