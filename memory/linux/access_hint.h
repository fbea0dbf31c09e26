// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The warning the trainer prints when the system keeps it out of the
// emulator's memory: a silent -1 there is a trap for users, so one line, once
// a run, names the cause and the fix. Each cause and its fix is written here
// once, for that line and for `tarvolin --check`, so both say the same.

#include "platform/linux/proc/proc_status.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace tarvolin {

// Why the emulator's memory stays out of reach, and what would let the
// trainer in: a command that works from where the user stands, or empty when
// nothing the user can do helps.
struct AccessRefusal {
    std::string cause;
    std::string fix;
};

// Yama's ptrace_scope below `procRoot` (a /proc); none when the kernel has no Yama.
std::optional<int> yamaPtraceScope(const std::string& procRoot);

// Whether this process is in the system's own user namespace, the only one
// where the helper serves: its uid map is the identity.
bool inInitialUserNamespace();

// The warning line for `refusal`, newline included.
std::string warningLine(const AccessRefusal& refusal, const std::string& procRoot);

// What makes a process more than a plain one of its user, in words
// ("set-uid (uid 0 beside its user's 1000)"); empty for a plain process.
std::string privilegeOf(const ProcStatus& status);

// The refusals, by cause.
// The helper was not run: nothing trusted at its path (`why` says what).
AccessRefusal helperNotRun(const std::string& why);
// The kernel refused the helper too (EPERM): it holds no capability.
AccessRefusal helperWithoutCapability(const std::string& path);
// The helper ran and did not answer in time; it was stopped.
AccessRefusal helperHung(const std::string& path);
// The helper ended before it answered; `end` says how ("exit status 2").
AccessRefusal helperEnded(const std::string& path, const std::string& end);
// The helper's answer was none of the protocol's.
AccessRefusal helperGarbled(const std::string& path);
// The helper refused an emulator the trainer found plain and dumpable.
AccessRefusal helperRefusedEmulator();
// The emulator runs with more rights than its user (`status` says which); the
// process's /proc folder `folder` may name the file that gives them.
AccessRefusal privilegedEmulator(int folder, const ProcStatus& status);
// An emulator that is another user's (`uid`): it became one after the lookup,
// or was never looked up.
AccessRefusal otherUsersEmulator(std::uint32_t uid);
// A plain emulator that made itself non-dumpable.
AccessRefusal nonDumpableEmulator();

class AccessHint {
public:
    // The line goes to `out` (null: nowhere); the kernel's Yama setting is read
    // below `procRoot`, the process list the platform was given.
    AccessHint(std::FILE* out, std::string procRoot) : out_(out), procRoot_(std::move(procRoot)) {}

    // Keeps the first refusal of the run and prints its warning line; any
    // later one changes nothing.
    void warnOnce(AccessRefusal refusal);
    [[nodiscard]] bool shown() const { return first_.has_value(); }
    // The refusal the line named, if any.
    [[nodiscard]] const std::optional<AccessRefusal>& first() const { return first_; }

private:
    std::FILE* out_;
    std::string procRoot_;
    std::optional<AccessRefusal> first_;
};

} // namespace tarvolin
