// tarvolin-helper: the one part of the trainer that may hold a capability
// (CAP_SYS_PTRACE, and CAP_DAC_OVERRIDE to open a closed process's memory
// file), for kernels that refuse the trainer's own transfers (Yama
// ptrace_scope 1, an emulator that is not dumpable). It moves the trainer's
// 4-byte values and nothing else:
//   - only for the user who started it: the asker's uid is its real uid;
//   - only in a plain process of that user: every uid and gid of it the
//     helper's real ones, no capability, a process and not a thread;
//   - only in a process named like the emulator;
//   - only at the cheat table's addresses, writing only the table's values,
//     and only where the process itself could read or write;
//   - only in the process that passed these checks (helper/target.h).
// It takes requests on its standard input, a socket its parent made, one per
// datagram, and answers each on the same socket (memory/linux/helper_protocol.h).
//
// It reads no environment (it clears it), loads nothing, stays non-dumpable so
// its own user cannot trace the capability out of it, keeps only its two
// capabilities and makes them effective only while it opens a target.

#include "helper/policy.h"
#include "helper/target.h"
#include "memory/linux/helper_protocol.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace tarvolin::helper {
namespace {

constexpr int requests = STDIN_FILENO;

// Before the first request: nothing from the caller's environment, no other
// descriptor, no way to gain or leak privilege.
bool harden()
{
    clearenv();
    signal(SIGPIPE, SIG_IGN);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // Set-id bits on this file are a mistake; run as the real user whatever the mode says.
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
        return false;
    }
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0 || chdir("/") != 0) {
        return false;
    }
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 &&
           prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 && holdCapabilities(false);
}

// The asker is whoever holds the other end of our socket.
bool askerIsOurUser()
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(requests, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == getuid();
}

Reply answer(std::string_view message)
{
    const std::optional<Request> request = parseRequest(message);
    if (!request || !tableAllows(*request) || !askerIsOurUser()) {
        return {Outcome::refused};
    }
    return serve(*request);
}

} // namespace
} // namespace tarvolin::helper

int main()
{
    using namespace tarvolin::helper;
    int type = 0;
    socklen_t size = sizeof type;
    if (!harden() || getsockopt(requests, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET ||
        !askerIsOurUser()) {
        return 2;
    }
    std::array<char, maxMessageBytes + 1> message{};
    for (;;) {
        const ssize_t n = recv(requests, message.data(), message.size(), MSG_TRUNC);
        if (n == 0) {
            return 0; // the trainer closed its end
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        const auto length = static_cast<std::size_t>(n);
        const Reply reply =
            length > maxMessageBytes ? Reply{Outcome::refused} : answer(std::string_view(message.data(), length));
        const std::string text = formatReply(reply);
        if (send(requests, text.data(), text.size(), MSG_NOSIGNAL) < 0) {
            return 1;
        }
    }
}
