// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// tarvolin --check on Linux: the report's look at /proc. For every demul.exe
// whose it is, whether it runs under Wine or in namespaces of its own,
// whether it is dumpable and plain; whether the trainer's own transfer
// reaches the one taken, and the kernel's reason when not; the helper's file,
// capability, folder and answer; and the twelve values, read once the way the
// window reads them, so that what is in the way and its fix are the words of
// the window's warning (access_hint.h). It reads only.

#include "check/check_report.h"

#include <string>

namespace tarvolin {

// The report for a trainer whose helper lies at `helperPath`.
CheckReport checkOnLinux(const std::string& helperPath);

} // namespace tarvolin
