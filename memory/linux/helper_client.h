// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer's side of the privileged helper (helper/main.cpp): starts it on
// first use, with an empty environment and a socketpair as its standard input,
// and asks it for a refresh cycle's transfers at once. It runs only a helper
// that nobody but root or this user could have put in place (trusted_file.h).

#include "platform/linux/wire/helper_protocol.h"
#include "platform/posix/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin {

// Why the helper gave no answer to the last request.
struct HelperSilence {
    enum class Kind {
        none,    // it answered
        notRun,  // it was not started: `why` says what stood in the way
        ended,   // it ended first: `why` gives its exit status or signal
        hung,    // no answer within the deadline; it was stopped
        garbled, // an answer outside the protocol
    };
    Kind kind = Kind::none;
    std::string why;
};

class HelperClient {
public:
    explicit HelperClient(std::string program);
    ~HelperClient();
    HelperClient(const HelperClient&) = delete;
    HelperClient& operator=(const HelperClient&) = delete;

    // The helper's answer to each item; none when it could not be started,
    // ended, or took too long (it is stopped then), and silence() says which.
    // A helper that is gone is started again at most once a second, one
    // refresh cycle, so one that dies at once cannot make a cycle start it
    // twenty-four times.
    std::optional<std::vector<helper::Reply>> ask(const helper::Request& request);
    [[nodiscard]] const HelperSilence& silence() const { return silence_; }
    // Requests sent since the start (for tests and benchmarks).
    [[nodiscard]] std::size_t requestsSent() const { return requestsSent_; }

    // The helper's process while it runs, else -1 (for tests).
    [[nodiscard]] pid_t helperPid() const { return pid_; }
    // Why the helper was not run at its last start, empty when it was.
    [[nodiscard]] const std::string& refusal() const { return refusal_; }

private:
    bool start();
    // Ends and reaps the helper; its end in words ("exit status 2"), empty
    // when none ran.
    std::string stop();
    void fallSilent(HelperSilence::Kind kind, std::string why);

    std::string program_;
    UniqueFd socket_;
    pid_t pid_ = -1;
    std::optional<std::chrono::steady_clock::time_point> lastStart_;
    std::string refusal_;
    HelperSilence silence_;
    std::size_t requestsSent_ = 0;
};

// The one place a helper is looked for. An installed program (`self` lies in
// the bin folder the build was configured for) uses the helper's configured
// path, whatever lies beside it; any other, a build tree's, only the file
// beside itself.
std::string helperPathFor(const std::string& self, const std::string& installedBindir,
                          const std::string& installedHelper);
// helperPathFor this program and the folders it was configured for.
std::string defaultHelperPath();

} // namespace tarvolin
