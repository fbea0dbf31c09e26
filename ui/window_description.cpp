// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_description.h"

namespace tarvolin {
namespace {

// What the window adds to each cheat entry's row; the rest comes from the table.
struct RowControls {
    // Shared by the row's five controls. The tops run from 8 to 536 in steps of 48.
    int top;
    // The name of the label only; its text is the cheat entry's quantity.
    std::string_view captionLabel;
    std::string_view editCaptionLabel;
    std::string_view editCaptionText;
    std::string_view editBox;
    std::string_view buttonCaption; // until the first refresh cycle
    // Left and width change together, so that the buttons end on one line: 280 + 56 and 272 + 64
    // are both 336.
    int buttonLeft;
    int buttonWidth;
};

// The order must follow cheatTable, because build() pairs the two by index. A row moved here alone
// would put its captions beside another entry's readout and button.
constexpr std::array<RowControls, 12> rows{{
    {8, "标签69", "标签67", "血量修改", "编辑框22", "锁定血量", 280, 56},
    {56, "标签81", "标签79", "分数修改", "编辑框26", "锁定分数", 280, 56},
    {104, "标签78", "标签76", "能量修改", "编辑框25", "锁定能量", 280, 56},
    {152, "标签75", "标签73", "血量修改1", "编辑框24", "秒杀BOSS1", 272, 64},
    {200, "标签72", "标签70", "血量修改2", "编辑框23", "秒杀BOSS2", 272, 64},
    {248, "标签66", "标签64", "血量修改3", "编辑框21", "秒杀BOSS3", 272, 64},
    {296, "标签51", "标签49", "血量修改4", "编辑框16", "秒杀BOSS4", 272, 64},
    {344, "标签63", "标签61", "血量修改5", "编辑框20", "秒杀BOSS5", 272, 64},
    {392, "标签60", "标签58", "血量修改6", "编辑框19", "秒杀BOSS6", 272, 64},
    {440, "标签57", "标签55", "血量修改7", "编辑框18", "秒杀BOSS7", 272, 64},
    {488, "标签54", "标签52", "血量修改8", "编辑框17", "秒杀BOSS8", 272, 64},
    {536, "标签48", "标签46", "血量修改9", "编辑框15", "秒杀BOSS9", 272, 64},
}};

// Half of the 48 between row tops, which leaves a gap of 24 below each row.
constexpr int rowHeight = 24;

// The contact number is joined in as an adjacent literal at compile time, so the macro must stay a
// string literal.
constexpr std::string_view noteText =
    "这个小工具前前后后折腾了差不多两个星期，总算是弄完了。这次更新加上了秒杀BOSS的按钮，"
    "顺手换了一个好看点的皮肤。大家用着有啥毛病、哪里不对劲，一定记得告诉我一声，我好抓紧改。"
    "同行想交流技术的欢迎加我：" TARVOLIN_CONTACT_NUMBER "，没事闲聊的就别加了哈，谢谢大家！";

constexpr Rgb black{0, 0, 0};
constexpr Rgb blue{0, 0, 255};

constexpr ControlStyle rowLabelStyle{};

constexpr ControlStyle clockStyle{
    .font = FontDescriptor{.face = "宋体", .height = -14, .weight = 700, .charSet = 134},
    .textColour = blue,
    .decorationCode = 6,
    .decorationColours =
        {{{255, 168, 255}, {0, 0, 255}, {255, 128, 192}, {255, 128, 192}, {0, 0, 255}, {255, 168, 255}}},
    .placement = TextPlacement::centred,
};

constexpr ControlStyle noteStyle{.textColour = black, .placement = TextPlacement::centred};

// Leaves the handler and the interval at their defaults, so labels built here name no handler of
// their own.
constexpr ControlDescriptor label(std::string_view name, int left, int top, int width, int height,
                                  std::string_view text, const ControlStyle& style)
{
    return {.kind = ControlKind::label,
            .name = name,
            .left = left,
            .top = top,
            .width = width,
            .height = height,
            .text = text,
            .style = style};
}

// Fills the table in build order through one running index: the window, the clock, the timer, five
// controls for each row, then the note. Other code may find a control by its index, so a new one
// shifts those after it.
constexpr WindowDescription build()
{
    WindowDescription d{};
    std::size_t i = 0;
    d[i++] = {.kind = ControlKind::window,
              .left = 50,
              .top = 50,
              .width = 356,
              .height = 745,
              .text = windowTitle,
              .handler = {0, HandlerId::onMainWindowCreated}};
    // Empty at first; onRefreshTimer writes the time into it.
    d[i++] = label(clockLabelName, 48, 688, 296, 32, "", clockStyle);
    d[i++] = {.kind = ControlKind::timer,
              .name = refreshTimerName,
              .left = 296,
              .top = 472,
              .width = 16,
              .height = 16,
              .interval = refreshIntervalMs,
              .handler = {0, HandlerId::onRefreshTimer}};
    // From left to right a row holds the caption at 8, the readout at 72, the edit caption at 136,
    // the edit box from 192 to 264 and the button at 272 or 280. The last row ends at 536 + 24 =
    // 560, above the note at 592.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RowControls& row = rows[r];
        const CheatEntry& entry = cheatTable[r];
        d[i++] = label(row.captionLabel, 8, row.top, 56, rowHeight, entry.quantity, rowLabelStyle);
        d[i++] = label(entry.readoutLabel, 72, row.top, 56, rowHeight, "", rowLabelStyle);
        d[i++] = label(row.editCaptionLabel, 136, row.top, 56, rowHeight, row.editCaptionText, rowLabelStyle);
        d[i++] = {.kind = ControlKind::editBox,
                  .name = row.editBox,
                  .left = 192,
                  .top = row.top,
                  .width = 72,
                  .height = rowHeight};
        // The twelve buttons share one handler id; the lock flag passed with it tells which lock
        // to toggle.
        d[i++] = {.kind = ControlKind::button,
                  .name = entry.button,
                  .left = row.buttonLeft,
                  .top = row.top,
                  .width = row.buttonWidth,
                  .height = rowHeight,
                  .text = row.buttonCaption,
                  .handler = {0, HandlerId::toggleLock, static_cast<std::size_t>(entry.lockFlag)}};
    }
    d[i++] = label(noteLabelName, 16, 592, 304, 88, noteText, noteStyle);
    // A description that does not fill the table exactly fails to compile.
    if (i != windowDescriptorCount) {
        // The count is 3 + 12 * 5 + 1 = 64. A control added or removed needs windowDescriptorCount
        // changed with it.
        throw "window description size";
    }
    return d;
}

// Being constexpr, this makes build() run in the compiler, which is what turns its throw into a
// compile error.
constexpr WindowDescription description = build();

} // namespace

// Refers to the one constant table, so the reference stays valid for the whole program.
const WindowDescription& windowDescription()
{
    return description;
}

// The result points into the constant table: it stays valid and the caller must not free it. Check
// for null before use.
const ControlDescriptor* findControl(std::string_view name)
{
    const std::optional<std::size_t> found = controlIndex(description, name);
    return found ? &description[*found] : nullptr;
}

} // namespace tarvolin
