// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/linux/process_list_support.h"

#include "memory/process_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tarvolin {

// Gives process-list tests a reference to compare against and processes they can steer. One half
// walks a proc-style folder with plain directory and file calls, or drains a platform's snapshot,
// into entry lists that compare directly. The other half starts child processes and returns only
// once each has reported over a pipe that it runs under its name, so a list read afterwards
// already shows it. Failures in setup throw, except a refused fork or clone, which the caller
// finds by asking the object.
void PrintTo(const ProcessEntry& entry, std::ostream* out)
{
    *out << entry.id << ":" << entry.exeFile;
}

} // namespace tarvolin

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;

// Accepts a name only when all of it is a decimal number without a leading zero: "self", "0",
// "12ab" and the overflowing "4294967296" all give nullopt. Zero is therefore never an identifier
// here, which leaves it free to mean no match in firstMatch.
std::optional<std::uint32_t> pidOf(std::string_view name)
{
    std::uint32_t pid = 0;
    if (name.empty() || name.front() < '1' || name.front() > '9') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end != name.data() + name.size()) {
        return std::nullopt;
    }
    return pid;
}

} // namespace

bool ownProcessList()
{
    return getpid() == 1;
}

std::vector<ProcessEntry> plainList(const std::string& root)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(root.c_str()), closedir);
    if (!dir) {
        throw std::system_error(errno, std::generic_category(), "opendir " + root);
    }
    std::vector<ProcessEntry> list;
    while (const dirent* item = readdir(dir.get())) {
        const auto pid = pidOf(item->d_name);
        if (!pid) {
            continue;
        }
        // A process can end between the directory read and this open, or between the open and the
        // read below; either way its entry is left out and the walk goes on.
        const int fd = openat(dirfd(dir.get()), (std::string(item->d_name) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::array<char, 64> text{};
        const ssize_t n = read(fd, text.data(), text.size());
        close(fd);
        if (n <= 0) {
            continue;
        }
        auto length = static_cast<std::size_t>(n);
        // The kernel ends the name with a newline: "sleeper\n" reads as 8 bytes and is kept as 7.
        if (text[length - 1] == '\n') {
            --length;
        }
        list.push_back({*pid, std::string(text.data(), length)});
    }
    return list;
}

std::uint32_t firstMatch(const std::vector<ProcessEntry>& list, std::string_view name)
{
    for (const ProcessEntry& entry : list) {
        if (nameMatches(name, entry.exeFile)) {
            return entry.id;
        }
    }
    return 0;
}

std::vector<ProcessEntry> listOf(ProcessPlatform& platform)
{
    std::vector<ProcessEntry> list;
    const auto snapshot = platform.snapshotProcesses();
    if (!snapshot) {
        throw std::runtime_error("no snapshot");
    }
    ProcessEntry entry;
    while (snapshot->next(entry)) {
        list.push_back(entry);
    }
    return list;
}

Sleeper::Sleeper(const std::string& name, pid_t pid)
{
    // Filled before the fork so the child need not allocate. At most 15 characters are copied, so
    // the last byte stays zero and ends the string.
    std::array<char, 16> comm{};
    std::copy_n(name.data(), std::min(name.size(), comm.size() - 1), comm.data());
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    const pid_t parent = getpid();
    long got = 0;
    if (pid > 0) {
        pid_t wanted = pid;
        // With no flags set, clone3 behaves like fork: the child goes on from here with its own
        // copy of memory and gets 0.
        clone_args args{};
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted);
        args.set_tid_size = 1;
        got = syscall(SYS_clone3, &args, sizeof args);
    } else {
        got = fork();
    }
    if (got == 0) {
        // Only async-signal-safe calls in the child.
        close(ready[0]);
        // The death signal is not sent for a parent that went before this call, so the parent's
        // identifier is compared afterwards.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            _exit(1);
        }
        prctl(PR_SET_NAME, comm.data(), 0, 0, 0);
        const char named = 'n';
        if (write(ready[1], &named, 1) != 1) {
            _exit(1);
        }
        close(ready[1]);
        for (;;) {
            pause();
        }
    }
    // Read before close, which could overwrite errno.
    error_ = got < 0 ? errno : 0;
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking forever.
    close(ready[1]);
    if (got > 0) {
        pid_ = static_cast<pid_t>(got);
        char named = 0;
        ssize_t n = 0;
        while ((n = read(ready[0], &named, 1)) < 0 && errno == EINTR) {
        }
        if (n != 1) {
            close(ready[0]);
            // A constructor that throws runs no destructor, so the child is killed and reaped
            // here.
            end();
            throw std::runtime_error("a sleeper did not name itself");
        }
    }
    close(ready[0]);
}

Sleeper::~Sleeper()
{
    end();
}

void Sleeper::end()
{
    // Once reaped, the identifier may belong to another process, so a second call must not signal
    // it. pid_ keeps its value, and pid() still answers.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
}

std::string namedProcessLink(const fs::path& links, const std::string& name)
{
    const fs::path link = links / name;
    if (!fs::is_symlink(link)) {
        fs::create_symlink(TARVOLIN_NAMED_PROCESS, link);
    }
    return link.string();
}

NamedProcess::NamedProcess(const fs::path& links, const std::string& name)
    : links_(links), child_(namedProcessLink(links, name), {})
{
    if (child_.readLine() != "ready") {
        throw std::runtime_error("named_process did not start");
    }
}

void NamedProcess::expect(const std::string& command, const std::string& answer)
{
    child_.write(command + "\n");
    const std::string line = child_.readLine();
    if (line != answer) {
        throw std::runtime_error("named_process answered '" + line + "' to '" + command + "'");
    }
}

void NamedProcess::rename(const std::string& name)
{
    expect("rename " + name, "renamed");
}

void NamedProcess::exec(const std::string& name)
{
    // The pipes outlive the exec, so this "ready" comes from the new program image, when the new
    // name is already in place.
    expect("exec " + namedProcessLink(links_, name), "ready");
}

void NamedProcess::execFromSecondThread(const std::string& name)
{
    expect("thread-exec " + namedProcessLink(links_, name), "ready");
}

void NamedProcess::exitUnreaped()
{
    child_.write("exit\n");
    const auto end = std::chrono::steady_clock::now() + defaultDeadline;
    // Polls because waiting for the child would reap it and take the zombie off the list.
    while (processState(pid()) != 'Z') {
        if (std::chrono::steady_clock::now() > end) {
            throw std::runtime_error("named_process did not end");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

char processState(std::uint32_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The name may itself hold spaces and parentheses, so the last one counts: in "42 (a) b) S 1"
    // it is at 8, and the state at 10.
    const std::size_t end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

} // namespace tarvolin::test
