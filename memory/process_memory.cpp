// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/process_memory.h"

namespace tarvolin {

// Moves one 32-bit value to or from a process as four bytes, lowest first. readOf and writeOf only
// describe a move, with done still false; the move itself must set done before valueRead will
// decode the bytes. The overloads that take a platform open the process for a single move and hand
// it to those that take a handle.
Transfer readOf(std::uint32_t address)
{
    return {Transfer::Kind::read, address, {}, false};
}

Transfer writeOf(std::uint32_t address, std::int32_t value)
{
    // Shifts work on the unsigned bits: -2 is 0xFFFFFFFE and is stored as FE FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    const auto byte = [bits](int i) { return static_cast<std::byte>((bits >> (8 * i)) & 0xFF); };
    return {Transfer::Kind::write, address, {byte(0), byte(1), byte(2), byte(3)}, false};
}

std::int32_t valueRead(const Transfer& read, std::optional<std::int32_t> fallback)
{
    if (!read.done) {
        // A stored -1 looks the same as this default.
        return fallback.value_or(-1);
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(read.bytes[i]) << (8 * i); };
    return static_cast<std::int32_t>(byte(0) | byte(1) | byte(2) | byte(3));
}

std::int32_t readProcessInt(ProcessHandle* process, std::uint32_t address, std::optional<std::int32_t> fallback)
{
    Transfer read = readOf(address);
    read.done = process != nullptr && process->read(address, read.bytes);
    return valueRead(read, fallback);
}

int writeProcessInt(ProcessHandle* process, std::uint32_t address, std::int32_t value)
{
    const Transfer write = writeOf(address, value);
    return (process != nullptr && process->write(address, write.bytes)) ? 1 : 0;
}

std::int32_t readProcessInt(ProcessPlatform& platform, std::uint32_t processId, std::uint32_t address,
                            std::optional<std::int32_t> fallback)
{
    // The temporary owner lives until the full expression ends, so the process closes only after
    // the read.
    return readProcessInt(platform.openProcess(processId, processAllAccess).get(), address, fallback);
}

int writeProcessInt(ProcessPlatform& platform, std::uint32_t processId, std::uint32_t address, std::int32_t value)
{
    return writeProcessInt(platform.openProcess(processId, processAllAccess).get(), address, value);
}

} // namespace tarvolin
