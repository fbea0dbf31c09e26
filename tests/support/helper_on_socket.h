// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The helper, or a function that plays it, on the far end of a socketpair
// that is its standard input, as the trainer starts it; Linux only. The test
// speaks to it datagram by datagram and learns how it ended.

#include "platform/posix/unique_fd.h"
#include "tests/support/child_process.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {

struct UserIds {
    uid_t uid;
    gid_t gid;
};

struct HelperStart {
    // Its whole environment; none gives it the test's own.
    std::optional<std::vector<std::string>> environment = std::vector<std::string>{};
    // Whose the socket is, as SO_PEERCRED tells the helper: made with these
    // effective ids (the test is root), else with the test's own.
    std::optional<UserIds> socketOf;
    // The child becomes this user (real, effective and saved) after the fork.
    std::optional<UserIds> runAs;
    int socketType = SOCK_SEQPACKET;
    // In the child, after runAs and just ahead of the exec or the body; false
    // ends it with 127.
    std::function<bool()> before;
    // Sent before the child starts, so they wait in its socket whatever it
    // does first.
    std::vector<std::string> queued;
};

// What the test reads where no answer came.
inline constexpr std::string_view notSent = "(not sent)";
inline constexpr std::string_view noReply = "(none)";

class HelperOnSocket {
public:
    // Runs `program`; throws std::runtime_error when there is no socket or no fork.
    explicit HelperOnSocket(const std::string& program, HelperStart how = {});
    // Runs `body` on the child's end of the socket; it ends with body's result.
    explicit HelperOnSocket(const std::function<int(int socket)>& body, HelperStart how = {});
    // Closes the test's end and reaps the child, killed when it outlives the deadline.
    ~HelperOnSocket();
    HelperOnSocket(HelperOnSocket&& other) noexcept;
    HelperOnSocket(const HelperOnSocket&) = delete;
    HelperOnSocket& operator=(const HelperOnSocket&) = delete;
    HelperOnSocket& operator=(HelperOnSocket&&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    bool send(std::string_view message);
    // The next datagram; noReply when the child hung up or said nothing by then.
    std::string reply(std::chrono::milliseconds wait = defaultDeadline);
    // send and reply; notSent when the child's end is closed.
    std::string ask(std::string_view message, std::chrono::milliseconds wait = defaultDeadline);

    struct Ending {
        int code = -1; // the exit code, or 128 + the signal's number
        std::string errors;
        bool operator==(const Ending&) const = default;
    };
    // Closes the test's end, on which a helper ends, and waits for that; what
    // it wrote on standard error comes with it. Once only; -1 afterwards.
    Ending finish(std::chrono::milliseconds deadline = defaultDeadline);

private:
    void start(const std::function<void(int socket)>& run, const HelperStart& how);

    UniqueFd socket_;
    UniqueFd errors_;
    pid_t pid_ = -1;
    // Larger than any answer; made once, as a benchmark asks many times.
    std::vector<char> answer_ = std::vector<char>(64 * 1024);
};

} // namespace tarvolin::test
