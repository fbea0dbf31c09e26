// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Processes on Windows: the list is a Toolhelp snapshot, a process is opened
// with OpenProcess and its memory moves with ReadProcessMemory and
// WriteProcessMemory, 4 bytes at a time.

#include "memory/process_platform.h"

namespace tarvolin {

class Win32ProcessPlatform final : public ProcessPlatform {
public:
    std::unique_ptr<ProcessSnapshot> snapshotProcesses() override;
    // Opened as not inheritable; null when Windows refuses.
    std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t accessMask) override;
};

} // namespace tarvolin
