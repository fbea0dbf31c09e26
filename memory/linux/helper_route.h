#pragma once
// The way round the kernel's refusal of the trainer's own transfers (Yama's
// ptrace_scope 1): the privileged helper, asked once a cycle for all of the
// cycle's refused moves in one process. It asks only of a process that the
// kernel would let the user reach without Yama, and says once, in one line,
// why a refused emulator stays out of reach.

#include "memory/linux/helper_client.h"
#include "memory/process_platform.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace tarvolin {

class HelperRoute {
public:
    // `hint` receives the one line (null: none); the helper at `helperPath`
    // is started on first use.
    HelperRoute(std::FILE* hint, std::string helperPath);
    ~HelperRoute();
    HelperRoute(const HelperRoute&) = delete;
    HelperRoute& operator=(const HelperRoute&) = delete;

    // Moves the items of process `pid` that the kernel refused, in one
    // request, and marks the ones that moved.
    void transfer(std::uint32_t pid, std::span<Transfer> items);

    [[nodiscard]] bool hintShown() const { return hintShown_; }
    // The helper's process while it runs, else -1, and the requests it was
    // sent (for tests and benchmarks).
    [[nodiscard]] pid_t helperPid() const;
    [[nodiscard]] std::size_t requestsSent() const;

private:
    // Prints the hint once: the refusal, its `cause`, and `fix` if there is one.
    void refused(const std::string& cause, const std::string& fix);

    std::FILE* hint_;
    std::string helperPath_;
    std::unique_ptr<HelperClient> helper_;
    bool hintShown_ = false;
};

} // namespace tarvolin
