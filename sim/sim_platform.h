// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the simulator needs of its operating system. One implementation per
// platform lives in a folder of its own beside this file.

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin::sim {

struct Input {
    enum class Kind {
        line,       // a line arrived on standard input, `line` without its '\n'
        timeout,    // nothing arrived in time
        endOfInput, // standard input was closed; given once, later waits only time out
        stop,       // the process was asked to end (SIGTERM, SIGINT, Ctrl+C)
    };
    Kind kind = Kind::timeout;
    std::string line;
};

class SimPlatform {
public:
    virtual ~SimPlatform() = default;

    // Makes [address, address + size) readable and writable at exactly that
    // address of this process, filled with zeros, for the life of the platform;
    // the pages, or why not.
    virtual Result<std::span<std::byte>> reserve(std::uint32_t address, std::size_t size) = 0;
    // The name other programs find this process by.
    virtual Outcome setProcessName(const std::string& name) = 0;
    // Lets other processes of the same user read and write this one's memory.
    virtual void allowTracing() = 0;

    // For the tests of a trainer's failures; a platform that cannot do them
    // refuses and the simulator does not start.
    // Makes whole pages of the reservation inaccessible to every process, this
    // one included, while the rest stays as it is.
    virtual Outcome withdraw(std::span<std::byte> pages)
    {
        static_cast<void>(pages);
        return refuse("not supported on this system");
    }
    // Refuses other processes of the same user access to this one's memory.
    virtual Outcome refuseAccess() { return refuse("not supported on this system"); }
    // Every user and group identity of this process its real one, for good.
    virtual Outcome dropPrivilege() { return refuse("not supported on this system"); }
    virtual std::uint32_t processId() = 0;

    // The system's steady clock; a test's platform keeps a clock of its own.
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
    // Waits at most `timeout` for the next input.
    virtual Input waitForInput(std::chrono::milliseconds timeout) = 0;

    // One line each, flushed at once; `line` has no '\n'.
    virtual void writeOut(std::string_view line) = 0;
    virtual void writeError(std::string_view line) = 0;
};

} // namespace tarvolin::sim
