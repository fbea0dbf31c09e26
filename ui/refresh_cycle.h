#pragma once

#include "runtime/runtime.h"
#include "memory/process_platform.h"
#include "ui/lock_flags.h"

namespace tarvolin {

// One refresh cycle: timer interval, clock, the twelve readouts (each with its
// own lookup), one more lookup for the target, then the captions and the writes
// of the locks that are on, in table order.
void onRefreshTimer(Runtime& runtime, ProcessPlatform& platform, TrainerState& state);

} // namespace tarvolin
