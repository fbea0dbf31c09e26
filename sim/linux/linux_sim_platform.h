// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator on Linux: the pages come from mmap at their fixed address, the
// name is the main thread's comm, and standard input and the ending signals
// are waited for together with poll.

#include "sim/line_framer.h"
#include "sim/sim_platform.h"

#include <string>

namespace tarvolin::sim {

class LinuxSimPlatform final : public SimPlatform {
public:
    // Blocks SIGINT and SIGTERM and receives them through a signalfd, so a
    // signal never slips in between a check and the wait. Throws when that
    // cannot be set up.
    LinuxSimPlatform();
    ~LinuxSimPlatform() override;
    LinuxSimPlatform(const LinuxSimPlatform&) = delete;
    LinuxSimPlatform& operator=(const LinuxSimPlatform&) = delete;

    Result<std::span<std::byte>> reserve(std::uint32_t address, std::size_t size) override;
    Outcome setProcessName(const std::string& name) override;
    void allowTracing() override;
    Outcome withdraw(std::span<std::byte> pages) override;
    Outcome refuseAccess() override;
    Outcome dropPrivilege() override;
    std::uint32_t processId() override;
    Input waitForInput(std::chrono::milliseconds timeout) override;
    void writeOut(std::string_view line) override;
    void writeError(std::string_view line) override;

private:
    int signalFd_ = -1;
    void* pages_ = nullptr;
    std::size_t pagesSize_ = 0;
    LineFramer lines_; // standard input
};

} // namespace tarvolin::sim
