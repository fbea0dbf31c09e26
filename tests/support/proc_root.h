// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder that stands in for /proc: the Linux platform lists it and reads
// <folder>/<pid>/comm and <pid>/status, so a trainer given it sees only what
// the test put there and never a simulator of a test running beside it.

#include "tests/support/temp_dir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin::test {

class ProcRoot {
public:
    // Shows each of `pids` as show() does.
    explicit ProcRoot(const std::vector<std::uint32_t>& pids = {});
    [[nodiscard]] std::string path() const { return dir_.path().string(); }

    // <pid> -> /proc/<pid>: the process under its own name; the entry dangles
    // once the process is gone, as a listed process that ended does.
    void show(std::uint32_t pid);
    // <pid> -> /proc/<pid>/cwd: the process's working folder, which must hold
    // a "comm" file with the name and a "status" file. It too vanishes with
    // the process.
    void showThroughWorkingFolder(std::uint32_t pid);
    // <pid>/comm holding `name`, and the process's status as it is now: a list
    // entry of the test's own making for a real process; it stays when the
    // process ends.
    void showAs(std::uint32_t pid, const std::string& name);
    // <pid> -> a folder that does not exist: listed, and gone before its name
    // could be read.
    void showGone(std::uint32_t pid);
    // An empty folder under `name`: an entry that is no process.
    void addFolder(const std::string& name);
    void remove(std::uint32_t pid);

private:
    TempDir dir_;
};

// The numeric entries of `folder` in the order the kernel lists them.
std::vector<std::uint32_t> listedPids(const std::string& folder);

} // namespace tarvolin::test
