// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting the game simulator (or any program) from a test, talking to it over
// its standard input and output, and making sure it is gone afterwards.

#include "platform/posix/unique_fd.h"
#include "tests/support/line_buffer.h"
#include "tests/support/sim_conversation.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {

inline constexpr std::chrono::milliseconds defaultDeadline{10'000};

// A started program with pipes on its standard streams. The destructor kills
// it with SIGKILL and reaps it if it is still there; should the test program
// die first, the kernel kills it when the thread that started it ends.
class ChildProcess {
public:
    // Throws std::runtime_error when the program cannot be started. Under
    // `underPid` it takes exactly that identifier (forkUnderPid), or throws
    // std::system_error when the system will not give that one out.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 std::optional<pid_t> underPid = std::nullopt);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

    // Writes all of `data` to the child's standard input; throws on failure.
    void write(const std::string& data, std::chrono::milliseconds deadline = defaultDeadline);
    void closeInput();
    // The next line of standard output, without '\n'; throws when the deadline
    // passes or the output ends first.
    std::string readLine(std::chrono::milliseconds deadline = defaultDeadline);
    // Everything the child wrote on standard error so far.
    const std::string& errorOutput();
    // What is left of standard output once the child has ended.
    std::string restOfOutput();

    bool running();
    void signal(int number);
    // The exit code, or 128 + the signal's number; throws when it outlives the deadline.
    int waitForExit(std::chrono::milliseconds deadline = defaultDeadline);
    // SIGKILL and reap now; nothing happens when it has already ended.
    void kill();

private:
    // Moves whatever is waiting on the child's output pipes into the buffers,
    // waiting at most `wait`. False once standard output has ended.
    bool pump(std::chrono::milliseconds wait);
    bool reap(bool block);

    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    UniqueFd input_;
    UniqueFd output_;
    UniqueFd error_;
    LineBuffer outputLines_;
    std::string errorBuffer_;
};

// The game simulator in a process of its own, spoken to through its line
// protocol. Lines that are not answers (the status line once a second) are
// kept for nextLine().
class SimProcess {
public:
    // Starts the simulator with these arguments and waits for its "ready" line.
    explicit SimProcess(std::vector<std::string> args = {"--mode", "still", "--quiet"});
    // Starts another program that speaks the simulator's protocol (a copy of
    // the simulator under another file name, the simulator under Wine...).
    SimProcess(const std::string& program, std::vector<std::string> args);
    ~SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The process that was started.
    [[nodiscard]] std::uint32_t pid() const { return child_.pid(); }
    // The identifier the program gave in its "ready" line.
    [[nodiscard]] std::uint32_t readyPid() const { return talk_.readyId(); }

    // All three throw std::runtime_error on an error answer or no answer.
    std::int32_t get(std::uint32_t address) { return talk_.get(address); }
    void set(std::uint32_t address, std::int32_t value) { talk_.set(address, value); }
    void step(int n = 1) { talk_.step(n); }
    // Sends one line and gives its answer without the "= " in front; an error
    // answer is given back, not thrown.
    std::string command(const std::string& line) { return talk_.command(line); }
    // Sends quit and waits for the exit code.
    int quit();

    // The next line that is not an answer.
    std::string nextLine(std::chrono::milliseconds deadline = defaultDeadline) { return talk_.nextLine(deadline); }

    void closeInput() { child_.closeInput(); }
    void signal(int number) { child_.signal(number); }
    int waitForExit(std::chrono::milliseconds deadline = defaultDeadline) { return child_.waitForExit(deadline); }
    void kill() { child_.kill(); }
    bool running() { return child_.running(); }
    const std::string& errorOutput() { return child_.errorOutput(); }
    SimConversation& conversation() { return talk_; }

private:
    ChildProcess child_;
    SimConversation talk_;
};

// The simulator's arguments `args` with a name of its own that no trainer
// looks for: every trainer on the machine that walks the real /proc writes its
// locked values into the first demul.exe it finds, and a stand-in list's
// entry for a process that ended follows its pid to whatever takes it next.
std::vector<std::string> privateSimArgs(std::vector<std::string> args = {"--mode", "still", "--quiet"});

// The simulator's binary, from the build.
std::string simulatorPath();
// refuse-process-vm from the build: runs a program behind the stand-in for a
// hardened kernel (refuse_process_vm.h).
std::string refuseProcessVmPath();

struct ProgramResult {
    int exitCode = 0; // or 128 + the signal's number
    std::string output;
    std::string errorOutput;
};
// Runs a program with nothing on its standard input, to its end; kills it and
// throws when it outlives the deadline.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds deadline = defaultDeadline);

// How many file descriptors this process has open, from /proc/self/fd.
std::size_t openFdCount();

// The value of `field` ("Uid", "CapEff") in the text of a /proc/<pid>/status,
// after its "Field:" and tab; noStatusField when the text has no such field,
// a word no field's value is, so a failure shows which one was missing.
inline constexpr std::string_view noStatusField = "(none)";
std::string statusFieldIn(const std::string& statusText, const std::string& field);
// The same of /proc/<pid>/status as it is now; noStatusField also when there
// is no such process.
std::string statusField(std::uint32_t pid, const std::string& field);
// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); throws when it is missing.
long ownStatusKiB(const std::string& field);

// /proc/<pid>/comm without its newline; empty when there is no such process.
std::string processName(std::uint32_t pid);

// setpriv's arguments that run `command` as `uid` and `gid` alone (real and
// effective, no supplementary group): ChildProcess("setpriv", setprivAs(...)).
std::vector<std::string> setprivAs(uid_t uid, gid_t gid, std::vector<std::string> command);

// This process as `uid` and `gid` alone: real, effective and saved, and no
// supplementary group; false when the system refuses (it takes root). Meant
// for a forked child that then plays that user.
bool becomeUser(uid_t uid, gid_t gid);

// fork(), with the child made under exactly `pid` (clone3's set_tid, which
// needs CAP_SYS_ADMIN in the pid namespace): 0 in the child, its pid in the
// parent, -1 with errno set when the system will not give out that one.
pid_t forkUnderPid(pid_t pid);

// A /proc/<pid>/status for a stand-in process list: a plain process of this
// test's own user, as the lookup and the helper read one.
std::string plainStatusText(std::uint32_t pid);
// Writes /proc/<pid>/status, as it is now, to `file`: a stand-in list's entry
// for a real process then says whose it is.
void copyStatus(std::uint32_t pid, const std::filesystem::path& file);

} // namespace tarvolin::test
