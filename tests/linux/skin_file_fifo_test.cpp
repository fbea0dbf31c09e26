// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a skin from something that is not a regular file must neither block
// nor succeed: the window's creation waits on it.
#include "app/skin_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;

// Runs `body` in a child process, whose exit code is its result. A child
// that blocks is killed, so a read that hangs fails the test on time instead
// of holding it up.
class Forked {
public:
    explicit Forked(const std::function<int()>& body) : pid_(::fork())
    {
        if (pid_ == 0) {
            ::_exit(body());
        }
    }
    ~Forked()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Forked(const Forked&) = delete;
    Forked& operator=(const Forked&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }

    // The exit code, or nothing when the child was still running at the deadline.
    std::optional<int> exitCode(std::chrono::milliseconds deadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

private:
    pid_t pid_;
    bool reaped_ = false;
};

TEST(SkinFileOnLinux, FifoAndDirectoryGiveNothingAtOnce)
{
    test::TempDir dir;
    const std::string fifo = (dir.path() / "1.skn").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Forked read([&] { return readFileCapped(fifo, maxSkinFileSize).has_value() ? 1 : 0; });
    ASSERT_TRUE(read.started());
    const std::optional<int> code = read.exitCode(10s);
    ASSERT_TRUE(code.has_value()) << "blocked on a FIFO";
    EXPECT_EQ(*code, 0) << "read something from a FIFO";
    EXPECT_FALSE(loadSkinFile(dir.path().string()).has_value());
    EXPECT_FALSE(readFileCapped("/dev/zero", maxSkinFileSize).has_value());
}

} // namespace
} // namespace tarvolin
