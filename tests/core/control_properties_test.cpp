// SPDX-License-Identifier: GPL-3.0-or-later
// The property table both runtimes follow, and how a property call finds the
// control it reaches.

#include "runtime/control_properties.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

using K = ControlKind;
using P = PropertyPart;

// Pins down which pairs of control kind and property number set something, and which control a
// property call by name then reaches. The table test tries each of these kinds with a range of
// numbers. The lookup tests search the real window description and a small sample, and the target
// tests combine a name with a property number. Results are positions in the description that was
// passed in, or nullopt where nothing is reached, so reordering the sample changes the indexes
// expected here.
constexpr std::array kinds{K::window, K::label, K::editBox, K::button, K::timer};

// One pair that sets something. A pair without a row in the list is expected to give none.
struct Expected {
    ControlKind kind;
    int property;
    PropertyPart part;
};

TEST(PropertyTable, EightIsALabelsTextOrATimersIntervalTenIsAButtonsCaption)
{
    const std::vector<Expected> applies = {
        {K::label, 8, P::text},
        {K::timer, 8, P::interval},
        {K::button, 10, P::text},
    };
    // Every other pair, near misses included, sets nothing.
    for (const ControlKind kind : kinds) {
        // Five kinds by eleven numbers make 55 pairs, of which three set something. The others
        // include 8 on a button and 10 on a label, where the number is known but belongs to
        // another kind.
        for (const int property : {-8, 0, 1, 7, 8, 9, 10, 11, 18, 80, 100}) {
            PropertyPart expected = P::none;
            for (const Expected& e : applies) {
                if (e.kind == kind && e.property == property) {
                    expected = e.part;
                }
            }
            EXPECT_EQ(propertyPart(kind, property), expected)
                << "kind " << static_cast<int>(kind) << ", property " << property;
        }
    }
    // The later tests use these two names, so their values are fixed here against the literal
    // numbers tried above.
    EXPECT_EQ(propertyText, 8);
    EXPECT_EQ(propertyCaption, 10);
}

// A small description of every kind, the window not first, with a name
// given twice.
constexpr std::array<ControlDescriptor, 7> sample{{
    {.kind = K::label, .name = "标签1"},
    {.kind = K::window},
    {.kind = K::button, .name = "按钮1"},
    {.kind = K::editBox, .name = "编辑框1"},
    {.kind = K::timer, .name = "时钟1"},
    {.kind = K::button, .name = "标签1"},
    {.kind = K::label, .name = "标签2"},
}};

TEST(ControlLookup, TheWindowIsTheFirstDescriptorOfItsKindWhereverItStands)
{
    EXPECT_EQ(windowIndex(windowDescription()), 0u);
    EXPECT_EQ(windowIndex(sample), 1u);
    // The first entry alone is a label, so this span holds no window.
    EXPECT_EQ(windowIndex(std::span(sample).first(1)), std::nullopt);
    EXPECT_EQ(windowIndex({}), std::nullopt);
}

TEST(ControlLookup, EveryControlIsFoundByItsNameAndNothingByAnEmptyOrUnknownOne)
{
    const WindowDescription& description = windowDescription();
    for (std::size_t i = 0; i < description.size(); ++i) {
        // Unnamed controls are skipped because an empty name finds nothing. For the others,
        // getting back i itself also requires that names be unique: a repeated name would give the
        // index of its first holder.
        if (!description[i].name.empty()) {
            EXPECT_EQ(controlIndex(description, description[i].name), i) << std::string(description[i].name);
        }
    }
    EXPECT_EQ(controlIndex(description, ""), std::nullopt) << "the window has no name";
    EXPECT_EQ(controlIndex(description, "标签999"), std::nullopt);
    EXPECT_EQ(controlIndex(description, "标签6"), std::nullopt) << "a prefix of 标签69 is not its name";
    EXPECT_EQ(controlIndex(sample, "标签1"), 0u) << "the first of a name";
    // Compares addresses, so findControl must return the very element of the window's description
    // and not a copy of it.
    EXPECT_EQ(findControl("按钮22"), &description[*controlIndex(description, "按钮22")]);
    EXPECT_EQ(findControl(""), nullptr);
}

TEST(PropertyTarget, ATextReachesALabelByEightAndAButtonByTenOnly)
{
    EXPECT_EQ(textTarget(sample, "标签2", propertyText), 6u);
    EXPECT_EQ(textTarget(sample, "按钮1", propertyCaption), 2u);

    // From here on the names exist in the sample, but the number doesn't fit the control's kind.
    EXPECT_EQ(textTarget(sample, "标签2", propertyCaption), std::nullopt);
    EXPECT_EQ(textTarget(sample, "按钮1", propertyText), std::nullopt);
    EXPECT_EQ(textTarget(sample, "编辑框1", propertyText), std::nullopt);
    EXPECT_EQ(textTarget(sample, "编辑框1", propertyCaption), std::nullopt);
    EXPECT_EQ(textTarget(sample, "时钟1", propertyText), std::nullopt) << "an interval takes no text";
    EXPECT_EQ(textTarget(sample, "", propertyText), std::nullopt);
    EXPECT_EQ(textTarget(sample, "标签9", propertyText), std::nullopt);
    // The first 标签1 is a label: 8 reaches it, and 10 does not reach the button after it.
    EXPECT_EQ(textTarget(sample, "标签1", propertyText), 0u);
    // The search ends at the first holder of the name, index 0. The button at index 5 has the same
    // name and a kind that takes 10, yet it isn't considered.
    EXPECT_EQ(textTarget(sample, "标签1", propertyCaption), std::nullopt);
}

TEST(PropertyTarget, ANumberReachesOnlyATimerByEightAndOnlyWhenItIsNoNegativeInterval)
{
    EXPECT_EQ(intervalTarget(sample, "时钟1", propertyText, 1000), 4u);
    // Zero is the lowest interval accepted; the next line tries the value just below it.
    EXPECT_EQ(intervalTarget(sample, "时钟1", propertyText, 0), 4u);
    EXPECT_EQ(intervalTarget(sample, "时钟1", propertyText, -1), std::nullopt);
    EXPECT_EQ(intervalTarget(sample, "时钟1", propertyCaption, 1000), std::nullopt);
    EXPECT_EQ(intervalTarget(sample, "时钟1", 9, 1000), std::nullopt);
    // A number is no text.
    EXPECT_EQ(intervalTarget(sample, "标签2", propertyText, 7), std::nullopt);
    EXPECT_EQ(intervalTarget(sample, "按钮1", propertyCaption, 7), std::nullopt);
    // The expected index is looked up by name, so the timer may move within the window's
    // description without a change here.
    EXPECT_EQ(intervalTarget(windowDescription(), refreshTimerName, propertyText, refreshIntervalMs),
              controlIndex(windowDescription(), refreshTimerName));
}

} // namespace
} // namespace tarvolin
