// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/linux/linux_sim_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace tarvolin::sim {

namespace {

// The kernel keeps 15 bytes of a thread's name.
constexpr std::size_t maxNameBytes = 15;

// A system call's result, 0 or -1 with errno, as done or refused with the error's text.
Outcome callOutcome(int result)
{
    if (result != 0) {
        return refuse(std::strerror(errno));
    }
    return {};
}

void writeLine(std::FILE* stream, std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

LinuxSimPlatform::LinuxSimPlatform()
{
    // A descriptor we open must never land on a closed standard stream.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                close(opened);
            }
        }
    }
    // Nobody reading our output is no reason to end: the game's memory is
    // what matters to the programs beside it.
    std::signal(SIGPIPE, SIG_IGN);

    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &ending, nullptr) != 0) {
        throw std::runtime_error(std::string("sigprocmask: ") + std::strerror(errno));
    }
    signalFd_ = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
    }
}

LinuxSimPlatform::~LinuxSimPlatform()
{
    if (pages_ != nullptr) {
        munmap(pages_, pagesSize_);
    }
    close(signalFd_);
}

Result<std::span<std::byte>> LinuxSimPlatform::reserve(std::uint32_t address, std::size_t size)
{
    void* const wanted = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    void* const got =
        mmap(wanted, size, PROT_READ | PROT_WRITE, MAP_FIXED_NOREPLACE | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) {
        const int code = errno;
        return refuse(code == EEXIST ? "something else is already mapped there" : std::strerror(code));
    }
    if (got != wanted) {
        // Kernels before 4.17 take the flag as a mere hint.
        munmap(got, size);
        return refuse("the kernel placed the pages elsewhere (Linux 4.17 or later is needed)");
    }
    pages_ = got;
    pagesSize_ = size;
    return std::span<std::byte>{static_cast<std::byte*>(got), size};
}

Outcome LinuxSimPlatform::setProcessName(const std::string& name)
{
    if (name.size() > maxNameBytes) {
        return refuse("Linux keeps at most " + std::to_string(maxNameBytes) + " bytes of a process name");
    }
    return callOutcome(prctl(PR_SET_NAME, name.c_str(), 0, 0, 0));
}

void LinuxSimPlatform::allowTracing()
{
    // Under Yama's ptrace_scope 1 only a declared tracer may read our memory;
    // any process of ours may. Without Yama the call fails and nothing is needed.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
}

Outcome LinuxSimPlatform::withdraw(std::span<std::byte> pages)
{
    // Fresh inaccessible pages in place of these: the range stays ours, so
    // nothing else is mapped there, but no read or write gets through.
    void* const got =
        mmap(pages.data(), pages.size(), PROT_NONE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (got == MAP_FAILED) {
        return refuse(std::strerror(errno));
    }
    return {};
}

Outcome LinuxSimPlatform::refuseAccess()
{
    // A process that is not dumpable may only be read by one with
    // CAP_SYS_PTRACE, whatever its user.
    return callOutcome(prctl(PR_SET_DUMPABLE, 0, 0, 0, 0));
}

Outcome LinuxSimPlatform::dropPrivilege()
{
    // The kernel made a set-id start non-dumpable at exec, and it stays so
    // after this: only a later exec or PR_SET_DUMPABLE opens it again.
    const gid_t gid = getgid();
    const uid_t uid = getuid();
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
        return refuse(std::strerror(errno));
    }
    return {};
}

std::uint32_t LinuxSimPlatform::processId()
{
    return static_cast<std::uint32_t>(getpid());
}

Input LinuxSimPlatform::waitForInput(std::chrono::milliseconds timeout)
{
    if (auto input = lines_.next()) {
        return *input;
    }
    const auto deadline = now() + timeout;
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
        const int wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        const bool reading = lines_.open();
        const int ready = poll(fds, reading ? 2 : 1, wait);
        if (ready < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                return {Input::Kind::stop, {}};
            }
        }
        if (ready > 0 && reading && fds[1].revents != 0) {
            char buffer[LineFramer::readSize];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0) {
                lines_.append({buffer, static_cast<std::size_t>(got)});
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // Closed, or never opened.
                lines_.close();
            }
            if (auto input = lines_.next()) {
                return *input;
            }
        }
        if (ready == 0 || now() >= deadline) {
            return {Input::Kind::timeout, {}};
        }
    }
}

void LinuxSimPlatform::writeOut(std::string_view line)
{
    writeLine(stdout, line);
}

void LinuxSimPlatform::writeError(std::string_view line)
{
    writeLine(stderr, line);
}

} // namespace tarvolin::sim
