// tarvolin-helper: the one part of the trainer that may hold CAP_SYS_PTRACE,
// for kernels that refuse the trainer's own transfers (Yama ptrace_scope 1, an
// emulator that is not dumpable). It moves the trainer's 4-byte values and
// nothing else:
//   - only for the user who started it: the asker's and the target's real uid
//     must both be its own real uid;
//   - only in a process named like the emulator;
//   - only at the cheat table's addresses, writing only the table's values.
// It takes requests on its standard input, a socket its parent made, one per
// datagram, and answers each on the same socket (memory/linux/helper_protocol.h).
//
// It reads no environment (it clears it), loads nothing, stays non-dumpable so
// its own user cannot trace the capability out of it, keeps only CAP_SYS_PTRACE
// and makes that one effective only around a transfer.

#include "helper/policy.h"
#include "memory/linux/helper_protocol.h"
#include "memory/linux/unique_fd.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tarvolin::helper {
namespace {

constexpr int requests = STDIN_FILENO;

// Sets the effective set to `effective` and the permitted set to what it was,
// less everything but CAP_SYS_PTRACE.
bool setCapabilities(bool effective)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (syscall(SYS_capget, &header, data.data()) != 0) {
        return false;
    }
    constexpr std::uint32_t ptraceBit = 1u << CAP_SYS_PTRACE; // CAP_SYS_PTRACE is 19: the first word
    const std::uint32_t permitted = data[0].permitted & ptraceBit;
    data = {};
    data[0].permitted = permitted;
    data[0].effective = effective ? permitted : 0;
    return syscall(SYS_capset, &header, data.data()) == 0;
}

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
           prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 && setCapabilities(false);
}

// The asker is whoever holds the other end of our socket.
bool askerIsOurUser()
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(requests, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == getuid();
}

std::string readSmallFile(int folder, const char* name)
{
    const UniqueFd file(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::array<char, 4096> text{};
    const ssize_t n = file.get() < 0 ? -1 : read(file.get(), text.data(), text.size());
    return n > 0 ? std::string(text.data(), static_cast<std::size_t>(n)) : std::string();
}

bool realUidIsOurs(std::string_view status)
{
    // "Uid:\t<real>\t<effective>\t<saved>\t<fs>"
    const std::size_t at = status.find("\nUid:\t");
    if (at == std::string_view::npos) {
        return false;
    }
    const std::string_view rest = status.substr(at + 6);
    const std::string expected = std::to_string(getuid());
    return rest.substr(0, expected.size()) == expected && rest.size() > expected.size() &&
           rest[expected.size()] == '\t';
}

// The target's checks go through a descriptor of its /proc folder, which stays
// bound to that one process: once it has ended and its pid is reused, reads
// through it fail instead of describing the newcomer.
bool targetAllowed(int folder)
{
    std::string comm = readSmallFile(folder, "comm");
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    return !comm.empty() && targetNameAllowed(comm) && realUidIsOurs(readSmallFile(folder, "status"));
}

bool stillThere(int folder)
{
    return !readSmallFile(folder, "comm").empty();
}

Reply transfer(const Request& request, int folder)
{
    std::int32_t value = request.value;
    const iovec local{&value, sizeof value};
    const iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(request.address)), sizeof value};
    const auto pid = static_cast<pid_t>(request.pid);
    // The narrowest window we can give the pid: checked just before the
    // transfer, and a read that may have met a newcomer is not passed on.
    if (!stillThere(folder)) {
        return {Outcome::failed, 0, ESRCH};
    }
    setCapabilities(true);
    const ssize_t moved = request.operation == Operation::read ? process_vm_readv(pid, &local, 1, &remote, 1, 0)
                                                               : process_vm_writev(pid, &local, 1, &remote, 1, 0);
    const int error = errno;
    setCapabilities(false);
    if (moved != sizeof value) {
        return {Outcome::failed, 0, moved < 0 ? error : EFAULT};
    }
    if (!stillThere(folder)) {
        return {Outcome::failed, 0, ESRCH};
    }
    return {Outcome::done, request.operation == Operation::read ? value : 0, 0};
}

Reply serve(std::string_view message)
{
    const std::optional<Request> request = parseRequest(message);
    if (!request || !tableAllows(*request) || !askerIsOurUser()) {
        return {Outcome::refused};
    }
    const std::string folderPath = "/proc/" + std::to_string(request->pid);
    const UniqueFd folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        return {Outcome::failed, 0, ESRCH};
    }
    if (!targetAllowed(folder.get())) {
        return {Outcome::refused};
    }
    return transfer(*request, folder.get());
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
            length > maxMessageBytes ? Reply{Outcome::refused} : serve(std::string_view(message.data(), length));
        const std::string text = formatReply(reply);
        if (send(requests, text.data(), text.size(), MSG_NOSIGNAL) < 0) {
            return 1;
        }
    }
}
