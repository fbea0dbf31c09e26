// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words a window is described in: controls, their places, texts, fonts,
// colours and the handlers their events run. The types only; the trainer's own
// window is data one layer up (ui/window_description.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarvolin {

enum class ControlKind { window, label, editBox, button, timer };

// What an event runs. toggleLock runs on the flag numbered beside it.
enum class HandlerId { none, onMainWindowCreated, onRefreshTimer, toggleLock };

struct HandlerBinding {
    int event = 0; // 0: a window's creation, a timer's tick, a button's click
    HandlerId handler = HandlerId::none;
    std::size_t flag = 0; // for toggleLock only: which of the program's lock flags
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// A font as the platform's font record gives it; a negative height is the
// character height in pixels.
struct FontDescriptor {
    std::string_view face;
    int height = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charSet = 0; // 134: GB2312
};

enum class TextPlacement {
    rowLabel, // left, vertically centred, one line
    centred,  // centred both ways, broken into lines where it does not fit
};

struct ControlStyle {
    std::optional<FontDescriptor> font; // none: the platform's default GUI font
    Rgb textColour{};
    std::optional<Rgb> background;          // none: the parent's
    int decorationCode = 0;                 // 0: none
    std::array<Rgb, 6> decorationColours{}; // three colours, then the same reversed
    TextPlacement placement = TextPlacement::rowLabel;
};

struct ControlDescriptor {
    ControlKind kind = ControlKind::label;
    std::string_view name; // empty for the window
    int left = 0;          // the window: its place on the screen
    int top = 0;
    int width = 0;
    int height = 0;
    std::string_view text; // label text, button caption or window title
    ControlStyle style{};
    int interval = 0; // timers, in milliseconds
    HandlerBinding handler{};
};

// In any description, the one way a runtime finds its descriptors: the index of
// the window's own (the first of kind window), and of the control named `name`
// (the first of that name; an empty name names none).
std::optional<std::size_t> windowIndex(std::span<const ControlDescriptor> description);
std::optional<std::size_t> controlIndex(std::span<const ControlDescriptor> description, std::string_view name);

} // namespace tarvolin
