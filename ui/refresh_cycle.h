// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/runtime.h"
#include "memory/process_platform.h"
#include "ui/trainer_state.h"

namespace tarvolin {

// One refresh cycle: timer interval, clock, one lookup of the emulator into
// `targetProcessId`, then the twelve readouts from it and the writes of the
// locks that are on, in table order, into it too, all in one transfer of the
// opened process; then the readout labels and the captions. The process is
// opened once for all of the cycle's transfers and closed at its end.
void onRefreshTimer(Runtime& runtime, ProcessPlatform& platform, TrainerState& state);

} // namespace tarvolin
