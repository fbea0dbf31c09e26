#include "memory/linux/helper_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace tarvolin {
namespace {

// A transfer takes microseconds; a helper that keeps the window waiting longer
// than this is stuck and is stopped.
constexpr int answerTimeoutMs = 500;
constexpr std::chrono::seconds restartPause{1};

// posix_spawn's file actions and attributes, released on every path.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

} // namespace

HelperClient::HelperClient(std::string program) : program_(std::move(program)) {}

HelperClient::~HelperClient()
{
    stop();
}

std::optional<helper::Reply> HelperClient::ask(const helper::Request& request)
{
    if (pid_ < 0 && !start()) {
        return std::nullopt;
    }
    const std::string text = helper::formatRequest(request);
    if (send(socket_.get(), text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        stop();
        return std::nullopt;
    }
    pollfd ready{socket_.get(), POLLIN, 0};
    int polled = 0;
    do {
        polled = poll(&ready, 1, answerTimeoutMs);
    } while (polled < 0 && errno == EINTR);
    std::array<char, helper::maxMessageBytes> answer{};
    const ssize_t n = polled == 1 ? recv(socket_.get(), answer.data(), answer.size(), MSG_DONTWAIT) : -1;
    const std::optional<helper::Reply> reply =
        n > 0 ? helper::parseReply(std::string_view(answer.data(), static_cast<std::size_t>(n))) : std::nullopt;
    if (!reply) {
        stop();
    }
    return reply;
}

bool HelperClient::start()
{
    const auto now = std::chrono::steady_clock::now();
    if (lastStart_ && now - *lastStart_ < restartPause) {
        return false;
    }
    lastStart_ = now;

    std::array<int, 2> ends{-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
        return false;
    }
    UniqueFd ours(ends[0]);
    const UniqueFd theirs(ends[1]); // the child has its own copy once it runs
    SpawnSetup setup;
    // The child's end becomes its standard input (dup2 clears close-on-exec);
    // its output goes nowhere, its errors where ours go.
    posix_spawn_file_actions_adddup2(&setup.actions, theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);

    std::string program = program_;
    std::array<char*, 2> argv{program.data(), nullptr};
    std::array<char*, 1> noEnvironment{nullptr};
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, program_.c_str(), &setup.actions, &setup.attributes, argv.data(), noEnvironment.data());
    if (error != 0) {
        return false;
    }
    socket_ = std::move(ours);
    pid_ = pid;
    return true;
}

void HelperClient::stop()
{
    socket_.reset();
    if (pid_ > 0) {
        // Closing the socket ends a healthy helper; a stuck one is killed.
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

std::string defaultHelperPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const std::filesystem::path folder = self.parent_path();
    const std::filesystem::path installed = folder.parent_path() / "libexec" / "tarvolin" / "tarvolin-helper";
    if (std::filesystem::exists(installed, error)) {
        return installed.string();
    }
    return (folder / "tarvolin-helper").string();
}

} // namespace tarvolin
