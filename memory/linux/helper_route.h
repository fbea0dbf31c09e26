// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The way round the kernel's refusal of the trainer's own transfers (Yama's
// ptrace_scope 1): the privileged helper, asked once a cycle for all of the
// cycle's refused moves in one process. It asks only of a process that the
// kernel would let the user reach without Yama, and warns once (AccessHint)
// why a refused emulator stays out of reach.

#include "memory/linux/access_hint.h"
#include "memory/linux/helper_client.h"
#include "memory/process_platform.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarvolin {

class HelperRoute {
public:
    // `hint` takes the warning; the helper at `helperPath` is started on
    // first use.
    HelperRoute(AccessHint& hint, std::string helperPath);
    ~HelperRoute();
    HelperRoute(const HelperRoute&) = delete;
    HelperRoute& operator=(const HelperRoute&) = delete;

    // Moves the items of process `pid` that the kernel refused, in one
    // request, and marks the ones that moved.
    void transfer(std::uint32_t pid, std::span<Transfer> items);

    // The helper's process while it runs, else -1, and the requests it was
    // sent (for tests and benchmarks).
    [[nodiscard]] pid_t helperPid() const;
    [[nodiscard]] std::size_t requestsSent() const;

private:
    // Whether the kernel would let this user reach `pid` without Yama; the
    // hint warns why not.
    bool reachable(std::uint32_t pid);
    // Warns why the helper gave no answer.
    void warnOfSilence();

    AccessHint& hint_;
    std::string helperPath_;
    std::unique_ptr<HelperClient> helper_;
    std::uint32_t reachablePid_ = 0; // the emulator last found reachable: a cache of one
};

} // namespace tarvolin
