#include "memory/process_memory.h"

#include <array>

namespace tarvolin {

std::int32_t readProcessInt(ProcessHandle* process, std::uint32_t address, std::optional<std::int32_t> fallback)
{
    std::array<std::byte, 4> buffer{};
    if (process == nullptr || !process->read(address, buffer)) {
        return fallback.value_or(-1);
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(buffer[i]) << (8 * i); };
    return static_cast<std::int32_t>(byte(0) | byte(1) | byte(2) | byte(3));
}

int writeProcessInt(ProcessHandle* process, std::uint32_t address, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    const std::array<std::byte, 4> buffer{
        static_cast<std::byte>(bits & 0xFF),
        static_cast<std::byte>((bits >> 8) & 0xFF),
        static_cast<std::byte>((bits >> 16) & 0xFF),
        static_cast<std::byte>((bits >> 24) & 0xFF),
    };
    return (process != nullptr && process->write(address, buffer)) ? 1 : 0;
}

std::int32_t readProcessInt(ProcessPlatform& platform, std::uint32_t processId, std::uint32_t address,
                            std::optional<std::int32_t> fallback)
{
    return readProcessInt(platform.openProcess(processId, processAllAccess).get(), address, fallback);
}

int writeProcessInt(ProcessPlatform& platform, std::uint32_t processId, std::uint32_t address, std::int32_t value)
{
    return writeProcessInt(platform.openProcess(processId, processAllAccess).get(), address, value);
}

} // namespace tarvolin
