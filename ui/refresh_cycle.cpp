#include "ui/refresh_cycle.h"

#include "runtime/text.h"
#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/process_lookup.h"
#include "memory/process_memory.h"
#include "ui/window_description.h"

namespace tarvolin {

void onRefreshTimer(Runtime& runtime, ProcessPlatform& platform, TrainerState& state)
{
    runtime.setControlProperty(refreshTimerName, propertyText, refreshIntervalMs);
    runtime.setControlProperty(clockLabelName, propertyText,
                               joinTexts({"北京时间：", valueToText(runtime.currentDateTime())}));

    // One look at the process list a cycle: the cycle's transfers all come
    // within a millisecond of it, and looking again before each one could only
    // tell a process that starts or ends inside that millisecond, which no
    // order of lookups makes right.
    state.targetProcessId = findProcessByName(platform, emulatorExeName);
    const std::unique_ptr<ProcessHandle> emulator = platform.openProcess(state.targetProcessId, processAllAccess);

    for (const CheatEntry& entry : cheatTable) {
        const std::int32_t value = readProcessInt(emulator.get(), hexTextToInt(entry.readoutAddress));
        runtime.setControlProperty(entry.readoutLabel, propertyText, valueToText(value));
    }
    for (const CheatEntry& entry : cheatTable) {
        if (state.flag(entry.lockFlag) == 1) {
            runtime.setControlProperty(entry.button, propertyCaption, lockedCaption);
            writeProcessInt(emulator.get(), hexTextToInt(entry.lockAddress), entry.lockValue);
        } else {
            runtime.setControlProperty(entry.button, propertyCaption, entry.offCaption);
        }
    }
}

} // namespace tarvolin
