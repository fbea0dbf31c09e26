// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A runtime that only records what the refresh cycle sets, as a window would
// keep it: the cycle's own cost without a toolkit. Shared by the benchmarks of
// both programs.

#include "runtime/runtime.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarvolin::bench {

class RecordingRuntime final : public Runtime {
public:
    void loadWindow(std::span<const ControlDescriptor>, EventDispatcher) override {}
    void runMessageLoop() override {}
    void setControlProperty(std::string_view control, int, std::string_view text) override
    {
        texts_[control].assign(text);
    }
    void setControlProperty(std::string_view control, int, std::int32_t value) override { numbers_[control] = value; }
    DateTime currentDateTime() override { return {2026, 12, 20, 4, 5, 6}; }
    // Nothing is written: the folder is never used.
    std::string runtimeFolder() override { return {}; }
    bool writeBytesToFile(const std::string&, std::span<const std::byte>) override { return false; }

private:
    std::map<std::string_view, std::string> texts_;
    std::map<std::string_view, std::int32_t> numbers_;
};

} // namespace tarvolin::bench
