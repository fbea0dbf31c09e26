// SPDX-License-Identifier: GPL-3.0-or-later
// The fault cases' system under Wine: demul.exe started with CreateProcess,
// copies of it under other file names, and the Toolhelp platform. Every test
// runs in a Wine session of its own, so the session's process list is the
// case's own.

#include "tests/faults/harness.h"

#include "platform/win32/wide_text.h"
#include "memory/win32/win32_process_platform.h"
#include "tests/faults/win32/win32_system.h"
#include "tests/win32/win32_test_support.h"

#include <windows.h>
#include <psapi.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tarvolin::test {

namespace {

std::vector<std::wstring> wide(const SimArgs& args)
{
    std::vector<std::wstring> words;
    for (const std::string& arg : args) {
        words.push_back(win32::toWide(arg));
    }
    return words;
}

class Win32Emulator final : public Emulator {
public:
    Win32Emulator(const SimArgs& args, const std::wstring& program) : sim_(program, wide(args))
    {
        if (sim_.readyId() != sim_.id()) {
            throw std::runtime_error("the simulator said it is " + std::to_string(sim_.readyId()) + ", not " +
                                     std::to_string(sim_.id()) + "; standard error: " + sim_.errorOutput());
        }
    }

    [[nodiscard]] std::uint32_t id() const override { return sim_.id(); }
    bool running() override { return sim_.running(); }
    void kill() override { sim_.kill(); }

protected:
    SimConversation& talk() override { return sim_.conversation(); }

private:
    wintest::SimProcess sim_;
};

} // namespace

struct FaultSystem::Parts {
    Win32ProcessPlatform platform;
    // Copies of the simulator under other file names: Windows lists a process
    // under its file's name.
    wintest::TempFolder copies;
};

FaultSystem::FaultSystem() : parts_(std::make_unique<Parts>()) {}

FaultSystem::~FaultSystem() = default;

ProcessPlatform& FaultSystem::platform()
{
    return parts_->platform;
}

std::unique_ptr<Emulator> FaultSystem::startEmulator(const SimArgs& args)
{
    return std::make_unique<Win32Emulator>(args, wintest::simulatorPath());
}

std::unique_ptr<Emulator> FaultSystem::startNamed(const std::string& name)
{
    const std::wstring program = parts_->copies.path() + win32::toWide(name);
    if (CopyFileW(wintest::simulatorPath().c_str(), program.c_str(), TRUE) == FALSE) {
        throw std::runtime_error("cannot copy the simulator to " + win32::toUtf8(program) + " (Windows error " +
                                 std::to_string(GetLastError()) + ")");
    }
    return std::make_unique<Win32Emulator>(SimArgs{"--mode", "still", "--quiet", "--name", name}, program);
}

std::unique_ptr<Emulator> FaultSystem::startRefusedEmulator(const SimArgs& args)
{
    SimArgs refusing = args;
    refusing.emplace_back("--not-dumpable");
    return startEmulator(refusing);
}

std::vector<std::uint32_t> FaultSystem::listedOrder()
{
    std::vector<std::uint32_t> order;
    for (const winfault::ListedProcess& process : winfault::processList()) {
        order.push_back(process.id);
    }
    return order;
}

std::string FaultSystem::listedName(std::uint32_t id)
{
    for (const winfault::ListedProcess& process : winfault::processList()) {
        if (process.id == id) {
            return process.exeFile;
        }
    }
    return {};
}

std::string FaultSystem::accessHint()
{
    // The Windows program tells nobody anything.
    return {};
}

// The simulator's DACL denies every process right to everyone, this process
// included.
std::string FaultSystem::asOrdinaryUser(const std::function<std::string(ProcessPlatform&)>& body)
{
    return body(parts_->platform);
}

bool canListUnder(const std::string& name)
{
    return !name.empty();
}

bool refusesPagesBetweenKeptOnes()
{
    return false;
}

bool namesTheFixWhenRefused()
{
    return false;
}

std::size_t ownHandles()
{
    return wintest::handleCount(GetCurrentProcessId());
}

std::vector<MemoryFigure> ownMemory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == FALSE) {
        throw std::runtime_error("GetProcessMemoryInfo failed");
    }
    // The commit charge, which Windows also gives as PrivateUsage; Wine fills
    // only this one, from the process's anonymous memory and swap.
    return {{"private_bytes", counters.PagefileUsage},
            {"working_set", counters.WorkingSetSize},
            {"peak_working_set", counters.PeakWorkingSetSize}};
}

const Budget& budget()
{
    // Under Wine a cycle costs well over 100 ms, nearly all of it in its 13
    // process snapshots (Wine builds each through the server and a fresh
    // shared section): the counts are what fits in about a minute.
    static const Budget underWine{
        .manyCycles = 60,
        .comeAndGoRounds = 6,
        .longRunWarmUp = 20,
        .longRunCycles = 300,
        .longRunSlackBytes = 64 * 1024,
    };
    return underWine;
}

} // namespace tarvolin::test
