// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// tarvolin.exe --check: the report's look at Windows (or Wine): every
// demul.exe with whether OpenProcess gives the trainer every right to it, the
// one taken, and its twelve values, read once. It reads only.

#include "check/check_report.h"

#include <string_view>

namespace tarvolin {

CheckReport checkOnWindows();

// Writes `text` (UTF-8) where the user who started the program reads it: the
// standard output its parent gave it (a pipe or a file), else the console it
// was started from, if any. False when there is neither, or the write failed.
bool printReport(std::string_view text);

} // namespace tarvolin
