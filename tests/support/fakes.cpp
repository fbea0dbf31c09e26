// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fakes.h"

#include <algorithm>

namespace tarvolin::test {
namespace {

void record(EventLog* log, Event event)
{
    if (log != nullptr) {
        log->push_back(std::move(event));
    }
}

// Walks the platform's process list by index without copying it, so entries appended during a walk
// are still reached. The constructor and destructor keep snapshotsLive balanced, which lets a test
// see a snapshot that was never released.
class FakeSnapshot final : public ProcessSnapshot {
public:
    explicit FakeSnapshot(FakeProcessPlatform& platform) : platform_(platform) { ++platform_.snapshotsLive; }
    ~FakeSnapshot() override { --platform_.snapshotsLive; }
    FakeSnapshot(const FakeSnapshot&) = delete;
    FakeSnapshot& operator=(const FakeSnapshot&) = delete;

    bool next(ProcessEntry& entry) override
    {
        // Tested before counting, so the call that finds the end does not add to entriesFetched.
        if (position_ >= platform_.processes.size()) {
            return false;
        }
        ++platform_.entriesFetched;
        entry = platform_.processes[position_++];
        return true;
    }

    bool mayBeTarget(const ProcessEntry& entry) override
    {
        platform_.targetQuestions.push_back(entry.id);
        return std::find(platform_.notTargets.begin(), platform_.notTargets.end(), entry.id) ==
               platform_.notTargets.end();
    }

private:
    FakeProcessPlatform& platform_;
    std::size_t position_ = 0;
};

class FakeHandle final : public ProcessHandle {
public:
    FakeHandle(FakeProcessPlatform& platform, std::uint32_t pid) : platform_(platform), pid_(pid)
    {
        ++platform_.handlesLive;
    }
    ~FakeHandle() override { --platform_.handlesLive; }
    FakeHandle(const FakeHandle&) = delete;
    FakeHandle& operator=(const FakeHandle&) = delete;

    // Logged as one call, then each item as read() and write() log it.
    void transfer(std::span<Transfer> items) override
    {
        record(platform_.log_,
               {.kind = Event::Kind::transfer, .number = static_cast<std::int32_t>(items.size()), .processId = pid_});
        ProcessHandle::transfer(items);
    }

    bool read(std::uint32_t address, std::span<std::byte, 4> out) override
    {
        record(platform_.log_, {.kind = Event::Kind::read, .processId = pid_, .address = address});
        // Looked up on each call, so a test may change the memory while the handle is open.
        auto& cells = platform_.memory[pid_];
        // Copy what is mapped, as a partial transfer would, then report the whole.
        bool whole = true;
        for (std::uint32_t i = 0; i < 4; ++i) {
            const auto cell = cells.find(address + i);
            if (cell == cells.end()) {
                whole = false;
                // The matching byte of out keeps whatever the caller had there.
                continue;
            }
            out[i] = static_cast<std::byte>(cell->second);
        }
        return whole;
    }

    bool write(std::uint32_t address, std::span<const std::byte, 4> in) override
    {
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Lowest address is the lowest byte: 39 05 00 00 in hex gives 0x539, logged as 1337.
            value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
        }
        record(platform_.log_, {.kind = Event::Kind::write,
                                .number = static_cast<std::int32_t>(value),
                                .processId = pid_,
                                .address = address});
        auto& cells = platform_.memory[pid_];
        // All four bytes are checked before any is stored, so a failed write changes nothing. With
        // 100 to 102 mapped and 103 not, a write at 100 returns false and leaves the three bytes
        // alone.
        for (std::uint32_t i = 0; i < 4; ++i) {
            if (!cells.contains(address + i)) {
                return false;
            }
        }
        for (std::uint32_t i = 0; i < 4; ++i) {
            cells[address + i] = static_cast<std::uint8_t>(in[i]);
        }
        ++platform_.writesLanded;
        return true;
    }

private:
    FakeProcessPlatform& platform_;
    std::uint32_t pid_;
};

} // namespace

// Gives a value only when all four bytes are mapped. It uses find, so asking never adds a process
// or a cell to the map.
std::optional<std::uint32_t> FakeProcessPlatform::load(std::uint32_t pid, std::uint32_t address) const
{
    const auto process = memory.find(pid);
    if (process == memory.end()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto cell = process->second.find(address + i);
        if (cell == process->second.end()) {
            return std::nullopt;
        }
        value |= static_cast<std::uint32_t>(cell->second) << (8 * i);
    }
    return value;
}

std::unique_ptr<ProcessSnapshot> FakeProcessPlatform::snapshotProcesses()
{
    record(log_, {.kind = Event::Kind::snapshot});
    if (snapshotFails) {
        return nullptr;
    }
    ++snapshotsMade;
    return std::make_unique<FakeSnapshot>(*this);
}

std::unique_ptr<ProcessHandle> FakeProcessPlatform::openProcess(std::uint32_t id, std::uint32_t accessMask)
{
    record(log_, {.kind = Event::Kind::open, .processId = id, .accessMask = accessMask});
    // Identifier 0 is refused even if memory has an entry for it. The access mask is only logged
    // and has no say in the result.
    if (id == 0 || !memory.contains(id) || std::find(unopenable.begin(), unopenable.end(), id) != unopenable.end()) {
        return nullptr;
    }
    ++handlesMade;
    return std::make_unique<FakeHandle>(*this, id);
}

void FakeRuntime::loadWindow(std::span<const ControlDescriptor> description, EventDispatcher dispatcher)
{
    loaded = description.data();
    dispatch = std::move(dispatcher);
    // The first control's handler runs before loadWindow returns, so the description must not be
    // empty.
    dispatch(description[0].handler);
}

void FakeRuntime::runMessageLoop()
{
    // Needs the dispatcher stored by loadWindow. The queue is not emptied, so a second run
    // delivers the same events again, and handlers must not add to it during the loop.
    for (const HandlerBinding& binding : queued) {
        dispatch(binding);
    }
}

void FakeRuntime::setControlProperty(std::string_view control, int property, std::string_view text)
{
    record(log_, {.kind = Event::Kind::property,
                  .control = std::string(control),
                  .property = property,
                  .text = std::string(text)});
    // Keyed by control alone, so text set for another property of the same control replaces this
    // one; the log keeps both.
    texts[std::string(control)] = std::string(text);
}

void FakeRuntime::setControlProperty(std::string_view control, int property, std::int32_t value)
{
    record(log_,
           {.kind = Event::Kind::property, .control = std::string(control), .property = property, .number = value});
    numbers[std::string(control)] = value;
}

DateTime FakeRuntime::currentDateTime()
{
    record(log_, {.kind = Event::Kind::dateTime});
    return now;
}

std::string FakeRuntime::runtimeFolder()
{
    record(log_, {.kind = Event::Kind::folder});
    return folder;
}

bool FakeRuntime::writeBytesToFile(const std::string& path, std::span<const std::byte> bytes)
{
    record(log_, {.kind = Event::Kind::writeFile, .text = path});
    if (writeFails) {
        return false;
    }
    // Replaces earlier contents of the same path instead of appending.
    files[path].assign(bytes.begin(), bytes.end());
    return true;
}

void FakeSkin::applySkinFile(const std::string& path)
{
    record(log_, {.kind = Event::Kind::applySkin, .text = path});
    applied.push_back(path);
}

} // namespace tarvolin::test
