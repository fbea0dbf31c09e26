// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "runtime/text.h"
#include "ui/refresh_cycle.h"
#include "ui/window_description.h"

namespace tarvolin {
namespace {

// The step before the window exists. There is nothing to prepare: the lock
// flags and the target start at 0 in the TrainerState the program holds.
int startupRoutine()
{
    return 0;
}

} // namespace

void onMainWindowCreated(Runtime& runtime, SkinLayer& skin, std::span<const std::byte> skinBytes)
{
    // The folder text is used as given: it already ends in a separator.
    runtime.writeBytesToFile(joinTexts({runtime.runtimeFolder(), skinFileName}), skinBytes);
    skin.applySkinFile(joinTexts({runtime.runtimeFolder(), skinFileName}));
}

Program::Program(Runtime& runtime, ProcessPlatform& platform, SkinLayer& skin, std::span<const std::byte> skinBytes)
    : runtime_(runtime), platform_(platform), skin_(skin), skinBytes_(skinBytes)
{
}

int Program::run()
{
    static_cast<void>(startupRoutine());
    runtime_.loadWindow(windowDescription(), [this](const HandlerBinding& binding) { dispatch(binding); });
    runtime_.runMessageLoop();
    return 0;
}

void Program::dispatch(const HandlerBinding& binding)
{
    switch (binding.handler) {
    case HandlerId::onMainWindowCreated:
        onMainWindowCreated(runtime_, skin_, skinBytes_);
        break;
    case HandlerId::onRefreshTimer:
        onRefreshTimer(runtime_, platform_, state_);
        break;
    case HandlerId::toggleLock:
        toggleLock(state_.flag(static_cast<LockFlagId>(binding.flag)));
        break;
    case HandlerId::none:
        break;
    }
}

} // namespace tarvolin
