// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolin-helper: the one part of the trainer that may hold a capability,
// CAP_SYS_PTRACE, for kernels whose Yama rule refuses the trainer's own
// transfers (ptrace_scope 1). It does what that rule forbids and nothing more,
// moving the trainer's 4-byte values:
//   - only for the user who started it: the asker's uid is its real uid;
//   - only in a plain process of that user: every uid and gid of it the
//     helper's real ones, no capability, a process and not a thread, and
//     dumpable (the kernel's own rule for a process's user);
//   - only in a process named like the emulator;
//   - only at the cheat table's addresses, writing only the table's values,
//     and only where the process itself could read or write;
//   - only in the process that passed these checks (helper/target.h);
//   - only in the initial user namespace, where ids mean what they say.
// It takes one request a refresh cycle on its standard input, a socket its
// parent made, and answers each on the same socket
// (platform/linux/wire/helper_protocol.h).
//
// It reads no environment (it clears it), loads nothing, stays non-dumpable so
// its own user cannot trace the capability out of it, keeps only its one
// capability and makes it effective only while it opens a target.

#include "helper/capability.h"
#include "helper/server.h"
#include "platform/linux/wire/helper_protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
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

std::string answer(Server& server, std::string_view message)
{
    const std::optional<Request> request = parseRequest(message);
    if (!request) {
        return formatReplies(std::array{Reply{ItemOutcome::refused}});
    }
    if (!askerIsOurUser()) {
        return formatReplies(std::vector<Reply>(request->items.size(), Reply{ItemOutcome::refused}));
    }
    return formatReplies(server.serve(*request));
}

// An id map that is the identity: "0 0 4294967295", one line.
bool identityMap(const char* path)
{
    const UniqueFd file(open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::array<char, 128> text{};
    const ssize_t n = file ? read(file.get(), text.data(), text.size()) : -1;
    unsigned long inside = 1;
    unsigned long outside = 1;
    unsigned long count = 0;
    int used = 0;
    return n > 0 && static_cast<std::size_t>(n) < text.size() &&
           std::sscanf(text.data(), "%lu %lu %lu\n%n", &inside, &outside, &count, &used) == 3 && used == n &&
           inside == 0 && outside == 0 && count == 4294967295UL;
}

// Outside the initial user namespace the ids in a status file are another
// namespace's view, and a process of someone else can show ours.
bool inInitialUserNamespace()
{
    return identityMap("/proc/self/uid_map") && identityMap("/proc/self/gid_map");
}

// recv gives 0 both for an empty datagram and when the trainer closed its
// end; only the second hangs the socket up.
bool peerGone()
{
    pollfd socket{requests, POLLRDHUP, 0};
    return poll(&socket, 1, 0) == 1 && (socket.revents & (POLLHUP | POLLRDHUP)) != 0;
}

} // namespace
} // namespace tarvolin::helper

int main()
{
    using namespace tarvolin::helper;
    if (!inInitialUserNamespace()) {
        std::fputs("tarvolin-helper: serves only in the initial user namespace\n", stderr);
        return 2;
    }
    int type = 0;
    socklen_t size = sizeof type;
    if (!harden() || getsockopt(requests, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET ||
        !askerIsOurUser()) {
        return 2;
    }
    std::array<char, maxMessageBytes + 1> message{};
    Server server;
    for (;;) {
        const ssize_t n = recv(requests, message.data(), message.size(), MSG_TRUNC);
        if (n == 0 && peerGone()) {
            return 0; // the trainer closed its end
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        const auto length = static_cast<std::size_t>(n);
        const std::string text = length > maxMessageBytes ? formatReplies(std::array{Reply{ItemOutcome::refused}})
                                                          : answer(server, std::string_view(message.data(), length));
        if (send(requests, text.data(), text.size(), MSG_NOSIGNAL) < 0) {
            return 1;
        }
    }
}
