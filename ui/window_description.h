#pragma once
// The main window as data: the window itself, then 63 controls, in build order.

#include "memory/cheat_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The author's contact number, shown in the title and in the note. A placeholder
// until the author gives a real one.
#define TARVOLIN_CONTACT_NUMBER "000000000"

namespace tarvolin {

enum class ControlKind { window, label, editBox, button, timer };

// What an event runs. toggleLock runs on the flag named beside it.
enum class HandlerId { none, onMainWindowCreated, onRefreshTimer, toggleLock };

struct HandlerBinding {
    int event = 0; // 0: a window's creation, a timer's tick, a button's click
    HandlerId handler = HandlerId::none;
    LockFlagId flag = LockFlagId::lockHealth; // for toggleLock only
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

inline constexpr std::string_view windowTitle = "TarvolinV1.3《" TARVOLIN_CONTACT_NUMBER "》";
inline constexpr std::string_view clockLabelName = "标签41";
inline constexpr std::string_view refreshTimerName = "时钟2";
inline constexpr std::string_view noteLabelName = "标签37";
inline constexpr int refreshIntervalMs = 1000;

inline constexpr std::size_t windowDescriptorCount = 64;
using WindowDescription = std::array<ControlDescriptor, windowDescriptorCount>;

const WindowDescription& windowDescription();

// In any description, the one way a runtime finds its descriptors: the index of
// the window's own (the first of kind window), and of the control named `name`
// (the first of that name; an empty name names none).
std::optional<std::size_t> windowIndex(std::span<const ControlDescriptor> description);
std::optional<std::size_t> controlIndex(std::span<const ControlDescriptor> description, std::string_view name);

// The descriptor named `name` in the window description, or null.
const ControlDescriptor* findControl(std::string_view name);

} // namespace tarvolin
