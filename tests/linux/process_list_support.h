// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tests of the process list share: the plain walk they hold the
// platform's walk against, processes that sleep under a name (and, where the
// system allows it, under an identifier of the test's choosing), and a process
// that renames itself or execs under another name when told to.
//
// These tests run as the first process of a process namespace of their own
// (scripts/in-pid-namespace), so /proc lists only what they started and the
// platform reads the kernel's own list, as it does for users.

#include "memory/process_platform.h"
#include "tests/support/child_process.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// Entries compare and print whole, so a test shows where two lists part.
inline bool operator==(const ProcessEntry& a, const ProcessEntry& b)
{
    return a.id == b.id && a.exeFile == b.exeFile;
}
void PrintTo(const ProcessEntry& entry, std::ostream* out);

} // namespace tarvolin

namespace tarvolin::test {

// True when this program is the first process of a namespace of its own.
bool ownProcessList();
inline constexpr const char* ownProcessListMissing =
    "needs a process namespace of its own; run it through scripts/in-pid-namespace as root";

// The list as a plain walk sees it, the way the program used to read it: the
// directory's entries in its order, each <pid>/comm opened, read and closed.
std::vector<ProcessEntry> plainList(const std::string& root = "/proc");
// The first entry whose name matches, by the program's own rule; 0 when none.
std::uint32_t firstMatch(const std::vector<ProcessEntry>& list, std::string_view name);
// Every entry of one snapshot of the platform.
std::vector<ProcessEntry> listOf(ProcessPlatform& platform);

// A forked process that names itself and sleeps until it is ended; killed and
// reaped on destruction. With `pid`, it is made under exactly that identifier
// (clone3's set_tid, which needs CAP_SYS_ADMIN); check started().
class Sleeper {
public:
    explicit Sleeper(const std::string& name, pid_t pid = 0);
    ~Sleeper();
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    // SIGKILL, then reaped: its identifier is free again.
    void end();

private:
    pid_t pid_ = -1;
    int error_ = 0;
    bool reaped_ = false;
};

// tests/linux/named_process.cpp, started through a link of the given file
// name, so that is its name; it renames itself and execs when told to.
class NamedProcess {
public:
    // `links` is where the links are made.
    NamedProcess(const std::filesystem::path& links, const std::string& name);

    [[nodiscard]] std::uint32_t pid() const { return child_.pid(); }
    void rename(const std::string& name);
    void exec(const std::string& name);
    // The exec comes from a second thread, which takes over the identifier.
    void execFromSecondThread(const std::string& name);
    // Ends without being reaped: a zombie, still listed.
    void exitUnreaped();
    // SIGKILL, then reaped.
    void end() { child_.kill(); }

private:
    void expect(const std::string& command, const std::string& answer);

    std::filesystem::path links_;
    ChildProcess child_;
};

// A link named `name` in `links` to named_process, made once.
std::string namedProcessLink(const std::filesystem::path& links, const std::string& name);

// The state letter of /proc/<pid>/stat ('?' when it cannot be read).
char processState(std::uint32_t pid);

} // namespace tarvolin::test
