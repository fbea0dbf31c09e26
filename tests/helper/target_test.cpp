// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's own checks against real processes, one request at a time and
// with the test in between: which processes it touches at all, and that a
// target which turns into another process between the checks and the transfer
// is not reached. Runs as root, in a process namespace of its own, and plays
// the helper in a child of the player's that holds the helper's capabilities.

#include "helper/capability.h"
#include "helper/server.h"
#include "helper/target.h"
#include "sim/game.h"
#include "tests/support/child_process.h"
#include "tests/support/helper_on_socket.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef TARVOLIN_EXEC_TARGET
#error "TARVOLIN_EXEC_TARGET names the stand-in emulator that execs when told to"
#endif

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using helper::Operation;

// One item of a request, and the process it is for.
struct Ask {
    Operation operation;
    std::uint32_t pid;
    std::uint32_t address;
    std::int32_t value;
};

constexpr uid_t player = 47120;

// A child of the player's holding the helper's capability (permitted, not
// effective, as the helper holds it) that runs `body` on its end of a socket;
// the test talks to it on the other end.
HelperOnSocket playersHelperSide(const std::function<int(int socket)>& body)
{
    // Root's capabilities stay across the change of user; the helper's own
    // rule then keeps its one, as it is after an exec of the helper.
    return HelperOnSocket(body, {.before = [] {
                              return prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) == 0 && becomeUser(player, player) &&
                                     helper::holdCapabilities(false);
                          }});
}

bool say(int socket, const std::string& text)
{
    return send(socket, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// The helper's own steps for `ask`: it opens and checks the target and says
// how that went, then waits for the word before it transfers, so the test can
// change the target in between.
class HelperHalf {
public:
    explicit HelperHalf(const Ask& ask) : side_(playersHelperSide([ask](int socket) { return run(socket, ask); })) {}

    // "opened", or the reply that refused the target.
    std::string opened() { return side_.reply(); }
    // The reply to the transfer.
    std::string transfer() { return side_.ask("go"); }

private:
    static int run(int socket, const Ask& ask)
    {
        auto target = helper::Target::open(ask.pid);
        if (const auto* failure = std::get_if<helper::Reply>(&target)) {
            return say(socket, helper::formatReplies(std::span(failure, 1))) ? 0 : 4;
        }
        if (const auto refusal = std::get<helper::Target>(target).refusal()) {
            return say(socket, helper::formatReplies(std::span(&*refusal, 1))) ? 0 : 4;
        }
        std::array<char, 8> word{};
        if (!say(socket, "opened") || recv(socket, word.data(), word.size(), 0) != 2) {
            return 5;
        }
        const helper::Item item{ask.operation, ask.address, ask.value};
        return say(socket, helper::formatReplies(std::get<helper::Target>(target).transfer(std::span(&item, 1)))) ? 0
                                                                                                                  : 6;
    }

    HelperOnSocket side_;
};

// The helper's request loop: each message is one request, served by one
// Server for all of them, as the helper serves a trainer.
class ServerHalf {
public:
    ServerHalf() : side_(playersHelperSide(run)) {}

    std::string ask(const Ask& ask)
    {
        return side_.ask(helper::formatRequest({ask.pid, {{ask.operation, ask.address, ask.value}}}));
    }

private:
    static int run(int socket)
    {
        helper::Server server;
        std::array<char, helper::maxMessageBytes> message{};
        for (ssize_t n = 0; (n = recv(socket, message.data(), message.size(), 0)) > 0;) {
            const auto request = helper::parseRequest(std::string_view(message.data(), static_cast<std::size_t>(n)));
            if (!say(socket, request ? helper::formatReplies(server.serve(*request)) : "(bad)")) {
                return 4;
            }
        }
        return 0;
    }

    HelperOnSocket side_;
};

// The stand-in emulator, and copies of it that run with more than the
// player's rights: set-uid root, set-gid root, holding a capability.
class Copies {
public:
    Copies()
    {
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        copy("setuid", S_ISUID);
        copy("setgid", S_ISGID);
        copy("capable", 0);
        const ProgramResult given = runProgram("setcap", {"cap_net_bind_service=ep", path("capable")});
        if (given.exitCode != 0) {
            throw std::runtime_error("setcap: " + given.errorOutput);
        }
    }
    [[nodiscard]] std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

private:
    void copy(const std::string& name, mode_t extra)
    {
        fs::copy_file(TARVOLIN_EXEC_TARGET, path(name));
        if (chmod(path(name).c_str(), 0755 | extra) != 0) {
            throw std::runtime_error("chmod " + name);
        }
    }
    TempDir dir_;
};

class HelperTarget : public testing::Test {
protected:
    void SetUp() override
    {
        if (getuid() != 0) {
            GTEST_SKIP() << "needs root, to play the player and to make set-id copies";
        }
    }

    // The stand-in started by the player from `program`, once it is ready.
    static std::unique_ptr<ChildProcess> start(const std::string& program, std::vector<std::string> args = {},
                                               std::optional<pid_t> underPid = std::nullopt)
    {
        args.insert(args.begin(), program);
        auto child = std::make_unique<ChildProcess>("setpriv", setprivAs(player, player, args), underPid);
        if (child->readLine() != "ready") {
            throw std::runtime_error("the stand-in did not start");
        }
        return child;
    }
    // The stand-in under exactly `pid`; none when the system will not give it out.
    static std::unique_ptr<ChildProcess> startUnder(pid_t pid)
    {
        try {
            return start(TARVOLIN_EXEC_TARGET, {}, pid);
        } catch (const std::system_error&) {
            return nullptr;
        }
    }
    static Ask lockHealth(std::uint32_t pid) { return {Operation::write, pid, sim::healthAddress, 9999}; }
    static Ask readHealth(std::uint32_t pid) { return {Operation::read, pid, sim::healthAddress, 0}; }
};

TEST_F(HelperTarget, TouchesOnlyAPlainProcessOfItsUser)
{
    const Copies copies;
    struct Row {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        bool plain;
    };
    const Row rows[] = {{"plain", TARVOLIN_EXEC_TARGET, {}, true},
                        {"plain but not dumpable", TARVOLIN_EXEC_TARGET, {"closed"}, false},
                        {"set-uid root", copies.path("setuid"), {}, false},
                        {"set-gid root", copies.path("setgid"), {}, false},
                        {"holding a capability", copies.path("capable"), {}, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto target = start(row.program, row.args);
        for (const Ask& request : {readHealth(target->pid()), lockHealth(target->pid())}) {
            HelperHalf half(request);
            const std::string opened = half.opened();
            if (!row.plain) {
                EXPECT_EQ(opened, "NO");
                continue;
            }
            ASSERT_EQ(opened, "opened");
            EXPECT_EQ(half.transfer(), request.operation == Operation::read ? "OK 1234" : "OK 0");
        }
        target->write("peek\n");
        EXPECT_EQ(target->readLine(), row.plain ? "9999" : "1234");
    }
}

TEST_F(HelperTarget, APageTheProcessCannotWriteIsNotWritten)
{
    // The memory file writes through read-only pages; the helper must not.
    const auto target = start(TARVOLIN_EXEC_TARGET);
    target->write("protect\n");
    ASSERT_EQ(target->readLine(), "protected");
    HelperHalf write(lockHealth(target->pid()));
    ASSERT_EQ(write.opened(), "opened");
    EXPECT_EQ(write.transfer(), "ERR 14");
    HelperHalf read(readHealth(target->pid()));
    ASSERT_EQ(read.opened(), "opened");
    EXPECT_EQ(read.transfer(), "OK 1234") << "a readable page is still read";
    target->write("peek\n");
    EXPECT_EQ(target->readLine(), "1234");
}

TEST_F(HelperTarget, AThreadOfAPlainProcessIsNoTarget)
{
    const auto target = start(TARVOLIN_EXEC_TARGET);
    target->write("thread\n");
    const auto tid = static_cast<std::uint32_t>(std::stoul(target->readLine()));
    ASSERT_NE(tid, target->pid());
    // The kernel lists the thread under /proc/<tid> as well, with the same
    // name and ids; only its Tgid says it is part of another process.
    HelperHalf half(lockHealth(tid));
    EXPECT_EQ(half.opened(), "NO");
    target->write("peek\n");
    EXPECT_EQ(target->readLine(), "1234");
}

TEST_F(HelperTarget, AnExecBetweenTheCheckAndTheWriteIsNotReached)
{
    const Copies copies;
    for (const bool exec : {false, true}) {
        SCOPED_TRACE(exec ? "the target runs a set-uid program in between" : "nothing in between");
        const auto target = start(TARVOLIN_EXEC_TARGET);
        HelperHalf half(lockHealth(target->pid()));
        ASSERT_EQ(half.opened(), "opened");
        if (exec) {
            target->write("exec " + copies.path("setuid") + "\n");
            ASSERT_EQ(target->readLine(), "ready") << "the set-uid image did not start";
        }
        const std::string reply = half.transfer();
        target->write("peek\n");
        if (exec) {
            EXPECT_NE(reply.rfind("ERR ", 0), std::string::npos) << reply;
            EXPECT_EQ(target->readLine(), "1234") << "the write reached the set-uid program";
        } else {
            EXPECT_EQ(reply, "OK 0");
            EXPECT_EQ(target->readLine(), "9999");
        }
    }
}

// The helper keeps the process it served for the next request; every request
// checks it again, so what the process has become since is what counts.
TEST_F(HelperTarget, AKeptTargetIsCheckedAgainAtEveryRequest)
{
    const Copies copies;
    struct Row {
        const char* what;
        std::string change; // a command to the stand-in, empty for none
        std::string changed;
        bool reached;
    };
    const Row rows[] = {{"nothing changes", "", "", true},
                        {"it makes itself non-dumpable", "close\n", "closed", false},
                        {"it runs a set-uid program", "exec " + copies.path("setuid") + "\n", "ready", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto target = start(TARVOLIN_EXEC_TARGET);
        ServerHalf server;
        ASSERT_EQ(server.ask(readHealth(target->pid())), "OK 1234");
        if (!row.change.empty()) {
            target->write(row.change);
            ASSERT_EQ(target->readLine(), row.changed);
        }
        const std::string reply = server.ask(lockHealth(target->pid()));
        target->write("peek\n");
        if (row.reached) {
            EXPECT_EQ(reply, "OK 0");
            EXPECT_EQ(target->readLine(), "9999");
        } else {
            EXPECT_NE(reply, "OK 0");
            EXPECT_EQ(target->readLine(), "1234") << "the write reached what the process became";
        }
    }
}

TEST_F(HelperTarget, AProcessUnderTheCheckedPidAfterItEndedIsNotReached)
{
    auto first = start(TARVOLIN_EXEC_TARGET);
    const auto pid = static_cast<pid_t>(first->pid());
    HelperHalf half(lockHealth(first->pid()));
    ASSERT_EQ(half.opened(), "opened");
    first->kill();
    first.reset();

    const auto second = startUnder(pid);
    if (!second) {
        GTEST_SKIP() << "the system does not let this test give out identifier " << pid << " again";
    }
    const std::string reply = half.transfer();
    EXPECT_NE(reply.rfind("ERR ", 0), std::string::npos) << reply;
    second->write("peek\n");
    EXPECT_EQ(second->readLine(), "1234") << "the write reached the process that took the identifier";
}

} // namespace
} // namespace tarvolin::test
