// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The helper's file capabilities, as the kernel keeps them: the extended
// attribute security.capability, set and taken off through an open file.

#include "base/result.h"

#include <string>

namespace tarvolin::install {

// The helper's capabilities (platform/linux/capabilities), permitted only,
// on the open `file`; `path` names it in the refusal.
Outcome setCapability(int file, const std::string& path);

// Any capability off the open `file`. A file system without extended
// attributes holds none, so there it counts as done.
Outcome dropCapability(int file, const std::string& path);

} // namespace tarvolin::install
