// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator as a real process, through the test support that starts it.

#include "sim/game.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

using namespace std::chrono_literals;
using sim::bossAddress;
using sim::energyAddress;
using sim::healthAddress;
using sim::scoreAddress;

// Reads straight from the other process's memory, not through its protocol.
std::int32_t peek(std::uint32_t pid, std::uint32_t address)
{
    std::int32_t value = 0;
    iovec local{&value, sizeof value};
    // The address is only meaningful in the other process. It is passed to the kernel as a number
    // in pointer form and not dereferenced here.
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), sizeof value};
    const ssize_t moved = process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
    if (moved != static_cast<ssize_t>(sizeof value)) {
        // ADD_FAILURE and not a fatal assertion, which can only be used in a function returning
        // void. The caller goes on with whatever was read, 0 if nothing was.
        ADD_FAILURE() << "process_vm_readv at " << std::hex << address << " moved " << std::dec << moved;
    }
    return value;
}

void poke(std::uint32_t pid, std::uint32_t address, std::int32_t value)
{
    iovec local{&value, sizeof value};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), sizeof value};
    const ssize_t moved = process_vm_writev(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
    // Fatal for this function only; the test that called it continues, already marked as failed.
    ASSERT_EQ(moved, static_cast<ssize_t>(sizeof value));
}

// Polls `done` until it holds or the deadline passes.
template <typename Condition> bool eventually(Condition done, std::chrono::milliseconds deadline = 10s)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tried before the clock is read, so it gets at least one chance even with a
    // deadline of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        usleep(20'000);
    }
    return true;
}

TEST(SimProcess, ReportsItsOwnPidWhenReady)
{
    SimProcess sim(privateSimArgs());
    EXPECT_EQ(sim.readyPid(), sim.pid());
    EXPECT_TRUE(sim.running());
}

TEST(SimProcess, TakesTheEmulatorsNameByDefault)
{
    // Started without arguments on purpose: the default name only shows when no --name is given.
    SimProcess sim;
    EXPECT_EQ(processName(sim.pid()), "demul.exe");
}

TEST(SimProcess, TakesTheNameItIsGiven)
{
    // The last name has exactly 15 bytes, the most Linux keeps for a process name beside the
    // terminating zero.
    for (const std::string name : {"x", "ePSXe.exe", "fifteen-bytes.x"}) {
        SimProcess sim({"--mode", "still", "--quiet", "--name", name});
        EXPECT_EQ(processName(sim.pid()), name);
    }
}

TEST(SimProcess, RefusesANameLinuxWouldCut)
{
    const ProgramResult result = runProgram(simulatorPath(), {"--name", "sixteen-bytes.xy"});
    // Exit code 1, unlike the 2 of a malformed command line: the arguments are well formed, but
    // the name has 16 bytes and cannot be taken.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errorOutput.find("15 bytes"), std::string::npos) << result.errorOutput;
}

TEST(SimProcess, StartsWithTheValuesOfANewGame)
{
    SimProcess sim(privateSimArgs());
    EXPECT_EQ(sim.get(healthAddress), sim::fullHealth);
    EXPECT_EQ(sim.get(scoreAddress), sim::startScore);
    EXPECT_EQ(sim.get(energyAddress), sim::startEnergy);
    for (std::size_t boss = 0; boss < sim::bossCount; ++boss) {
        EXPECT_EQ(sim.get(bossAddress(boss)), sim::bossFullHealth[boss]) << boss;
    }
}

TEST(SimProcess, SetGetAndStepRoundTrip)
{
    SimProcess sim(privateSimArgs());
    // Zero, a negative number and both ends of the 32-bit range, to show that values pass through
    // the text protocol unchanged.
    for (const std::int32_t value : {0, -1, 9999, 2147483647, -2147483647 - 1}) {
        sim.set(energyAddress, value);
        EXPECT_EQ(sim.get(energyAddress), value);
    }
    // Still mode: nothing moves until asked.
    const std::int32_t score = sim.get(scoreAddress);
    EXPECT_EQ(sim.get(scoreAddress), score);
    sim.step();
    const std::int32_t once = sim.get(scoreAddress);
    // A step adds a varying amount, so the test checks bounds and not an exact score. Five steps
    // have to add at least five times the smallest gain.
    EXPECT_GE(once - score, sim::minScoreGain);
    EXPECT_LE(once - score, sim::maxScoreGain);
    sim.step(5);
    EXPECT_GE(sim.get(scoreAddress) - once, 5 * sim::minScoreGain);
}

TEST(SimProcess, AnswersBadCommandsWithAnError)
{
    SimProcess sim(privateSimArgs());
    for (const std::string line : {"get", "get 2C33A000", "get zz", "set 2C335FAC", "step 0", "fly"}) {
        // command() hands back the answer without its leading "= " mark, so an error starts with
        // the word itself.
        EXPECT_TRUE(sim.command(line).starts_with("error ")) << line;
    }
    EXPECT_THROW(sim.get(0x2C334FFC), std::runtime_error);
    // The refused commands neither ended the simulator nor put its answers out of step with the
    // questions.
    EXPECT_EQ(sim.get(healthAddress), sim::fullHealth);
}

TEST(SimProcess, ReservesExactlyThePagesAtTheFixedAddresses)
{
    SimProcess sim(privateSimArgs());
    std::ifstream maps("/proc/" + std::to_string(sim.pid()) + "/maps");
    std::string line;
    bool covered = false;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        // A line of maps starts like "2c335000-2c33a000 rw-p", with both addresses in hexadecimal
        // and the end exclusive.
        const std::size_t dash = range.find('-');
        const auto begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // Containment and not equality, because the kernel can show neighbouring mappings with the
        // same rights as a single line.
        if (begin <= sim::reservedBegin && end >= sim::reservedEnd) {
            covered = true;
            // The fourth letter tells private from shared and is left out of the comparison.
            EXPECT_EQ(permissions.substr(0, 3), "rw-") << line;
        }
    }
    EXPECT_TRUE(covered);
}

TEST(SimProcess, KeepsItsValuesInItsOwnMemory)
{
    SimProcess sim(privateSimArgs());
    for (const std::uint32_t address : sim::valueAddresses) {
        // The same value by two routes, the kernel's copy and the protocol, so an answer kept
        // anywhere but at these addresses would show.
        EXPECT_EQ(peek(sim.pid(), address), sim.get(address)) << std::hex << address;
    }
    sim.set(scoreAddress, 123456);
    EXPECT_EQ(peek(sim.pid(), scoreAddress), 123456);

    // What another process writes is what the game goes on from.
    poke(sim.pid(), healthAddress, 9999);
    EXPECT_EQ(sim.get(healthAddress), 9999);
    sim.step();
    const std::int32_t health = sim.get(healthAddress);
    EXPECT_LE(health, 9999);
    // One step takes at most maxHit, so a result this close to 9999 can only come from the poked
    // value and not from the game's own start.
    EXPECT_GE(health, 9999 - sim::maxHit);
}

TEST(SimProcess, PlaysByItselfInGameMode)
{
    SimProcess sim(privateSimArgs({"--mode", "game", "--quiet"}));
    const std::int32_t score = sim.get(scoreAddress);
    EXPECT_TRUE(eventually([&] { return sim.get(scoreAddress) > score; }));
    // The first boss is the one fought at the start, so its health is the one that has to fall.
    EXPECT_TRUE(eventually([&] { return sim.get(bossAddress(0)) < sim::bossFullHealth[0]; }));
}

TEST(SimProcess, PrintsTheValuesOnceASecondUnlessQuiet)
{
    SimProcess sim(privateSimArgs({"--mode", "game"}));
    const std::string first = sim.nextLine();
    EXPECT_TRUE(first.starts_with("[sim] 血量 ")) << first;
    EXPECT_NE(first.find("分数"), std::string::npos) << first;
    EXPECT_NE(first.find("BOSS"), std::string::npos) << first;
    EXPECT_TRUE(sim.nextLine().starts_with("[sim] "));
}

TEST(SimProcess, AnswersAndStatusLinesDoNotMix)
{
    // Still, so the value stays what was set while status lines go on.
    SimProcess sim(privateSimArgs({"--mode", "still"}));
    sim.set(energyAddress, 7);
    // Asked over and over until a status line came while an answer was awaited.
    const auto end = std::chrono::steady_clock::now() + 5s;
    int asked = 0;
    // Held lines are those that arrived while an answer was awaited and were set aside. Two are
    // needed, as the first may be older than the set; the time limit ends the loop if none come.
    while (sim.conversation().heldLines() < 2 && std::chrono::steady_clock::now() < end) {
        // A status line mistaken for an answer would show up here as a wrong value or an
        // exception.
        ASSERT_EQ(sim.get(energyAddress), 7) << "after " << asked << " answers";
        ++asked;
    }
    ASSERT_GE(sim.conversation().heldLines(), 2u) << "no status line came between the answers";
    // The first was printed before the set; a later one shows it.
    sim.nextLine();
    const std::string status = sim.nextLine();
    // The blanks on both sides keep 7 from matching inside a longer number such as 17 or 70.
    EXPECT_NE(status.find("  能量 7  "), std::string::npos) << status;
}

TEST(SimProcess, KeepsPlayingWhenItsInputCloses)
{
    SimProcess sim(privateSimArgs({"--mode", "game", "--quiet"}));
    sim.closeInput();
    // With its input closed the simulator can no longer be asked, so the score is read from its
    // memory.
    const std::int32_t score = peek(sim.pid(), scoreAddress);
    EXPECT_TRUE(eventually([&] { return peek(sim.pid(), scoreAddress) > score; }));
    const std::int32_t later = peek(sim.pid(), scoreAddress);
    // The second rise shows that the game goes on, and did not just finish a step that was under
    // way.
    EXPECT_TRUE(eventually([&] { return peek(sim.pid(), scoreAddress) > later; }));
    EXPECT_TRUE(sim.running());
}

TEST(SimProcess, StaysWhenItsInputClosesInStillMode)
{
    SimProcess sim(privateSimArgs());
    sim.set(energyAddress, 5);
    sim.closeInput();
    // That something does not happen can only be watched for a while: half a second, checked about
    // every 20 ms.
    const auto end = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(sim.running());
        usleep(20'000);
    }
    EXPECT_EQ(peek(sim.pid(), energyAddress), 5);
    sim.signal(SIGTERM);
    // Exit code 0 and not 128 plus the signal number: the simulator handles SIGTERM and leaves in
    // the ordinary way.
    EXPECT_EQ(sim.waitForExit(), 0);
}

TEST(SimProcess, EndsCleanlyOnQuitAndOnSignals)
{
    {
        SimProcess sim(privateSimArgs());
        EXPECT_EQ(sim.quit(), 0);
    }
    // A fresh simulator for each signal, since the first one is gone after its signal.
    for (const int number : {SIGTERM, SIGINT}) {
        SimProcess sim(privateSimArgs({"--mode", "game"}));
        sim.signal(number);
        EXPECT_EQ(sim.waitForExit(), 0) << number;
    }
}

TEST(SimProcess, RefusesABadCommandLineWithUsage)
{
    const std::vector<std::vector<std::string>> cases{
        {"--bogus"}, {"--mode"}, {"--mode", "fast"}, {"extra"}, {"--name"}, {"--name", ""}, {"--quiet", "--quiet"},
    };
    for (const auto& args : cases) {
        const ProgramResult result = runProgram(simulatorPath(), args);
        // 2 marks a command line that could not be read. The usage goes to standard error, so
        // nothing mixes with the output a caller reads.
        EXPECT_EQ(result.exitCode, 2) << args[0];
        EXPECT_EQ(result.output, "") << args[0];
        EXPECT_NE(result.errorOutput.find("usage: "), std::string::npos) << args[0];
    }
}

TEST(SimProcess, LeavesNoProcessAndNoDescriptorBehind)
{
    // Counted before the first start; each later count has to come back to this number.
    const std::size_t before = openFdCount();
    std::uint32_t pid = 0;
    {
        SimProcess sim(privateSimArgs({"--mode", "game"}));
        pid = sim.pid();
        // Seen while it lives, so that the missing entry after the block means something.
        EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    }
    // Reaped, not a zombie: the entry is gone.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    EXPECT_EQ(openFdCount(), before);

    // Starting fails outright here, and whatever was opened for the child has to be given back all
    // the same.
    EXPECT_THROW(SimProcess("/nonexistent/tarvolin-sim", {}), std::runtime_error);
    EXPECT_EQ(openFdCount(), before);
    // A program that ends without a ready line: the wait fails, the child is reaped.
    EXPECT_THROW(SimProcess(simulatorPath(), {"--bogus"}), std::runtime_error);
    EXPECT_EQ(openFdCount(), before);
}

TEST(SimProcess, DiesWithATestProgramThatDies)
{
    // Orphans come to us, so we can see how the simulator ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    ChildProcess test(LEAVE_SIM_BEHIND, {});
    const std::string line = test.readLine();
    ASSERT_TRUE(line.starts_with("sim ")) << line;
    // Skips the four characters of "sim ", so "sim 4321" gives 4321.
    const auto pid = static_cast<pid_t>(std::stol(line.substr(4)));
    // Confirms that the number belongs to the simulator before anything is waited for or killed by
    // it.
    EXPECT_EQ(processName(static_cast<std::uint32_t>(pid)), "left-behind");
    test.kill();
    int status = 0;
    // WNOHANG gives 0 while the simulator lives and its pid once it has ended. Waiting for a
    // grandchild works only because this process adopts orphans; otherwise waitpid would fail.
    const bool died = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    // Ends and reaps a survivor, so a failed test does not leave a simulator running. The check
    // below still reports the failure.
    if (!died) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(died);
    // The simulator has to die by SIGKILL as well: an ordinary exit, or an end by another signal,
    // would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The setting holds for the whole process, so it is taken back before other tests run.
    prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

TEST(SimProcess, KillEndsItAtOnce)
{
    SimProcess sim(privateSimArgs());
    sim.kill();
    EXPECT_FALSE(sim.running());
    // No time to wait is given, because kill() has to have collected the child already. The result
    // follows the shell's convention, 128 + 9 = 137.
    EXPECT_EQ(sim.waitForExit(0ms), 128 + SIGKILL);
    // Asking a dead simulator has to fail with an exception, not hang.
    EXPECT_THROW(sim.get(healthAddress), std::runtime_error);
}

TEST(SimProcess, StartsACopyOfTheSimulatorUnderAnotherFileName)
{
    // Declared before the simulator and so destroyed after it: the directory outlives the process
    // that runs from it.
    TempDir dir;
    const auto copy = dir.path() / "demul.exe";
    std::filesystem::copy_file(simulatorPath(), copy);
    // The file name and --name differ on purpose, to show that the process name comes from the
    // option.
    SimProcess sim(copy.string(), {"--mode", "still", "--quiet", "--name", "copy.exe"});
    EXPECT_EQ(processName(sim.pid()), "copy.exe");
    EXPECT_EQ(sim.get(healthAddress), sim::fullHealth);
}

} // namespace
} // namespace tarvolin::test
