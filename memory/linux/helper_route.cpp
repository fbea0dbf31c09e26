// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/linux/helper_route.h"

#include "install/commands/install_commands.h"
#include "platform/linux/proc/proc_status.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace tarvolin {
namespace {

// What keeps a process of this user out of reach, whoever asks.
enum class Reach { open, gone, notPlain, notDumpable };

// The kernel's own view, from the process's real folder: a stand-in for the
// process list names processes, but only /proc knows their state.
Reach reachOf(std::uint32_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid);
    const UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return Reach::gone;
    }
    const UniqueFd file(openat(folder.get(), "status", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const auto status = readProcStatus(file.get());
    if (!status) {
        return Reach::gone;
    }
    if (!isPlainProcessOf(*status, pid, getuid(), getgid())) {
        return Reach::notPlain;
    }
    return isDumpableProcessOf(folder.get(), getuid(), getgid()) ? Reach::open : Reach::notDumpable;
}

// The trainer itself never gets a capability: a toolkit loads code from
// wherever its user's environment says. Only the small helper does, and only
// where no user could swap it: installed by root, from a build for the prefix
// this trainer was built for where root may install there.
const std::string& installFix()
{
    // Looked at once: the line is printed once a run.
    static const std::string fix = "run tarvolin as the emulator's user, installed by root into a root-owned prefix (" +
                                   installCommands(TARVOLIN_INSTALL_PREFIX) +
                                   " in its source tree, or the .deb), where its helper gets "
                                   "the capability it needs";
    return fix;
}

helper::Item itemOf(const Transfer& move)
{
    std::int32_t value = 0;
    std::memcpy(&value, move.bytes.data(), move.bytes.size());
    return {move.kind == Transfer::Kind::read ? helper::Operation::read : helper::Operation::write, move.address,
            move.kind == Transfer::Kind::write ? value : 0};
}

} // namespace

HelperRoute::HelperRoute(AccessHint& hint, std::string helperPath) : hint_(hint), helperPath_(std::move(helperPath)) {}

HelperRoute::~HelperRoute() = default;

bool HelperRoute::reachable(std::uint32_t pid)
{
    switch (reachOf(pid)) {
    case Reach::open:
        return true;
    case Reach::gone:
        return false;
    case Reach::notPlain:
        hint_.refused("that demul.exe is not a plain process of this user (it is set-id or holds a capability)",
                      installFix());
        return false;
    case Reach::notDumpable:
        hint_.refused("that demul.exe made itself non-dumpable, so nothing will reach its memory", "");
        return false;
    }
    return false;
}

void HelperRoute::transfer(std::uint32_t pid, std::span<Transfer> items)
{
    // Looked at once for each emulator: the helper checks it again at every
    // request, and its refusal has this looked at afresh.
    if (pid != reachablePid_) {
        reachablePid_ = 0;
        if (!reachable(pid)) {
            return;
        }
        reachablePid_ = pid;
    }
    helper::Request request{pid, {}};
    for (const Transfer& move : items) {
        request.items.push_back(itemOf(move));
    }
    if (!helper_) {
        helper_ = std::make_unique<HelperClient>(helperPath_);
    }
    const auto replies = helper_->ask(request);
    // No answer, the kernel refusing the helper too, or the helper refusing
    // the emulator: each is the user's to fix, and the hint says which.
    if (!replies) {
        hint_.refused(helper_->refusal().empty() ? "its helper " + helperPath_ + " did not answer"
                                                 : "its helper was not run: " + helper_->refusal(),
                      installFix());
        return;
    }
    bool refused = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const helper::Reply& reply = (*replies)[i];
        refused = refused || reply.outcome == helper::Outcome::refused;
        if (reply.outcome == helper::Outcome::failed && reply.error == EPERM) {
            hint_.refused("its helper " + helperPath_ + " has no capability", installFix());
        }
        items[i].done = reply.outcome == helper::Outcome::done;
        if (items[i].done && items[i].kind == Transfer::Kind::read) {
            std::memcpy(items[i].bytes.data(), &reply.value, items[i].bytes.size());
        }
    }
    if (refused) {
        // What it has become since it was looked at, said as it is.
        reachablePid_ = 0;
        if (reachable(pid)) {
            hint_.refused("its helper refused: that demul.exe is not a plain process of this user", installFix());
        }
    }
}

pid_t HelperRoute::helperPid() const
{
    return helper_ ? helper_->helperPid() : -1;
}

std::size_t HelperRoute::requestsSent() const
{
    return helper_ ? helper_->requestsSent() : 0;
}

} // namespace tarvolin
