// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

using K = ControlKind;

// Compares the window description with a table written out by hand, so a slip in the code that
// builds the rows cannot hide in the expected values. The description is a flat list whose order
// matters: the window at index 0, the clock label and timer at 1 and 2, twelve rows of five
// controls at 3 to 62, and the note label at 63. Other tests look controls up by name through
// findControl and check their handlers, styles and places. Handlers link the list to the rest of
// the program, since a button carries the index of the flag it flips.
struct Expected {
    ControlKind kind;
    const char* name;
    int left, top, width, height;
    const char* text;
};

// The window's controls in build order, written out as they must appear.
const std::vector<Expected> expected = {
    {K::label, "标签41", 48, 688, 296, 32, ""},
    {K::timer, "时钟2", 296, 472, 16, 16, ""},
    {K::label, "标签69", 8, 8, 56, 24, "人物血量"},
    {K::label, "标签68", 72, 8, 56, 24, ""},
    {K::label, "标签67", 136, 8, 56, 24, "血量修改"},
    {K::editBox, "编辑框22", 192, 8, 72, 24, ""},
    {K::button, "按钮22", 280, 8, 56, 24, "锁定血量"},
    {K::label, "标签81", 8, 56, 56, 24, "人物分数"},
    {K::label, "标签80", 72, 56, 56, 24, ""},
    {K::label, "标签79", 136, 56, 56, 24, "分数修改"},
    {K::editBox, "编辑框26", 192, 56, 72, 24, ""},
    {K::button, "按钮26", 280, 56, 56, 24, "锁定分数"},
    {K::label, "标签78", 8, 104, 56, 24, "人物能量"},
    {K::label, "标签77", 72, 104, 56, 24, ""},
    {K::label, "标签76", 136, 104, 56, 24, "能量修改"},
    {K::editBox, "编辑框25", 192, 104, 72, 24, ""},
    {K::button, "按钮25", 280, 104, 56, 24, "锁定能量"},
    {K::label, "标签75", 8, 152, 56, 24, "BOSS血量1"},
    {K::label, "标签74", 72, 152, 56, 24, ""},
    {K::label, "标签73", 136, 152, 56, 24, "血量修改1"},
    {K::editBox, "编辑框24", 192, 152, 72, 24, ""},
    {K::button, "按钮24", 272, 152, 64, 24, "秒杀BOSS1"},
    {K::label, "标签72", 8, 200, 56, 24, "BOSS血量2"},
    {K::label, "标签71", 72, 200, 56, 24, ""},
    {K::label, "标签70", 136, 200, 56, 24, "血量修改2"},
    {K::editBox, "编辑框23", 192, 200, 72, 24, ""},
    {K::button, "按钮23", 272, 200, 64, 24, "秒杀BOSS2"},
    {K::label, "标签66", 8, 248, 56, 24, "BOSS血量3"},
    {K::label, "标签65", 72, 248, 56, 24, ""},
    {K::label, "标签64", 136, 248, 56, 24, "血量修改3"},
    {K::editBox, "编辑框21", 192, 248, 72, 24, ""},
    {K::button, "按钮21", 272, 248, 64, 24, "秒杀BOSS3"},
    {K::label, "标签51", 8, 296, 56, 24, "BOSS血量4"},
    {K::label, "标签50", 72, 296, 56, 24, ""},
    {K::label, "标签49", 136, 296, 56, 24, "血量修改4"},
    {K::editBox, "编辑框16", 192, 296, 72, 24, ""},
    {K::button, "按钮16", 272, 296, 64, 24, "秒杀BOSS4"},
    {K::label, "标签63", 8, 344, 56, 24, "BOSS血量5"},
    {K::label, "标签62", 72, 344, 56, 24, ""},
    {K::label, "标签61", 136, 344, 56, 24, "血量修改5"},
    {K::editBox, "编辑框20", 192, 344, 72, 24, ""},
    {K::button, "按钮20", 272, 344, 64, 24, "秒杀BOSS5"},
    {K::label, "标签60", 8, 392, 56, 24, "BOSS血量6"},
    {K::label, "标签59", 72, 392, 56, 24, ""},
    {K::label, "标签58", 136, 392, 56, 24, "血量修改6"},
    {K::editBox, "编辑框19", 192, 392, 72, 24, ""},
    {K::button, "按钮19", 272, 392, 64, 24, "秒杀BOSS6"},
    {K::label, "标签57", 8, 440, 56, 24, "BOSS血量7"},
    {K::label, "标签56", 72, 440, 56, 24, ""},
    {K::label, "标签55", 136, 440, 56, 24, "血量修改7"},
    {K::editBox, "编辑框18", 192, 440, 72, 24, ""},
    {K::button, "按钮18", 272, 440, 64, 24, "秒杀BOSS7"},
    {K::label, "标签54", 8, 488, 56, 24, "BOSS血量8"},
    {K::label, "标签53", 72, 488, 56, 24, ""},
    {K::label, "标签52", 136, 488, 56, 24, "血量修改8"},
    {K::editBox, "编辑框17", 192, 488, 72, 24, ""},
    {K::button, "按钮17", 272, 488, 64, 24, "秒杀BOSS8"},
    {K::label, "标签48", 8, 536, 56, 24, "BOSS血量9"},
    {K::label, "标签47", 72, 536, 56, 24, ""},
    {K::label, "标签46", 136, 536, 56, 24, "血量修改9"},
    {K::editBox, "编辑框15", 192, 536, 72, 24, ""},
    {K::button, "按钮15", 272, 536, 64, 24, "秒杀BOSS9"},
};

// Written out in row order because the numbers in the button names do not follow the rows: the
// third boss has 按钮21, the fourth 按钮16 and the fifth 按钮20. A name worked out from the row number
// would be wrong.
const std::vector<std::pair<const char*, LockFlagId>> buttonFlags = {
    {"按钮22", LockFlagId::lockHealth}, {"按钮26", LockFlagId::lockScore}, {"按钮25", LockFlagId::lockEnergy},
    {"按钮24", LockFlagId::killBoss1},  {"按钮23", LockFlagId::killBoss2}, {"按钮21", LockFlagId::killBoss3},
    {"按钮16", LockFlagId::killBoss4},  {"按钮20", LockFlagId::killBoss5}, {"按钮19", LockFlagId::killBoss6},
    {"按钮18", LockFlagId::killBoss7},  {"按钮17", LockFlagId::killBoss8}, {"按钮15", LockFlagId::killBoss9},
};

TEST(WindowDescription, WindowComesFirst)
{
    const ControlDescriptor& window = windowDescription()[0];
    EXPECT_EQ(window.kind, K::window);
    EXPECT_EQ(window.name, "");
    EXPECT_EQ(window.left, 50);
    EXPECT_EQ(window.top, 50);
    EXPECT_EQ(window.width, 356);
    EXPECT_EQ(window.height, 745);
    EXPECT_EQ(window.text, windowTitle);
    // The first 12 characters are the program name and version, checked apart from the part that
    // depends on a build-time macro.
    EXPECT_EQ(window.text.substr(0, 12), "TarvolinV1.3");
    EXPECT_EQ(window.text, "TarvolinV1.3《" TARVOLIN_CONTACT_NUMBER "》");
    EXPECT_EQ(window.handler.handler, HandlerId::onMainWindowCreated);
    EXPECT_EQ(window.handler.event, 0);
}

TEST(WindowDescription, ControlsInOrderWithTheirPlacesAndTexts)
{
    const WindowDescription& d = windowDescription();
    // Must stop the test on a mismatch, because the loop below indexes the description without
    // checking its bounds.
    ASSERT_EQ(d.size(), 64u);
    ASSERT_EQ(expected.size() + 2, d.size()); // plus the window and the note label
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Shifted by one to step over the window, so expected[0], the clock label, is compared
        // with d[1].
        const ControlDescriptor& c = d[i + 1];
        const Expected& x = expected[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(c.kind, x.kind);
        EXPECT_EQ(c.name, x.name);
        EXPECT_EQ(c.left, x.left);
        EXPECT_EQ(c.top, x.top);
        EXPECT_EQ(c.width, x.width);
        EXPECT_EQ(c.height, x.height);
        EXPECT_EQ(c.text, x.text);
    }
    // The note label is kept out of the expected table and checked here for kind, name and place;
    // its text is looked at in the style test.
    const ControlDescriptor& note = d.back();
    EXPECT_EQ(note.kind, K::label);
    EXPECT_EQ(note.name, "标签37");
    EXPECT_EQ(note.left, 16);
    EXPECT_EQ(note.top, 592);
    EXPECT_EQ(note.width, 304);
    EXPECT_EQ(note.height, 88);
}

TEST(WindowDescription, HandlersAreBoundAsTheRowsSay)
{
    const WindowDescription& d = windowDescription();
    const ControlDescriptor* timer = findControl("时钟2");
    ASSERT_NE(timer, nullptr);
    // The same 1000 that a refresh cycle sets on this timer again at its start.
    EXPECT_EQ(timer->interval, 1000);
    EXPECT_EQ(timer->handler.handler, HandlerId::onRefreshTimer);
    EXPECT_EQ(timer->handler.event, 0);

    std::size_t bound = 0;
    for (const ControlDescriptor& c : d) {
        if (c.handler.handler != HandlerId::none) {
            ++bound;
        }
        // Labels and edit boxes must stay without a handler; the edit boxes in particular do not
        // react to input.
        if (c.kind == K::label || c.kind == K::editBox) {
            EXPECT_EQ(c.handler.handler, HandlerId::none) << c.name;
        }
    }
    EXPECT_EQ(bound, 14u); // the window, the timer, twelve buttons
    for (const auto& [name, flag] : buttonFlags) {
        const ControlDescriptor* button = findControl(name);
        // Stops the test on an unknown name, since the next lines dereference the pointer.
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->handler.handler, HandlerId::toggleLock) << name;
        // The handler holds the flag as a plain index, so the order of LockFlagId is part of the
        // contract: moving a value there changes which lock a button means.
        EXPECT_EQ(button->handler.flag, static_cast<std::size_t>(flag)) << name;
        EXPECT_EQ(button->handler.event, 0) << name;
    }
}

TEST(WindowDescription, NamesAreUniqueAndControlsDoNotOverlap)
{
    const WindowDescription& d = windowDescription();
    std::set<std::string_view> names;
    for (std::size_t i = 1; i < d.size(); ++i) {
        // insert reports false for a name already in the set. Names must be unique because
        // findControl has nothing else to tell controls apart by.
        EXPECT_TRUE(names.insert(d[i].name).second) << d[i].name;
    }
    // Starts at 1, as the window contains the other controls and would overlap with them. Each
    // pair is compared once.
    for (std::size_t i = 1; i < d.size(); ++i) {
        for (std::size_t j = i + 1; j < d.size(); ++j) {
            const ControlDescriptor& a = d[i];
            const ControlDescriptor& b = d[j];
            // Two rectangles are apart if one ends before the other starts, across or down.
            // Touching edges are allowed, and the layout uses that: the timer ends at 472 + 16 =
            // 488, exactly where 按钮17 below it begins.
            const bool apart = a.left + a.width <= b.left || b.left + b.width <= a.left || a.top + a.height <= b.top ||
                               b.top + b.height <= a.top;
            EXPECT_TRUE(apart) << a.name << " overlaps " << b.name;
        }
        // Everything lies within the 344 x 720 the client area must show.
        EXPECT_LE(d[i].left + d[i].width, 344) << d[i].name;
        // The clock label leaves no room to spare: 48 + 296 gives 344 across and 688 + 32 gives
        // 720 down, so making it larger or moving it right or down breaks these limits.
        EXPECT_LE(d[i].top + d[i].height, 720) << d[i].name;
    }
}

TEST(WindowDescription, RowTopsAre48Apart)
{
    for (std::size_t row = 0; row < 12; ++row) {
        // Skips the window, clock label and timer, then takes five controls per row. The last row
        // starts at 3 + 11 * 5 = 58, and its top is 8 + 48 * 11 = 536.
        const std::size_t first = 3 + row * 5;
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(windowDescription()[first + k].top, 8 + 48 * static_cast<int>(row));
        }
    }
}

TEST(WindowDescription, OnlyTheClockHasAFontAndADecoration)
{
    const ControlDescriptor* clock = findControl(clockLabelName);
    ASSERT_NE(clock, nullptr);
    // The font is optional, so its presence has to be settled before the lines below reach into
    // it.
    ASSERT_TRUE(clock->style.font.has_value());
    EXPECT_EQ(clock->style.font->face, "宋体");
    EXPECT_EQ(clock->style.font->height, -14);
    EXPECT_EQ(clock->style.font->weight, 700);
    EXPECT_FALSE(clock->style.font->italic);
    EXPECT_FALSE(clock->style.font->underline);
    EXPECT_FALSE(clock->style.font->strikeOut);
    EXPECT_EQ(clock->style.font->charSet, 134);
    EXPECT_EQ(clock->style.textColour, (Rgb{0, 0, 255}));
    EXPECT_EQ(clock->style.decorationCode, 6);
    // The colours mirror around the middle: the last three repeat the first three in reverse, so
    // changing one means changing its partner too if the symmetry is to stay.
    const std::array<Rgb, 6> colours{
        {{255, 168, 255}, {0, 0, 255}, {255, 128, 192}, {255, 128, 192}, {0, 0, 255}, {255, 168, 255}}};
    EXPECT_EQ(clock->style.decorationColours, colours);
    EXPECT_EQ(clock->style.placement, TextPlacement::centred);

    const ControlDescriptor* note = findControl(noteLabelName);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->style.placement, TextPlacement::centred);
    EXPECT_NE(note->text.find(TARVOLIN_CONTACT_NUMBER), std::string_view::npos);

    // Goes through the remaining controls, the window included, so that a style set on the wrong
    // entry is caught as well as one missing from the clock.
    for (const ControlDescriptor& c : windowDescription()) {
        if (c.name == clockLabelName) {
            continue;
        }
        EXPECT_FALSE(c.style.font.has_value()) << c.name;
        EXPECT_EQ(c.style.decorationCode, 0) << c.name;
        EXPECT_EQ(c.style.textColour, (Rgb{0, 0, 0})) << c.name;
        EXPECT_FALSE(c.style.background.has_value()) << c.name;
        // The note label is left out because it is centred, as checked above; the other labels
        // share the row placement.
        if (c.kind == K::label && c.name != noteLabelName) {
            EXPECT_EQ(c.style.placement, TextPlacement::rowLabel) << c.name;
        }
    }
}

} // namespace
} // namespace tarvolin
