// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The helper's part of the Linux report: its file, its capability, its
// folder, whether the trainer trusts it, and its answer to one read.

#include "check/check_report.h"

#include <cstdint>
#include <string>

namespace tarvolin {

// The helper at `path`, asked to read one value of process `pid` (0: not asked).
Finding lookAtHelper(const std::string& path, std::uint32_t pid);

} // namespace tarvolin
