// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulator that only a /proc stand-in shows as demul.exe, and names no
// other test's simulator has.

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {

// A simulator under a name of its own, so that no trainer looking for
// demul.exe in the real process list ever writes into it, which runs in a
// folder holding a "comm" file that says "demul.exe" and a copy of its status:
// a ProcRoot (tests/support/proc_root.h) shows it under that name with
// showThroughWorkingFolder.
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
