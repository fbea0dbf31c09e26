// SPDX-License-Identifier: GPL-3.0-or-later
// The fault cases' system on Linux: the simulator started with fork and
// execve, a folder standing in for /proc as the case's process list, and the
// Linux platform over that folder with its hint going to a file of its own.
// A refusing system is a kernel that answers the trainer's own transfers with
// EPERM, as Yama does (the seccomp stand-in of tests/support), with no helper
// to ask.

#include "tests/faults/harness.h"

#include "memory/linux/linux_process_platform.h"
#include "tests/faults/posix/demul_in_a_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/proc_root.h"
#include "tests/support/refuse_process_vm.h"
#include "tests/support/temp_file.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvolin::test {

namespace {

// Linux keeps this many bytes of a process's name.
constexpr std::size_t nameBytes = 15;

// Nobody: the user a case's trainer runs as when it must be refused.
constexpr uid_t ordinaryUser = 65534;

// Where the refused trainer looks for its helper: nothing is there.
constexpr const char* noHelper = "/nonexistent/tarvolin-helper";

// A simulator listed as demul.exe through its working folder, or one listed
// under the name it gave itself.
class PosixEmulator final : public Emulator {
public:
    explicit PosixEmulator(std::unique_ptr<DemulInAFolder> demul) : demul_(std::move(demul)), sim_(demul_->sim()) {}
    explicit PosixEmulator(std::unique_ptr<SimProcess> named) : named_(std::move(named)), sim_(*named_) {}

    [[nodiscard]] std::uint32_t id() const override { return sim_.pid(); }
    bool running() override { return sim_.running(); }
    void kill() override { sim_.kill(); }

protected:
    SimConversation& talk() override { return sim_.conversation(); }

private:
    std::unique_ptr<DemulInAFolder> demul_;
    std::unique_ptr<SimProcess> named_;
    SimProcess& sim_;
};

} // namespace

struct FaultSystem::Parts {
    ProcRoot root;
    TempFile hint;
    LinuxProcessPlatform platform{root.path(), hint.get()};
    // The list's folder is changed from the thread that starts emulators.
    std::mutex listChanges;
};

FaultSystem::FaultSystem() : parts_(std::make_unique<Parts>()) {}

FaultSystem::~FaultSystem() = default;

ProcessPlatform& FaultSystem::platform()
{
    return parts_->platform;
}

std::unique_ptr<Emulator> FaultSystem::startEmulator(const SimArgs& args)
{
    auto emulator = std::make_unique<PosixEmulator>(std::make_unique<DemulInAFolder>(args));
    const std::lock_guard lock(parts_->listChanges);
    parts_->root.showThroughWorkingFolder(emulator->id());
    return emulator;
}

std::unique_ptr<Emulator> FaultSystem::startRefusedEmulator(const SimArgs& args)
{
    // The ordinary user's own: the lookup passes over another user's, so the
    // refusal is the kernel's alone.
    const std::optional<uid_t> user = getuid() == 0 ? std::optional<uid_t>(ordinaryUser) : std::nullopt;
    auto emulator = std::make_unique<PosixEmulator>(std::make_unique<DemulInAFolder>(args, user));
    const std::lock_guard lock(parts_->listChanges);
    parts_->root.showThroughWorkingFolder(emulator->id());
    return emulator;
}

std::unique_ptr<Emulator> FaultSystem::startNamed(const std::string& name)
{
    auto emulator = std::make_unique<PosixEmulator>(
        std::make_unique<SimProcess>(SimArgs{"--mode", "still", "--quiet", "--name", name}));
    const std::lock_guard lock(parts_->listChanges);
    parts_->root.show(emulator->id());
    return emulator;
}

std::vector<std::uint32_t> FaultSystem::listedOrder()
{
    return listedPids(parts_->root.path());
}

std::string FaultSystem::listedName(std::uint32_t id)
{
    return processName(id);
}

std::string FaultSystem::accessHint()
{
    std::string text = parts_->hint.text();
    if (text.empty() && parts_->platform.accessHintShown()) {
        return "(the hint was counted as shown, yet nothing was written)";
    }
    return text;
}

// A child behind the stand-in for a hardened kernel runs the body, as the
// emulator's own user when we are root (root may read any process), and its
// answer comes back through a file.
std::string FaultSystem::asOrdinaryUser(const std::function<std::string(ProcessPlatform&)>& body)
{
    const TempFile answer;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (refuseProcessVm() == VmRefusal::notInstalled) {
            _exit(5);
        }
        if (getuid() == 0 && !becomeUser(ordinaryUser, ordinaryUser)) {
            _exit(3);
        }
        LinuxProcessPlatform platform(parts_->root.path(), parts_->hint.get(), noHelper);
        std::string text;
        try {
            text = body(platform);
        } catch (...) {
            _exit(4);
        }
        std::fputs(text.c_str(), answer.get());
        std::fflush(answer.get());
        std::fflush(parts_->hint.get());
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        throw std::runtime_error("the ordinary user's child was lost");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the ordinary user's child ended with status " + std::to_string(status));
    }
    return answer.text();
}

bool canListUnder(const std::string& name)
{
    return name.size() <= nameBytes;
}

bool refusesPagesBetweenKeptOnes()
{
    return true;
}

bool namesTheFixWhenRefused()
{
    return true;
}

std::size_t ownHandles()
{
    return openFdCount();
}

std::vector<MemoryFigure> ownMemory()
{
    return {{"VmRSS", static_cast<std::size_t>(ownStatusKiB("VmRSS")) * 1024},
            {"VmHWM", static_cast<std::size_t>(ownStatusKiB("VmHWM")) * 1024}};
}

const Budget& budget()
{
    // The list holds only the case's simulators, so a cycle is cheap.
    static const Budget onLinux{
        .manyCycles = 200,
        .comeAndGoRounds = 25,
        .longRunWarmUp = 2'000,
        .longRunCycles = 100'000,
        .longRunSlackBytes = 256 * 1024,
    };
    return onLinux;
}

} // namespace tarvolin::test
