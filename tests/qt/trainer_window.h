// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trainer as a user meets it, minus the message loop: the real Qt runtime,
// the real Linux process platform and the program's own handlers, with the test
// turning the event loop by hand between its checks.

#include "app/embedded_skin.h"
#include "app/qt/qt_runtime.h"
#include "app/qt/qt_skin.h"
#include "app/startup.h"
#include "memory/linux/linux_process_platform.h"
#include "tests/support/child_process.h"
#include "tests/support/proc_root.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {

inline constexpr std::chrono::milliseconds tickDeadline{10'000};

// Turns the event loop until `condition` holds; false when the deadline passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = tickDeadline);

class TrainerWindow {
public:
    // `skinBytes` is the skin the program carries: the shipped one, or empty
    // for a window in its plain look.
    TrainerWindow(const std::string& procRoot, const std::string& dataHome,
                  std::span<const std::byte> skinBytes = embeddedSkin());

    // Builds the window the way the program's start entry does.
    void open();

    QWidget& window();
    QLabel& label(std::string_view name);
    QPushButton& button(std::string_view name);
    QLineEdit& editBox(std::string_view name);
    QTimer& timer(std::string_view name);

    [[nodiscard]] int ticks() const { return ticks_; }
    // The handlers in the order the runtime delivered them.
    [[nodiscard]] const std::vector<HandlerId>& events() const { return events_; }
    // Turns the loop until `n` more refresh cycles have run; fails the test when they do not come.
    void waitForTicks(int n = 1);

    QtRuntime& runtime() { return runtime_; }
    QtSkin& skin() { return skin_; }

private:
    template <typename T> T& child(std::string_view name);

    LinuxProcessPlatform platform_;
    QtRuntime runtime_;
    QtSkin skin_{runtime_};
    Program program_;
    int ticks_ = 0;
    std::vector<HandlerId> events_;
};

// Sets or clears an environment variable for one test and puts it back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value);
    const char* name_;
    std::optional<std::string> old_;
};

std::string toUtf8(const QString& text);

} // namespace tarvolin::test
