#pragma once

#include "runtime/runtime.h"
#include "memory/process_platform.h"
#include "ui/lock_flags.h"

namespace tarvolin {

// One refresh cycle: timer interval, clock, one lookup of the emulator into
// `targetProcessId`, the twelve readouts from it, then the captions and the
// writes of the locks that are on, in table order, into it too. The process
// is opened once for all of the cycle's transfers and closed at its end.
void onRefreshTimer(Runtime& runtime, ProcessPlatform& platform, TrainerState& state);

} // namespace tarvolin
