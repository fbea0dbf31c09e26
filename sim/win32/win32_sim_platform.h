// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator on Windows: the pages come from VirtualAlloc at their fixed
// address, the process is known by its file name, and standard input is read
// by a thread of its own so the game's clock never waits on it.

#include "sim/line_framer.h"
#include "sim/sim_platform.h"

#include <memory>
#include <string>

namespace tarvolin::sim {

class Win32SimPlatform final : public SimPlatform {
public:
    // Starts the reader of standard input and takes Ctrl+C, Ctrl+Break and
    // the console's closing as a request to stop.
    Win32SimPlatform();
    ~Win32SimPlatform() override;
    Win32SimPlatform(const Win32SimPlatform&) = delete;
    Win32SimPlatform& operator=(const Win32SimPlatform&) = delete;

    Result<std::span<std::byte>> reserve(std::uint32_t address, std::size_t size) override;
    // Windows names a process by its executable's file: only that name can be
    // taken, compared without regard to case.
    Outcome setProcessName(const std::string& name) override;
    // Nothing to do: any process of the same user may open this one.
    void allowTracing() override {}
    // Decommits them, and gives back for good those that end the allocation,
    // so that nothing at all is mapped there.
    Outcome withdraw(std::span<std::byte> pages) override;
    // A DACL on this process that denies every process right to everyone.
    Outcome refuseAccess() override;
    std::uint32_t processId() override;
    Input waitForInput(std::chrono::milliseconds timeout) override;
    void writeOut(std::string_view line) override;
    void writeError(std::string_view line) override;

    struct InputQueue;

private:
    // Gives back the decommitted pages at the end of the allocation.
    Outcome releaseTrailingPages();

    std::shared_ptr<InputQueue> input_;
    void* allocation_ = nullptr;
};

} // namespace tarvolin::sim
