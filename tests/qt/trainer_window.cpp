// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/qt/trainer_window.h"

#include "app/qt/qt_fonts.h"
#include "ui/shown_texts.h"
#include "ui/window_description.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tarvolin::test {

// Drives the trainer inside the test process: open() loads the window and routes every binding
// through a recording lambda into the program, and the accessors then look controls up by object
// name. Timers and events only run while the event loop turns, so tests wait through the polling
// helper, which tries its condition before it looks at the clock and lets Qt work for 10 ms
// between tries. open() has to come before the accessors, which dereference the runtime's window.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

TrainerWindow::TrainerWindow(const std::string& procRoot, const std::string& dataHome,
                             std::span<const std::byte> skinBytes)
    : platform_(procRoot), runtime_(dataHome), program_(runtime_, platform_, skin_, skinBytes)
{
}

void TrainerWindow::open()
{
    // As the program's start does.
    carryFaceWhereMissing(windowDescription(), shownTexts());
    runtime_.loadWindow(windowDescription(), [this](const HandlerBinding& binding) {
        // Recorded before dispatch, so the entry stands even if the handler throws.
        events_.push_back(binding.handler);
        program_.dispatch(binding);
        // Counted after dispatch, so a test that sees the new tick also sees what that cycle did.
        if (binding.handler == HandlerId::onRefreshTimer) {
            ++ticks_;
        }
    });
    if (runtime_.window() == nullptr) {
        throw std::runtime_error("no window");
    }
}

void TrainerWindow::waitForTicks(int n)
{
    // Relative to now: with 3 ticks counted and n = 2 it waits for 5.
    const int target = ticks_ + n;
    ASSERT_TRUE(waitUntil([&] { return ticks_ >= target; }))
        << "only " << ticks_ << " refresh cycles, wanted " << target;
}

QWidget& TrainerWindow::window()
{
    return *runtime_.window();
}

template <typename T> T& TrainerWindow::child(std::string_view name)
{
    const QString objectName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // The type has to match as well as the name.
    T* found = runtime_.window()->findChild<T*>(objectName, Qt::FindDirectChildrenOnly);
    if (found == nullptr) {
        throw std::runtime_error("no control named " + std::string(name));
    }
    return *found;
}

QLabel& TrainerWindow::label(std::string_view name)
{
    return child<QLabel>(name);
}

QPushButton& TrainerWindow::button(std::string_view name)
{
    return child<QPushButton>(name);
}

QLineEdit& TrainerWindow::editBox(std::string_view name)
{
    return child<QLineEdit>(name);
}

QTimer& TrainerWindow::timer(std::string_view name)
{
    return child<QTimer>(name);
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
{
    // Copied, since a later setenv may invalidate getenv's pointer.
    if (const char* old = std::getenv(name)) {
        old_ = old;
    }
    set(value);
}

ScopedEnv::~ScopedEnv()
{
    set(old_);
}

void ScopedEnv::set(const std::optional<std::string>& value)
{
    if (value) {
        setenv(name_, value->c_str(), 1);
    } else {
        unsetenv(name_);
    }
}

std::string toUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace tarvolin::test
