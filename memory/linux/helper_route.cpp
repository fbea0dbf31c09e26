// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/linux/helper_route.h"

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

struct Look {
    Reach reach = Reach::gone;
    AccessRefusal refusal; // why not, and the fix
};

// The kernel's own view, from the process's real folder: a stand-in for the
// process list names processes, but only /proc knows their state.
Look lookAt(std::uint32_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid);
    const UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return {};
    }
    const UniqueFd file(openat(folder.get(), "status", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const auto status = readProcStatus(file.get());
    if (!status) {
        return {};
    }
    if (status->uids[0] != getuid()) {
        return {Reach::notPlain, otherUsersEmulator(status->uids[0])};
    }
    if (!isPlainProcessOf(*status, pid, getuid(), getgid())) {
        return {Reach::notPlain, privilegedEmulator(folder.get(), *status)};
    }
    if (!isDumpableProcessOf(folder.get(), getuid(), getgid())) {
        return {Reach::notDumpable, nonDumpableEmulator()};
    }
    return {Reach::open, {}};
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
    Look look = lookAt(pid);
    if (look.reach == Reach::notPlain || look.reach == Reach::notDumpable) {
        hint_.warnOnce(std::move(look.refusal));
    }
    return look.reach == Reach::open;
}

void HelperRoute::warnOfSilence()
{
    const HelperSilence& silence = helper_->silence();
    switch (silence.kind) {
    case HelperSilence::Kind::none:
    case HelperSilence::Kind::notRun:
        hint_.warnOnce(helperNotRun(helper_->refusal().empty() ? silence.why : helper_->refusal()));
        return;
    case HelperSilence::Kind::ended:
        hint_.warnOnce(helperEnded(helperPath_, silence.why));
        return;
    case HelperSilence::Kind::hung:
        hint_.warnOnce(helperHung(helperPath_));
        return;
    case HelperSilence::Kind::garbled:
        hint_.warnOnce(helperGarbled(helperPath_));
        return;
    }
}

void HelperRoute::transfer(std::uint32_t pid, std::span<Transfer> items)
{
    // Checked once for each emulator and cached: the helper checks it again
    // at every request, and a refusal clears the cache.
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
    // the emulator: the warning names which.
    if (!replies) {
        warnOfSilence();
        return;
    }
    bool refused = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const helper::Reply& reply = (*replies)[i];
        refused = refused || reply.outcome == helper::ItemOutcome::refused;
        if (reply.outcome == helper::ItemOutcome::failed && reply.error == EPERM) {
            hint_.warnOnce(helperWithoutCapability(helperPath_));
        }
        items[i].done = reply.outcome == helper::ItemOutcome::done;
        if (items[i].done && items[i].kind == Transfer::Kind::read) {
            std::memcpy(items[i].bytes.data(), &reply.value, items[i].bytes.size());
        }
    }
    if (refused) {
        // Checked afresh, so the warning names what the emulator has become
        // since (privileged, non-dumpable); the helper's own refusal otherwise.
        reachablePid_ = 0;
        if (reachable(pid)) {
            hint_.warnOnce(helperRefusedEmulator());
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
