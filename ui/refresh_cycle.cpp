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

    // Every readout looks the emulator up again: it may have come or gone.
    for (const CheatEntry& entry : cheatTable) {
        const std::uint32_t processId = findProcessByName(platform, emulatorExeName);
        const std::uint32_t address = hexTextToInt(entry.readoutAddress);
        const std::int32_t value = readProcessInt(platform, processId, address);
        runtime.setControlProperty(entry.readoutLabel, propertyText, valueToText(value));
    }

    state.targetProcessId = findProcessByName(platform, emulatorExeName);
    for (const CheatEntry& entry : cheatTable) {
        if (state.flag(entry.lockFlag) == 1) {
            runtime.setControlProperty(entry.button, propertyCaption, lockedCaption);
            writeProcessInt(platform, state.targetProcessId, hexTextToInt(entry.lockAddress), entry.lockValue);
        } else {
            runtime.setControlProperty(entry.button, propertyCaption, entry.offCaption);
        }
    }
}

} // namespace tarvolin
