// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/refresh_cycle.h"

#include "runtime/text.h"
#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/process_lookup.h"
#include "memory/process_memory.h"
#include "ui/window_description.h"

#include <array>
#include <span>

namespace tarvolin {

void onRefreshTimer(Runtime& runtime, ProcessPlatform& platform, TrainerState& state)
{
    runtime.setControlProperty(refreshTimerName, propertyText, refreshIntervalMs);
    runtime.setControlProperty(clockLabelName, propertyText,
                               joinTexts({clockPrefix, valueToText(runtime.currentDateTime())}));

    // One look at the process list a cycle: the cycle's transfers all come
    // within a millisecond of it, and looking again before each one could only
    // tell a process that starts or ends inside that millisecond, which no
    // order of lookups makes right.
    state.targetProcessId = findProcessByName(platform, emulatorExeName);
    const std::unique_ptr<ProcessHandle> emulator = platform.openProcess(state.targetProcessId, processAllAccess);

    // The cycle's moves in one call: the readouts first, so they show what
    // the game left since the last cycle's writes, then the locks that are on.
    std::array<Transfer, 2 * cheatTable.size()> moves{};
    std::size_t count = 0;
    for (const CheatEntry& entry : cheatTable) {
        moves[count++] = readOf(hexTextToInt(entry.readoutAddress));
    }
    for (const CheatEntry& entry : cheatTable) {
        if (state.flag(entry.lockFlag) == 1) {
            moves[count++] = writeOf(hexTextToInt(entry.lockAddress), entry.lockValue);
        }
    }
    if (emulator) {
        emulator->transfer(std::span(moves).first(count));
    }

    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        runtime.setControlProperty(cheatTable[i].readoutLabel, propertyText, valueToText(valueRead(moves[i])));
    }
    for (const CheatEntry& entry : cheatTable) {
        runtime.setControlProperty(entry.button, propertyCaption,
                                   state.flag(entry.lockFlag) == 1 ? lockedCaption : entry.offCaption);
    }
}

} // namespace tarvolin
