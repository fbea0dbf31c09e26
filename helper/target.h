#pragma once
// The process one request is for, and the move of its four bytes. The target
// is held by its /proc folder and its memory file, both opened before any
// check: a folder stays bound to its one process, and a memory file to the
// memory that process had when it was opened. So when the process ends and
// its pid is given out again, or it runs another program (a set-uid one, say),
// the checks and the transfer cannot come apart: the transfer fails instead
// of reaching the newcomer.

#include "memory/linux/helper_protocol.h"
#include "memory/linux/unique_fd.h"

#include <variant>

namespace tarvolin::helper {

// Drops every capability but the helper's own two from the permitted set and
// sets the effective set to those two (`effective`) or to none.
bool holdCapabilities(bool effective);

class Target {
public:
    // Opens the process `request` names and checks it: a plain process of the
    // helper's user (every uid and gid its own, no capability, not a thread),
    // named like the emulator. Otherwise the reply that refuses it.
    static std::variant<Target, Reply> open(const Request& request);

    // The request's four bytes, moved only where the process itself could
    // move them: a read in a readable page, a write in a writable one.
    Reply transfer(const Request& request) const;

private:
    Target(UniqueFd memory, UniqueFd maps);

    UniqueFd memory_;
    UniqueFd maps_;
};

// Both halves, for a request the table allows from an asker of ours.
Reply serve(const Request& request);

} // namespace tarvolin::helper
