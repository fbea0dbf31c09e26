// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/child_process.h"

#include "tests/support/file_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs with their standard streams on pipes, talks to them under deadlines, and kills
// and reaps them when their object goes. The constructor of ChildProcess forks, learns over a
// fourth pipe whether exec worked, and keeps the parent's ends. From then on pump moves what the
// child wrote into buffers, and the reading and waiting methods go through it, so a full pipe does
// not stall the child meanwhile. reap records the exit status once, and after that no signal is
// sent to the pid. The remaining helpers run whole programs, switch users, and read, copy or make
// up /proc status text.
extern char** environ;

namespace tarvolin::test {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// Reads errno itself, so call it before anything else can change errno.
[[noreturn]] void failErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Rounds up: with 0.3 ms left it gives 1, where 0 would make poll return at once and the caller
// spin. A moment already past gives 0. The cap of 60'000 keeps the value within int; callers loop,
// so a longer deadline just takes several polls.
int millisecondsLeft(Clock::time_point end)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

void setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        failErrno("fcntl");
    }
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Close-on-exec, so children other tests start at the same time do not keep
// our ends open.
Pipe makePipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        failErrno("pipe2");
    }
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// PATH is searched before fork, so the child only calls execve.
std::string resolveProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos) {
        return program;
    }
    const char* path = std::getenv("PATH");
    // An unset PATH gets these directories. A PATH that is set but empty is one empty entry, which
    // means the current directory.
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty entry stands for the current directory: \"/a::/b\" is searched as /a, then .,
        // then /b.
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            // Found nowhere: execve gets the bare name, and its error comes back through the
            // constructor as \"cannot start\".
            return program;
        }
        dirs.remove_prefix(colon + 1);
    }
}

// Blocks SIGPIPE for this thread while it lives, and swallows a SIGPIPE that
// a write raised meanwhile, so writing to a child that ended gives EPIPE and
// never ends the test program.
class NoSigpipe {
public:
    NoSigpipe()
    {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Noted before blocking: a SIGPIPE that was already pending is not ours, and the
        // destructor must leave it alone.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
    }
    ~NoSigpipe()
    {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                // A zero timeout takes the pending signal without waiting for one.
                const timespec none{};
                sigtimedwait(&pipeSet_, nullptr, &none);
            }
        }
        // Has to come last. Unblocking while our SIGPIPE is still pending would deliver it, and by
        // default that ends the process.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t pipeSet_{};
    sigset_t old_{};
    bool wasPending_ = false;
};

// The child's standard streams, our ends not blocking, and a pipe that
// carries errno when exec fails and closes when it succeeds.
struct ChildPipes {
    Pipe input = makePipe();
    Pipe output = makePipe();
    Pipe error = makePipe();
    Pipe started = makePipe();

    ChildPipes()
    {
        // Each end of a pipe has its own blocking flag, so the child still sees ordinary blocking
        // streams.
        setNonBlocking(input.write.get());
        setNonBlocking(output.read.get());
        setNonBlocking(error.read.get());
    }
};

// In the child, between fork and execve: only async-signal-safe calls, on
// memory made before the fork. The child starts with default signal actions
// and nothing blocked, whatever the test program set up, and dies with the
// thread that started it, so a test that crashes or is killed leaves no
// simulator behind.
[[noreturn]] void execChild(const std::string& path, char* const* argv, const ChildPipes& pipes, pid_t parent)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    // exec resets handlers by itself but keeps ignored signals ignored, so these are set back by
    // hand. The signal mask below is inherited through exec in the same way.
    for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
        sigaction(number, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 gives a copy without close-on-exec, but does nothing when both numbers are the same.
    // The flag would then stay set and the stream would close at exec, so that case clears it
    // directly.
    const auto place = [](int fd, int target) { return fd == target ? fcntl(fd, F_SETFD, 0) : dup2(fd, target); };
    // The order matters: a parent that died before prctl took effect would never trigger the
    // signal. Comparing getppid() afterwards catches that case, and the program is not started.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent &&
        place(pipes.input.read.get(), STDIN_FILENO) >= 0 && place(pipes.output.write.get(), STDOUT_FILENO) >= 0 &&
        place(pipes.error.write.get(), STDERR_FILENO) >= 0) {
        execve(path.c_str(), argv, environ);
    }
    // Reached only when a step above failed, since a successful execve does not return. errno is
    // saved before another call can change it.
    const int code = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(pipes.started.write.get(), &code, sizeof code);
    // Not exit(), which would run the test program's exit handlers and flush its copied stdio
    // buffers a second time.
    _exit(127);
}

// The errno exec failed with, or 0 once the child's end closed on a
// successful exec.
int execFailure(const UniqueFd& started)
{
    int code = 0;
    ssize_t got = 0;
    // This pipe is left blocking, so the read lasts until the child has either started its program
    // or reported why not.
    do {
        got = ::read(started.get(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? code : 0;
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           std::optional<pid_t> underPid)
{
    ChildPipes pipes;
    // The pointers in argv point into these strings, so words must not change once argv is filled.
    // All of it is built before the fork because the child must not allocate.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string path = resolveProgram(program);
    const pid_t parent = getpid();

    const pid_t pid = underPid ? forkUnderPid(*underPid) : fork();
    if (pid < 0) {
        failErrno(underPid ? "a child under identifier " + std::to_string(*underPid) : std::string("fork"));
    }
    if (pid == 0) {
        execChild(path, argv.data(), pipes, parent);
    }
    // Set before the exec result is known, because reap needs it on the failure path too.
    pid_ = pid;
    // The parent must drop its copies of the child's ends. Otherwise reading the child's output
    // would never reach an end, writing to a child that ended would never give EPIPE, and
    // execFailure would wait forever on its own copy of the started pipe.
    pipes.input.read.reset();
    pipes.output.write.reset();
    pipes.error.write.reset();
    pipes.started.write.reset();
    if (const int code = execFailure(pipes.started.read); code != 0) {
        // A constructor that throws gets no destructor call, so the child is collected here. It is
        // already on its way to _exit, so the wait is short.
        reap(true);
        fail("cannot start " + program + ": " + std::strerror(code));
    }
    input_ = std::move(pipes.input.write);
    output_ = std::move(pipes.output.read);
    error_ = std::move(pipes.error.read);
}

ChildProcess::~ChildProcess()
{
    kill();
}

void ChildProcess::write(const std::string& data, std::chrono::milliseconds deadline)
{
    if (!input_) {
        fail("the program's input is closed");
    }
    const auto end = Clock::now() + deadline;
    // Must outlive the loop, so a child that has ended shows up as EPIPE below and not as a
    // signal.
    const NoSigpipe guard;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(input_.get(), data.data() + done, data.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EPIPE) {
            fail("the program no longer reads its input");
        }
        if (errno != EAGAIN) {
            failErrno("write to the program");
        }
        // Looked at only when the pipe is full: data that fits goes out even with a deadline of 0.
        if (Clock::now() >= end) {
            fail("the program does not read its input");
        }
        pollfd fd{input_.get(), POLLOUT, 0};
        poll(&fd, 1, millisecondsLeft(end));
    }
}

void ChildProcess::closeInput()
{
    input_.reset();
}

// Waits up to `wait` for either stream, then takes what both have ready. The result says whether
// standard output is still open; the error stream does not count.
bool ChildProcess::pump(std::chrono::milliseconds wait)
{
    pollfd fds[2];
    nfds_t count = 0;
    // Closed streams are left out. With both closed, poll has nothing to watch and simply sleeps
    // for the wait, which keeps waitForExit from spinning.
    for (const UniqueFd* fd : {&output_, &error_}) {
        if (*fd) {
            fds[count++] = {fd->get(), POLLIN, 0};
        }
    }
    const int ready = poll(fds, count, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
        failErrno("poll");
    }
    // Reads until the pipe is empty for now, which EAGAIN tells. The end of the stream or a real
    // error closes our end, which also ends the loop; EINTR just reads again.
    const auto drain = [](UniqueFd& fd, auto& into) {
        while (fd) {
            char chunk[4096];
            const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
            if (got > 0) {
                into.append(std::string_view(chunk, static_cast<std::size_t>(got)));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                fd.reset();
            } else if (errno == EAGAIN) {
                break;
            }
        }
    };
    drain(output_, outputLines_);
    drain(error_, errorBuffer_);
    return static_cast<bool>(output_);
}

std::string ChildProcess::readLine(std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    for (;;) {
        // Buffered lines come first, so a line that already arrived is returned even after the
        // output ended or the deadline passed.
        if (std::optional<std::string> line = outputLines_.takeLine()) {
            return std::move(*line);
        }
        if (!output_) {
            std::string what = "the program's output ended";
            // waitForExit throws when the child outlives the two seconds; that becomes part of the
            // message and does not replace it.
            try {
                // It is most likely on its way out; its exit code tells why.
                what += " (exit code " + std::to_string(waitForExit(std::chrono::milliseconds{2000})) + ")";
            } catch (const std::runtime_error&) {
                what += " (it is still running)";
            }
            fail(what + "; its error output: " + errorOutput());
        }
        // Checked before pumping, so a deadline of 0 finds only lines that are already buffered.
        if (Clock::now() >= end) {
            fail("no line from the program within " + std::to_string(deadline.count()) +
                 " ms; its error output: " + errorOutput());
        }
        pump(std::chrono::milliseconds{millisecondsLeft(end)});
    }
}

// Gives everything the child has written there so far, not just what is new. It is a reference to
// the live buffer, which later pumps extend.
const std::string& ChildProcess::errorOutput()
{
    pump(std::chrono::milliseconds{0});
    return errorBuffer_;
}

// Reads until the child's output closes. Running out of time is no failure here: what has arrived
// by then is returned.
std::string ChildProcess::restOfOutput()
{
    const auto end = Clock::now() + defaultDeadline;
    while (output_ && Clock::now() < end) {
        pump(std::chrono::milliseconds{millisecondsLeft(end)});
    }
    return outputLines_.takeAll();
}

// True once the child is gone, false if it still runs, which happens only when not blocking. The
// reaped_ check keeps waitpid from being called again for a pid the system may have given away.
bool ChildProcess::reap(bool block)
{
    while (!reaped_) {
        int status = 0;
        const pid_t got = waitpid(pid_, &status, block ? 0 : WNOHANG);
        if (got == pid_) {
            reaped_ = true;
            status_ = status;
        } else if (got == 0) {
            return false;
        } else if (errno != EINTR) {
            // Somebody else reaped it: it is gone, with an unknown status.
            reaped_ = true;
            status_ = 0;
        }
    }
    return true;
}

// Also collects the exit status when the child has ended, so waitForExit still finds it later.
bool ChildProcess::running()
{
    return !reap(false);
}

// Does nothing once the child is reaped, as its pid may by then belong to another process.
void ChildProcess::signal(int number)
{
    if (!reaped_ && ::kill(pid_, number) != 0) {
        failErrno("kill");
    }
}

int ChildProcess::waitForExit(std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    // Keep draining its output: a child blocked on a full pipe never ends.
    while (!reap(false)) {
        if (Clock::now() >= end) {
            fail("the program is still running after " + std::to_string(deadline.count()) + " ms");
        }
        // At most 10 ms at a time, because poll watches only the streams and a child's exit need
        // not show there at once.
        pump(std::chrono::milliseconds{std::min(10, millisecondsLeft(end))});
    }
    if (WIFEXITED(status_)) {
        return WEXITSTATUS(status_);
    }
    if (WIFSIGNALED(status_)) {
        // The shell's convention: a child ended by SIGKILL, which is 9, gives 137.
        return 128 + WTERMSIG(status_);
    }
    return -1;
}

// Until it is reaped, an ended child keeps its pid, so the signal cannot hit a stranger. SIGKILL
// cannot be caught or ignored, so the blocking reap comes to an end.
void ChildProcess::kill()
{
    if (!reap(false)) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

SimProcess::SimProcess(std::vector<std::string> args) : SimProcess(simulatorPath(), std::move(args)) {}

SimProcess::SimProcess(const std::string& program, std::vector<std::string> args)
    : child_(program, args), talk_(conversationWith(child_, defaultDeadline))
{
}

int SimProcess::quit()
{
    talk_.quit();
    return child_.waitForExit();
}

std::vector<std::string> privateSimArgs(std::vector<std::string> args)
{
    static std::atomic<int> started{0};
    // The pid tells apart test programs running at once, the counter simulators within one: the
    // third call in process 4242 gives \"sim4242-3\". The counter is atomic, so threads may call
    // this together.
    args.insert(args.end(), {"--name", "sim" + std::to_string(getpid()) + "-" + std::to_string(++started)});
    return args;
}

std::string simulatorPath()
{
    return TARVOLIN_SIM_PATH;
}

std::string refuseProcessVmPath()
{
    return TARVOLIN_REFUSE_PROCESS_VM_PATH;
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds deadline)
{
    ChildProcess child(program, args);
    // A program that reads its input sees the end of it at once and does not wait for more. If the
    // deadline then passes, waitForExit throws and the child's destructor kills the program.
    child.closeInput();
    ProgramResult result;
    result.exitCode = child.waitForExit(deadline);
    result.output = child.restOfOutput();
    result.errorOutput = child.errorOutput();
    return result;
}

std::size_t openFdCount()
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        failErrno("opendir /proc/self/fd");
    }
    // Listing the directory opens a descriptor that shows up in the list; leaving it out makes
    // counts taken before and after comparable.
    const int own = dirfd(dir);
    std::size_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && name != std::to_string(own)) {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

// Gives an empty name when there is no such process. The kernel keeps at most 15 bytes, so a
// longer name comes back cut.
std::string processName(std::uint32_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::vector<std::string> setprivAs(uid_t uid, gid_t gid, std::vector<std::string> command)
{
    // These are arguments for setpriv, without its own name. The \"--\" ends its options, so those
    // of the command are passed on untouched.
    command.insert(command.begin(),
                   {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups", "--"});
    return command;
}

bool becomeUser(uid_t uid, gid_t gid)
{
    // Groups and group id go first, since giving up root's user id takes away the right to change
    // them. Setting the saved ids too leaves no way back. A false result can leave the process
    // partly changed.
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
}

// Returns as fork does: 0 in the child, the pid in the parent, -1 with errno set on failure.
// Choosing a pid needs privilege, and one that is in use is refused.
pid_t forkUnderPid(pid_t pid)
{
    pid_t wanted = pid;
    clone_args args{};
    // Without an exit signal of SIGCHLD, a plain waitpid would not find this child.
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted);
    args.set_tid_size = 1;
    return static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
}

std::string plainStatusText(std::uint32_t pid)
{
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    const std::string id = std::to_string(pid);
    // The four columns are the real, effective, saved and filesystem ids, here all the caller's
    // own. The tabs match what statusFieldIn looks for.
    return "Name:\tstand-in\nTgid:\t" + id + "\nPid:\t" + id + "\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' + uid +
           "\nGid:\t" + gid + '\t' + gid + '\t' + gid + '\t' + gid +
           "\nCapInh:\t0000000000000000\nCapPrm:\t0000000000000000\nCapEff:\t0000000000000000\n"
           "CapBnd:\t000001ffffffffff\nCapAmb:\t0000000000000000\n";
}

void copyStatus(std::uint32_t pid, const std::filesystem::path& file)
{
    std::ifstream from("/proc/" + std::to_string(pid) + "/status", std::ios::binary);
    std::ofstream to(file, std::ios::binary);
    // Inserting no characters at all marks the target stream as failed, so a process that does not
    // exist ends in the exception below too.
    to << from.rdbuf();
    if (!to) {
        throw std::runtime_error("cannot copy the status of " + std::to_string(pid));
    }
}

std::string statusFieldIn(const std::string& statusText, const std::string& field)
{
    const std::string head = field + ":\t";
    for (std::size_t at = 0; at < statusText.size();) {
        const std::size_t end = std::min(statusText.find('\n', at), statusText.size());
        // Compared only at the start of a line, so \"Pid\" does not match inside \"PPid\" or
        // \"TracerPid\". For \"Pid:\\t42\" the head is 5 characters and the line ends at 7, which
        // leaves \"42\".
        if (statusText.compare(at, head.size(), head) == 0) {
            return statusText.substr(at + head.size(), end - at - head.size());
        }
        at = end + 1;
    }
    return std::string(noStatusField);
}

std::string statusField(std::uint32_t pid, const std::string& field)
{
    return statusFieldIn(fileText("/proc/" + std::to_string(pid) + "/status"), field);
}

long ownStatusKiB(const std::string& field)
{
    const std::string value = statusFieldIn(fileText("/proc/self/status"), field);
    if (value == noStatusField) {
        throw std::runtime_error("no " + field + " in /proc/self/status");
    }
    // The value reads like \"1234 kB\", perhaps with blanks in front; stol skips those and stops
    // at the unit.
    return std::stol(value);
}

} // namespace tarvolin::test
