// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fakes of the three seams that record what the core asks of them, in one log,
// so tests can check the order of calls and not only the end state.

#include "runtime/runtime.h"
#include "app/skin.h"
#include "memory/process_platform.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvolin::test {

struct Event {
    enum class Kind { snapshot, open, transfer, read, write, property, dateTime, folder, writeFile, applySkin };
    Kind kind;
    std::string control;                // property
    int property = 0;                   // property
    std::string text;                   // property text, file path
    std::optional<std::int32_t> number; // property value, written value, items of a transfer
    std::uint32_t processId = 0;
    std::uint32_t accessMask = 0;
    std::uint32_t address = 0;
};

using EventLog = std::vector<Event>;

class FakeProcessPlatform final : public ProcessPlatform {
public:
    explicit FakeProcessPlatform(EventLog* log = nullptr) : log_(log) {}

    std::vector<ProcessEntry> processes;
    bool snapshotFails = false;
    // Process id -> (address -> byte). A process missing here cannot be opened.
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint8_t>> memory;
    std::vector<std::uint32_t> unopenable;
    // Processes the snapshot says may not be a target (another user's).
    std::vector<std::uint32_t> notTargets;
    // The entries the lookup asked about, in order.
    std::vector<std::uint32_t> targetQuestions;

    int snapshotsMade = 0;
    int snapshotsLive = 0;
    int entriesFetched = 0;
    int handlesMade = 0;
    // Writes whose four bytes all landed.
    int writesLanded = 0;
    int handlesLive = 0;

    void store(std::uint32_t pid, std::uint32_t address, std::uint32_t value)
    {
        for (std::uint32_t i = 0; i < 4; ++i) {
            memory[pid][address + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    // Maps only some bytes of a cell, for partial transfers.
    void storeByte(std::uint32_t pid, std::uint32_t address, std::uint8_t value) { memory[pid][address] = value; }
    std::optional<std::uint32_t> load(std::uint32_t pid, std::uint32_t address) const;

    std::unique_ptr<ProcessSnapshot> snapshotProcesses() override;
    std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t accessMask) override;

    EventLog* log_;
};

class FakeRuntime final : public Runtime {
public:
    explicit FakeRuntime(EventLog* log = nullptr) : log_(log) {}

    DateTime now{2026, 12, 20, 4, 5, 6};
    std::string folder = "/fake/";
    bool writeFails = false;
    std::map<std::string, std::vector<std::byte>> files;
    // The last text or number set on each control.
    std::map<std::string, std::string> texts;
    std::map<std::string, std::int32_t> numbers;

    const ControlDescriptor* loaded = nullptr; // the description last loaded
    EventDispatcher dispatch;
    // Events the message loop delivers, in order, when it runs.
    std::vector<HandlerBinding> queued;

    void loadWindow(std::span<const ControlDescriptor> description, EventDispatcher dispatcher) override;
    void runMessageLoop() override;
    void setControlProperty(std::string_view control, int property, std::string_view text) override;
    void setControlProperty(std::string_view control, int property, std::int32_t value) override;
    DateTime currentDateTime() override;
    std::string runtimeFolder() override;
    bool writeBytesToFile(const std::string& path, std::span<const std::byte> bytes) override;

    EventLog* log_;
};

class FakeSkin final : public SkinLayer {
public:
    explicit FakeSkin(EventLog* log = nullptr) : log_(log) {}
    std::vector<std::string> applied;
    void applySkinFile(const std::string& path) override;
    EventLog* log_;
};

} // namespace tarvolin::test
