// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's start entry and its window's creation handler.

#include "runtime/runtime.h"
#include "app/skin.h"
#include "memory/process_platform.h"
#include "ui/trainer_state.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace tarvolin {

inline constexpr std::string_view skinFileName = "1.skn";

// Writes the skin the program carries to the runtime's folder and has the skin
// layer apply that file. Neither result is looked at: a folder that cannot be
// written leaves the plain look and nothing else changes.
void onMainWindowCreated(Runtime& runtime, SkinLayer& skin, std::span<const std::byte> skinBytes);

// Everything one run of the program needs, wired to the runtime's events.
class Program {
public:
    Program(Runtime& runtime, ProcessPlatform& platform, SkinLayer& skin, std::span<const std::byte> skinBytes);

    // Builds the window, runs the message loop until it is closed, returns the
    // process's exit code, 0.
    int run();

    // Runs the handler an event is bound to.
    void dispatch(const HandlerBinding& binding);

    TrainerState& state() { return state_; }

private:
    Runtime& runtime_;
    ProcessPlatform& platform_;
    SkinLayer& skin_;
    std::span<const std::byte> skinBytes_;
    TrainerState state_;
};

} // namespace tarvolin
