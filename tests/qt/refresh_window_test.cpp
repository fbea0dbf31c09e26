// SPDX-License-Identifier: GPL-3.0-or-later
// The refresh cycle and the entry buttons in the real window, against a real
// simulator that only this test's trainer can see.

#include "tests/qt/trainer_window.h"

#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "tests/support/temp_dir.h"
#include "ui/window_description.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>

namespace tarvolin::test {
namespace {

// Drives the trainer by mouse clicks and timer ticks, then compares label and button texts with
// values read straight from the simulator's memory. The fixture gives each test its own simulator,
// process view and data folder, and opens the window before the test body runs. A click just
// switches an entry's state; the next tick shows the readouts, performs the writes and sets the
// captions, so the tests wait for a tick between acting and checking. Within a tick reading
// precedes writing, so a written value reaches its readout one tick later. The caption arrays are
// indexed in step with cheatTable and must keep its row order.
constexpr std::array<const char*, 12> initialCaptions{"锁定血量",  "锁定分数",  "锁定能量",  "秒杀BOSS1",
                                                      "秒杀BOSS2", "秒杀BOSS3", "秒杀BOSS4", "秒杀BOSS5",
                                                      "秒杀BOSS6", "秒杀BOSS7", "秒杀BOSS8", "秒杀BOSS9"};
// The captions a cycle sets for entries that are off. The first three equal the initial ones, so
// just the boss rows reveal that a cycle has run.
constexpr std::array<const char*, 12> offCaptions{"锁定血量", "锁定分数", "锁定能量", "秒boss1", "秒boss2", "秒boss3",
                                                  "秒boss4",  "秒boss5",  "秒boss6",  "秒boss7", "秒boss8", "秒boss9"};
constexpr const char* cancelLock = "取消锁定";

constexpr std::uint32_t healthAt = 0x2C335FAC;
constexpr std::uint32_t scoreAt = 0x2C336D14;
constexpr std::uint32_t boss1At = 0x2C336E0C;
constexpr std::uint32_t boss4At = 0x2C337C6C; // shown in row 7, zeroed by the kill of row 12
constexpr std::uint32_t boss9At = 0x2C338734; // shown in row 12

// The table keeps its addresses as hex text, while the simulator is asked by number.
std::uint32_t address(std::string_view text)
{
    return hexTextToInt(text);
}

class RefreshWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The trainer alone sees the simulator as demul.exe; to the rest of
        // the machine it has a name of its own.
        view.showAs(sim.pid(), "demul.exe");
        // Opened after showAs, so the simulator is already visible under the expected name when
        // the first cycle looks for it.
        trainer.open();
    }

    std::string text(std::string_view label) { return toUtf8(trainer.label(label).text()); }
    std::string caption(std::string_view button) { return toUtf8(trainer.button(button).text()); }
    void click(std::string_view button)
    {
        // A failed assertion here returns from this helper alone; the calling test carries on
        // without the click.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
        QTest::mouseClick(&trainer.button(button), Qt::LeftButton);
    }

    // Every readout label against what the simulator holds now.
    void expectReadoutsMatchSimulator()
    {
        // Holds just while memory is unchanged since the last cycle's reads. With a lock on, the
        // cycle's own write can already have made the label differ from memory.
        for (const CheatEntry& entry : cheatTable) {
            EXPECT_EQ(text(entry.readoutLabel), std::to_string(sim.get(address(entry.readoutAddress))))
                << entry.readoutLabel;
        }
    }

    SimProcess sim{privateSimArgs()};
    ProcRoot view;
    TempDir data;
    // Declared last because it is built from the paths of view and data; it is also destroyed
    // first, before the folders and the simulator it uses.
    TrainerWindow trainer{view.path(), data.path().string()};
};

TEST_F(RefreshWindowTest, FirstCycleFillsClockAndReadoutsAndRenamesTheBossButtons)
{
    // Only the creation event has run; the first tick waits for the loop.
    ASSERT_EQ(trainer.events(), std::vector<HandlerId>{HandlerId::onMainWindowCreated});
    EXPECT_EQ(text(clockLabelName), "");
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        EXPECT_EQ(text(cheatTable[i].readoutLabel), "");
        EXPECT_EQ(caption(cheatTable[i].button), initialCaptions[i]);
    }

    // The label drops the milliseconds, so the time shown can lie up to 999 ms before the cycle. A
    // cycle at 12:00:05.700 shows 12:00:05, which is earlier than a start at 12:00:05.600 but
    // later than the widened bound of 12:00:04.600.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    trainer.waitForTicks(1);
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);

    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        EXPECT_EQ(caption(cheatTable[i].button), offCaptions[i]);
    }
    expectReadoutsMatchSimulator();

    // "北京时间：" and the local date and time of the cycle.
    const QRegularExpression clock(
        QString::fromUtf8("^北京时间：(\\d{4})年(\\d{1,2})月(\\d{1,2})日 (\\d\\d):(\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch match = clock.match(trainer.label(clockLabelName).text());
    ASSERT_TRUE(match.hasMatch()) << text(clockLabelName);
    const QDateTime shown(QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()),
                          QTime(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt()));
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
}

TEST_F(RefreshWindowTest, ClockAdvancesEveryCycle)
{
    trainer.waitForTicks(1);
    const std::string first = text(clockLabelName);
    trainer.waitForTicks(1);
    // The text changes once a second, so this comparison relies on the 1000 ms interval checked
    // below.
    EXPECT_NE(text(clockLabelName), first);
    EXPECT_EQ(trainer.timer(refreshTimerName).interval(), 1000);
    EXPECT_TRUE(trainer.timer(refreshTimerName).isActive());
}

TEST_F(RefreshWindowTest, HealthLockTakesHoldAtTheNextCycleAndEveryCycleAfter)
{
    click("按钮22");
    EXPECT_EQ(caption("按钮22"), "锁定血量") << "a click changes no caption";
    EXPECT_NE(sim.get(healthAt), 9999) << "a click writes nothing";

    trainer.waitForTicks(1);
    EXPECT_EQ(caption("按钮22"), cancelLock);
    EXPECT_EQ(sim.get(healthAt), 9999);

    // The readout shows what the game left there since the last write.
    sim.set(healthAt, 123);
    trainer.waitForTicks(1);
    // The cycle read 123 before writing 9999 over it, so label and memory differ at this point.
    EXPECT_EQ(text("标签68"), "123");
    EXPECT_EQ(sim.get(healthAt), 9999);
}

TEST_F(RefreshWindowTest, BossNineKillZeroesTheValueShownInRowSeven)
{
    const std::int32_t boss9 = sim.get(boss9At);
    // Both values must start nonzero, or the zero expected later would prove nothing about the
    // kill.
    ASSERT_NE(sim.get(boss4At), 0);
    ASSERT_NE(boss9, 0);

    click("按钮15");
    trainer.waitForTicks(1);
    EXPECT_EQ(caption("按钮15"), cancelLock);
    EXPECT_EQ(sim.get(boss4At), 0);

    // The readouts of a cycle come before its writes: row 7 shows 0 one cycle later.
    trainer.waitForTicks(1);
    EXPECT_EQ(text("标签50"), "0");
    EXPECT_EQ(text("标签47"), std::to_string(boss9));
    // The kill in row 12 writes to another address than the one the row reads, so its own value
    // survives.
    EXPECT_EQ(sim.get(boss9At), boss9);
}

TEST_F(RefreshWindowTest, EveryButtonSwitchesItsOwnEntryOnAndOff)
{
    trainer.waitForTicks(1);
    for (const CheatEntry& entry : cheatTable) {
        click(entry.button);
    }
    trainer.waitForTicks(1);
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(caption(entry.button), cancelLock) << entry.button;
        // Checked at lockAddress, which need not be the readoutAddress. As all locks are on at
        // once, entries sharing a lock address must also share a lock value.
        EXPECT_EQ(sim.get(address(entry.lockAddress)), entry.lockValue) << entry.button;
    }

    for (const CheatEntry& entry : cheatTable) {
        click(entry.button);
    }
    // New values from the game; with every lock off nothing overwrites them.
    std::int32_t value = 100;
    for (const CheatEntry& entry : cheatTable) {
        // Gives each row a value of its own, 111, 122 and so on up to 232 in row 12, so that a
        // mixed-up row shows.
        sim.set(address(entry.readoutAddress), value += 11);
    }
    // A lock left on would overwrite memory in the first cycle, after the reads, and reach the
    // readout in the second.
    trainer.waitForTicks(2);
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        EXPECT_EQ(caption(cheatTable[i].button), offCaptions[i]);
    }
    expectReadoutsMatchSimulator();
    // Restarts the same series, to check memory against the numbers set and not merely against the
    // labels.
    value = 100;
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(sim.get(address(entry.readoutAddress)), value += 11);
    }
}

TEST_F(RefreshWindowTest, TwoClicksBetweenCyclesLeaveEverythingAsItWas)
{
    trainer.waitForTicks(1);
    sim.set(scoreAt, 4321);
    click("按钮26");
    // Both clicks must fall between two ticks; a tick in between would write the lock value over
    // 4321.
    click("按钮26");
    trainer.waitForTicks(1);
    EXPECT_EQ(caption("按钮26"), "锁定分数");
    EXPECT_EQ(sim.get(scoreAt), 4321);
}

TEST_F(RefreshWindowTest, TypedTextStaysAndReachesNothing)
{
    trainer.waitForTicks(1);
    std::array<std::int32_t, 12> before{};
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        before[i] = sim.get(address(cheatTable[i].readoutAddress));
    }
    const std::array<std::string_view, 3> boxes{"编辑框22", "编辑框26", "编辑框15"};
    for (const std::string_view box : boxes) {
        QLineEdit& edit = trainer.editBox(box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
        QTest::mouseClick(&edit, Qt::LeftButton);
        QTest::keyClicks(&edit, QStringLiteral("12345"));
        // Proves the keys arrived, without which the unchanged memory below would mean nothing.
        ASSERT_EQ(edit.text(), QStringLiteral("12345"));
    }
    trainer.waitForTicks(2);
    for (const std::string_view box : boxes) {
        EXPECT_EQ(trainer.editBox(box).text(), QStringLiteral("12345")) << box;
    }
    for (std::size_t i = 0; i < cheatTable.size(); ++i) {
        EXPECT_EQ(sim.get(address(cheatTable[i].readoutAddress)), before[i]) << cheatTable[i].readoutLabel;
        EXPECT_EQ(text(cheatTable[i].readoutLabel), std::to_string(before[i]));
        EXPECT_EQ(caption(cheatTable[i].button), offCaptions[i]);
    }
}

TEST_F(RefreshWindowTest, WideValuesShowWholeAndHighValuesShowNegative)
{
    sim.set(scoreAt, 999999999);
    // The longest text a signed 32-bit value can give, eleven characters with the sign.
    sim.set(boss1At, INT32_MIN);
    sim.set(healthAt, -1);
    trainer.waitForTicks(1);
    EXPECT_EQ(text("标签80"), "999999999");
    EXPECT_EQ(text("标签74"), "-2147483648");
    EXPECT_EQ(text("标签68"), "-1");
    for (const std::string_view name : {"标签80", "标签74", "标签68"}) {
        const QLabel& label = trainer.label(name);
        // Measured against contentsRect, the area left for the text inside frame and margins.
        EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.contentsRect().width()) << name;
    }
    // A long caption that came back still fits its button.
    click("按钮24");
    trainer.waitForTicks(1);
    const QPushButton& button = trainer.button("按钮24");
    EXPECT_EQ(toUtf8(button.text()), cancelLock);
    // Keeps 4 pixels of the button's width free of text.
    EXPECT_LE(QFontMetrics(button.font()).horizontalAdvance(button.text()), button.width() - 4);
}

// No emulator in sight: the window works on, every readout shows -1.
TEST(RefreshWindowWithoutEmulatorTest, ReadoutsShowMinusOneAndLocksStillSwitch)
{
    // No process is added to this view, so the trainer finds no emulator although the window runs
    // normally.
    const ProcRoot nothing;
    const TempDir data;
    TrainerWindow trainer(nothing.path(), data.path().string());
    trainer.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&trainer.window()));
    QTest::mouseClick(&trainer.button("按钮22"), Qt::LeftButton);
    trainer.waitForTicks(1);
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(toUtf8(trainer.label(entry.readoutLabel).text()), "-1") << entry.readoutLabel;
    }
    // The caption follows the switch state, even when there is no process to write to.
    EXPECT_EQ(toUtf8(trainer.button("按钮22").text()), cancelLock);
    const QString clock = trainer.label(clockLabelName).text();
    EXPECT_TRUE(clock.startsWith(QString::fromUtf8("北京时间："))) << toUtf8(clock);
    trainer.waitForTicks(1);
    // A second cycle still runs after one that could read nothing.
    EXPECT_NE(trainer.label(clockLabelName).text(), clock);
}

} // namespace
} // namespace tarvolin::test
