// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/helper_on_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

// Forks a child whose standard input is one end of a Unix socketpair, whose standard output is
// /dev/null and whose standard error is a pipe, then exchanges messages with it and collects its
// ending. Both constructors hand start() a callable that the child runs once its descriptors, user
// and hook are in place. The parent's socket end serves sending and receiving until finish()
// closes it, drains the pipe and reaps the child. A pid_ of -1 means nothing is left to reap, so
// the destructor may call finish() again.
extern char** environ;

namespace tarvolin::test {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point end)
{
    // Rounded up, so 0.3 ms left gives 1 and not an early 0; a passed end gives 0, since poll
    // takes a negative timeout as endless.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// The socket made while our effective ids are `owner`'s, so the kernel
// records them as its creator's.
std::array<int, 2> socketOf(const std::optional<UserIds>& owner, int type)
{
    std::array<int, 2> ends{-1, -1};
    // Group before user: once the effective uid is no longer 0, setegid to a foreign group would
    // be refused. The way back runs in reverse for the same reason, and also when socketpair
    // failed.
    const bool as = !owner || (setegid(owner->gid) == 0 && seteuid(owner->uid) == 0);
    const bool made = as && socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends.data()) == 0;
    if ((owner && (seteuid(0) != 0 || setegid(0) != 0)) || !made) {
        throw std::runtime_error("no socketpair");
    }
    return ends;
}

} // namespace

HelperOnSocket::HelperOnSocket(const std::string& program, HelperStart how)
{
    std::string path = program;
    std::vector<std::string> environment = how.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // An engaged but empty list leaves only the terminating null, so the program gets an empty
    // environment; only a disengaged optional passes on the test's own.
    char* const* const env = how.environment ? envp.data() : environ;
    std::array<char*, 2> argv{path.data(), nullptr};
    // execve returns only on failure; start() then ends the child with 127.
    start([&](int) { execve(argv[0], argv.data(), env); }, how);
}

HelperOnSocket::HelperOnSocket(const std::function<int(int socket)>& body, HelperStart how)
{
    // _exit skips the exit handlers and stdio buffers the child inherited from the test. Only the
    // low eight bits of the result survive: 256 reads as 0.
    start([&](int socket) { _exit(body(socket)); }, how);
}

void HelperOnSocket::start(const std::function<void(int socket)>& run, const HelperStart& how)
{
    const std::array<int, 2> ends = socketOf(how.socketOf, how.socketType);
    socket_ = UniqueFd(ends[0]);
    UniqueFd theirs(ends[1]);
    for (const std::string& message : how.queued) {
        if (!send(message)) {
            throw std::runtime_error("the queued message did not fit the socket");
        }
    }
    std::array<int, 2> errorPipe{-1, -1};
    // dup2 does not copy close-on-exec, so the standard streams outlive an exec while the original
    // descriptors close.
    if (pipe2(errorPipe.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    errors_ = UniqueFd(errorPipe[0]);
    const UniqueFd errorEnd(errorPipe[1]);
    const UniqueFd nowhere(open("/dev/null", O_WRONLY | O_CLOEXEC));
    pid_ = fork();
    if (pid_ == 0) {
        // Our end closed here too, so the child sees the test hang up.
        socket_.reset();
        errors_.reset();
        // Any failing step skips the rest and falls through to 127.
        if (dup2(theirs.get(), STDIN_FILENO) == STDIN_FILENO && dup2(nowhere.get(), STDOUT_FILENO) == STDOUT_FILENO &&
            dup2(errorEnd.get(), STDERR_FILENO) == STDERR_FILENO &&
            (!how.runAs || becomeUser(how.runAs->uid, how.runAs->gid)) && (!how.before || how.before())) {
            run(STDIN_FILENO);
        }
        _exit(127);
    }
    if (pid_ < 0) {
        throw std::runtime_error("no fork");
    }
}

// Taking the pid leaves -1 behind, so the moved-from object's destructor does not reap the child.
HelperOnSocket::HelperOnSocket(HelperOnSocket&& other) noexcept
    : socket_(std::move(other.socket_)), errors_(std::move(other.errors_)), pid_(std::exchange(other.pid_, -1)),
      answer_(std::move(other.answer_))
{
}

HelperOnSocket::~HelperOnSocket()
{
    finish();
}

bool HelperOnSocket::send(std::string_view message)
{
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // test.
    return socket_ &&
           ::send(socket_.get(), message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

std::string HelperOnSocket::reply(std::chrono::milliseconds wait)
{
    pollfd ready{socket_.get(), POLLIN, 0};
    if (!socket_ || poll(&ready, 1, static_cast<int>(wait.count())) != 1) {
        return std::string(noReply);
    }
    // A hangup also wakes poll; recv then gives 0, which reads as noReply, as an empty datagram
    // does.
    const ssize_t n = recv(socket_.get(), answer_.data(), answer_.size(), 0);
    return n > 0 ? std::string(answer_.data(), static_cast<std::size_t>(n)) : std::string(noReply);
}

std::string HelperOnSocket::ask(std::string_view message, std::chrono::milliseconds wait)
{
    return send(message) ? reply(wait) : std::string(notSent);
}

HelperOnSocket::Ending HelperOnSocket::finish(std::chrono::milliseconds deadline)
{
    socket_.reset();
    if (pid_ <= 0) {
        return {};
    }
    // Its standard error is drained meanwhile: a child blocked on a full pipe never ends.
    const auto end = Clock::now() + deadline;
    Ending ending;
    int status = 0;
    bool reaped = false;
    for (;;) {
        pollfd said{errors_.get(), POLLIN, 0};
        // Waits at most 10 ms, so a child that ends silently while its pipe stays open is still
        // noticed.
        if (errors_ && poll(&said, 1, std::min(10, millisecondsLeft(end))) == 1) {
            std::array<char, 512> buffer{};
            const ssize_t n = read(errors_.get(), buffer.data(), buffer.size());
            if (n > 0) {
                ending.errors.append(buffer.data(), static_cast<std::size_t>(n));
            } else {
                errors_.reset();
            }
        }
        // Once reaped, waitpid is not called again, which keeps the status already stored.
        reaped = reaped || waitpid(pid_, &status, WNOHANG) == pid_;
        if (reaped && !errors_) {
            break;
        }
        if (!reaped && Clock::now() >= end) {
            kill(pid_, SIGKILL);
            reaped = waitpid(pid_, &status, 0) == pid_;
        } else if (reaped && Clock::now() >= end) {
            break; // something it started keeps its standard error open
        } else if (!errors_) {
            // With the pipe closed no poll paces the loop; the pause keeps it from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    }
    pid_ = -1;
    errors_.reset();
    // An exit with 3 gives 3; a child killed at the deadline by SIGKILL, signal 9, gives 137.
    ending.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return ending;
}

} // namespace tarvolin::test
