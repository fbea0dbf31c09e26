// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a fault case sees of the system it runs on: simulators in processes of
// their own, a process list in which they are the only emulator, the real
// process platform the trainer reads that list through, and what this process
// holds. tests/faults/posix and tests/faults/win32 each implement it for one
// system; the cases in tests/faults/cases include no system header and run in
// both programs' suites.

#include "memory/process_platform.h"
#include "tests/support/sim_conversation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin::test {

using SimArgs = std::vector<std::string>;

// A still game that prints nothing unasked: where most cases start.
inline const SimArgs stillAndQuiet{"--mode", "still", "--quiet"};

// A simulator a case started, spoken to through its line protocol, and ended
// on every path when this object goes.
class Emulator {
public:
    Emulator() = default;
    virtual ~Emulator() = default;
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Its process identifier, as the process list gives it.
    [[nodiscard]] virtual std::uint32_t id() const = 0;
    virtual bool running() = 0;
    // Ends it at once and waits until it has ended.
    virtual void kill() = 0;

    // Sends one line and gives its answer without the "= " in front; an error
    // answer is given back, not thrown.
    std::string command(const std::string& line) { return talk().command(line); }
    // Both throw std::runtime_error on an error answer or none.
    std::int32_t get(std::uint32_t address) { return talk().get(address); }
    void set(std::uint32_t address, std::int32_t value) { talk().set(address, value); }

protected:
    virtual SimConversation& talk() = 0;
};

// The system under one case: a process list of the case's own, so that no
// simulator of a case running beside it is ever seen, and the process platform
// the trainer uses over it.
class FaultSystem {
public:
    FaultSystem();
    ~FaultSystem();
    FaultSystem(const FaultSystem&) = delete;
    FaultSystem& operator=(const FaultSystem&) = delete;

    ProcessPlatform& platform();

    // The simulator with these arguments, listed as demul.exe. Safe to call
    // from a thread other than the one that runs the cycles.
    std::unique_ptr<Emulator> startEmulator(const SimArgs& args = stillAndQuiet);
    // The simulator, still and quiet, listed under `name`, which
    // canListUnder(name) must allow.
    std::unique_ptr<Emulator> startNamed(const std::string& name);
    // The simulator with these arguments, listed as demul.exe, whose memory
    // the system refuses the trainer of asOrdinaryUser: on Linux one of that
    // user's own, which only the kernel closes to the trainer; under Windows
    // one that refuses every open (--not-dumpable).
    std::unique_ptr<Emulator> startRefusedEmulator(const SimArgs& args = stillAndQuiet);

    // Every process of the list in the order the system gives them, and the
    // name the list shows for one; both read with the system's own calls, not
    // through the platform under test.
    std::vector<std::uint32_t> listedOrder();
    std::string listedName(std::uint32_t id);

    // What the platform told the user so far about access the system refused.
    std::string accessHint();

    // Runs `body` against a platform over this list with the rights of an
    // ordinary user, whom the system refuses the emulators of
    // startRefusedEmulator, and gives back what it returned. `body` must not
    // throw.
    std::string asOrdinaryUser(const std::function<std::string(ProcessPlatform&)>& body);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Whether a simulator can be listed under exactly that name on this system.
bool canListUnder(const std::string& name);

// Whether a withdrawn page between two kept ones refuses a transfer. Wine's
// ReadProcessMemory reads zeros through a decommitted page; only pages that
// end the reservation are gone for good there.
bool refusesPagesBetweenKeptOnes();

// Whether the platform names the fix, once, when the system refuses access.
bool namesTheFixWhenRefused();

// How many descriptors or handles this process holds.
std::size_t ownHandles();

// This process's memory as the system counts it, each figure in bytes.
struct MemoryFigure {
    std::string name;
    std::size_t bytes;
};
std::vector<MemoryFigure> ownMemory();

// How long the costlier cases run on this system: a cycle takes tens of
// microseconds on Linux and well over 100 ms under Wine.
struct Budget {
    int manyCycles;
    int comeAndGoRounds;
    int longRunWarmUp;
    int longRunCycles;
    std::size_t longRunSlackBytes;
};
const Budget& budget();

} // namespace tarvolin::test
