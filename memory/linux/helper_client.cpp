// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/linux/helper_client.h"

#include "platform/linux/trust/trusted_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace tarvolin {
namespace {

// A transfer takes microseconds; a helper that keeps the window waiting longer
// than this is stuck and is stopped.
constexpr int answerTimeoutMs = 500;
constexpr std::chrono::seconds restartPause{1};

} // namespace

HelperClient::HelperClient(std::string program) : program_(std::move(program)) {}

HelperClient::~HelperClient()
{
    stop();
}

std::optional<std::vector<helper::Reply>> HelperClient::ask(const helper::Request& request)
{
    // A start that was refused, or paused, keeps the silence of the last one.
    if (pid_ < 0 && !start()) {
        return std::nullopt;
    }
    const std::string text = helper::formatRequest(request);
    ++requestsSent_;
    if (send(socket_.get(), text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        fallSilent(HelperSilence::Kind::ended, stop());
        return std::nullopt;
    }
    pollfd ready{socket_.get(), POLLIN, 0};
    int polled = 0;
    do {
        polled = poll(&ready, 1, answerTimeoutMs);
    } while (polled < 0 && errno == EINTR);
    if (polled != 1) {
        stop();
        fallSilent(HelperSilence::Kind::hung, "no answer within " + std::to_string(answerTimeoutMs) + " ms");
        return std::nullopt;
    }
    std::array<char, helper::maxMessageBytes> answer{};
    const ssize_t n = recv(socket_.get(), answer.data(), answer.size(), MSG_DONTWAIT);
    if (n <= 0) {
        fallSilent(HelperSilence::Kind::ended, stop());
        return std::nullopt;
    }
    auto reply =
        helper::parseReplies(std::string_view(answer.data(), static_cast<std::size_t>(n)), request.items.size());
    if (!reply) {
        stop();
        fallSilent(HelperSilence::Kind::garbled, "an answer outside the protocol");
        return std::nullopt;
    }
    silence_ = {};
    return reply;
}

void HelperClient::fallSilent(HelperSilence::Kind kind, std::string why)
{
    silence_ = {kind, std::move(why)};
}

bool HelperClient::start()
{
    const auto now = std::chrono::steady_clock::now();
    if (lastStart_ && now - *lastStart_ < restartPause) {
        return false;
    }
    lastStart_ = now;

    // The file is checked and then run through the same descriptor, so
    // nothing can be put in its place between the two.
    TrustedFile program = openTrusted(program_, getuid());
    refusal_ = program.refusal;
    if (!program.file) {
        fallSilent(HelperSilence::Kind::notRun, refusal_);
        return false;
    }
    const auto failed = [this](const char* what) {
        fallSilent(HelperSilence::Kind::notRun, std::string(what) + ": " + std::strerror(errno));
        return false;
    };
    std::array<int, 2> ends{-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        return failed("socketpair");
    }
    UniqueFd ours(ends[0]);
    const UniqueFd theirs(ends[1]); // the child has its own copy once it runs
    const UniqueFd nowhere(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!nowhere) {
        return failed("/dev/null");
    }
    std::string name = "tarvolin-helper";
    std::array<char*, 2> argv{name.data(), nullptr};
    std::array<char*, 1> noEnvironment{nullptr};
    sigset_t none;
    sigemptyset(&none);
    const int file = program.file.get();

    const pid_t pid = fork();
    if (pid == 0) {
        // The window has threads: only async-signal-safe calls until the exec.
        // The socket becomes standard input, output goes nowhere, errors where
        // ours go. The program's own descriptor stays open across the exec, so
        // an interpreter can read a script through it.
        if (dup2(theirs.get(), STDIN_FILENO) == STDIN_FILENO && dup2(nowhere.get(), STDOUT_FILENO) == STDOUT_FILENO &&
            sigprocmask(SIG_SETMASK, &none, nullptr) == 0 && fcntl(file, F_SETFD, 0) == 0) {
            syscall(SYS_execveat, file, "", argv.data(), noEnvironment.data(), AT_EMPTY_PATH);
        }
        _exit(127);
    }
    if (pid < 0) {
        return failed("fork");
    }
    socket_ = std::move(ours);
    pid_ = pid;
    return true;
}

std::string HelperClient::stop()
{
    socket_.reset();
    if (pid_ <= 0) {
        return {};
    }
    // Killed whether it hangs or not: between requests a helper holds nothing
    // that needs an orderly end, and waiting on one that hangs would hang the
    // window. One that already ended keeps its own exit status.
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return "signal " + std::to_string(WTERMSIG(status));
}

std::string helperPathFor(const std::string& self, const std::string& installedBindir,
                          const std::string& installedHelper)
{
    // Both resolved: a prefix reached through a link (/usr/local -> /opt/local)
    // is the same prefix.
    const auto resolved = [](const std::filesystem::path& path) {
        std::filesystem::path normal = path.lexically_normal();
        if (!normal.has_filename()) {
            normal = normal.parent_path(); // "/usr/bin/"
        }
        std::error_code error;
        normal = std::filesystem::weakly_canonical(normal, error);
        return error ? std::filesystem::path() : normal;
    };
    const std::filesystem::path folder = resolved(std::filesystem::path(self).parent_path());
    if (!installedBindir.empty() && !folder.empty() && folder == resolved(installedBindir)) {
        return installedHelper;
    }
    return (std::filesystem::path(self).parent_path() / "tarvolin-helper").string();
}

std::string defaultHelperPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return helperPathFor(self.string(), TARVOLIN_INSTALLED_BINDIR, TARVOLIN_INSTALLED_HELPER);
}

} // namespace tarvolin
