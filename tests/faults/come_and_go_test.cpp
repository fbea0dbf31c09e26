// The emulator starts and ends while the trainer's cycle runs: every lookup
// is fresh, so the readouts follow it, the locks that are on write again when
// it is back, and a process that ends between its lookup and a transfer costs
// that transfer and nothing more.

#include "tests/faults/fault_support.h"

#include "memory/cheat_table.h"
#include "memory/linux/linux_process_platform.h"
#include "memory/process_memory.h"
#include "sim/game.h"

#include <gtest/gtest.h>

#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvolin::test {
namespace {

// Runs whole trainer cycles while the emulator appears, ends or is replaced, and compares
// readouts, target, captions and landed writes with what each lookup could have seen. A cycle
// opens the process 24 times: twelve reads, each after a lookup of its own, then twelve writes
// that share one target lookup. Some tests use real simulator processes listed in a ProcRoot,
// others a fake platform whose process list changes at once. InterruptedPlatform joins the two
// kinds by running a callback between a lookup and the open that follows it. Several tests also
// check that no descriptor, handle or snapshot is left over.
const std::string gone = "-1";

std::vector<std::string> allGone()
{
    return std::vector<std::string>(12, gone);
}

// The captions follow the locks and not the success of the writes, so they must read the same
// while no emulator is running.
void expectLockCaptions(const Trainer& trainer)
{
    for (const CheatEntry& entry : cheatTable) {
        EXPECT_EQ(trainer.text(entry.button), lockedCaption) << entry.number;
    }
}

// Asks the simulator itself for the values, so the result does not depend on the trainer's own
// reads.
void expectLocksWritten(SimProcess& sim)
{
    for (const std::uint32_t address : readoutAddresses()) {
        EXPECT_EQ(sim.get(address), lockedValueAt(address)) << std::hex << address;
    }
}

TEST(EmulatorComesAndGoes, ReadoutsFollowItAndLocksResumeEveryTimeItIsBack)
{
    ProcRoot root;
    LinuxProcessPlatform platform(root.path(), nullptr);
    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), allGone());
    // Counted after a first cycle, so whatever the platform opens once and keeps is already in the
    // number.
    const std::size_t fds = openFdCount();

    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            Emulator emulator;
            root.showThroughWorkingFolder(emulator.pid());
            // A different value each round, 100 to 124, so a reading kept from an earlier round
            // cannot pass for a fresh one.
            emulator.sim().set(sim::healthAddress, 100 + round);

            trainer.cycle();
            // What it held before this cycle's writes.
            EXPECT_EQ(trainer.readout(0), std::to_string(100 + round));
            EXPECT_EQ(trainer.readout(1), std::to_string(sim::startScore));
            EXPECT_EQ(trainer.state().targetProcessId, emulator.pid());
            expectLocksWritten(emulator.sim());

            // The readouts are taken before the writes, so it needs a second cycle to show what
            // the first one wrote.
            trainer.cycle();
            for (std::size_t i = 0; i < 12; ++i) {
                EXPECT_EQ(trainer.readout(i), std::to_string(lockedValueAt(readoutAddresses()[i]))) << i;
            }
            emulator.sim().kill();
            // Its entry stays in the list, dangling, as a process that ended does.
        }
        trainer.cycle();
        EXPECT_EQ(trainer.readouts(), allGone());
        EXPECT_EQ(trainer.state().targetProcessId, 0u);
        expectLockCaptions(trainer);
        EXPECT_TRUE(trainer.text(clockLabelName).starts_with("北京时间：")) << trainer.text(clockLabelName);
    }
    // Equal after 25 starts and ends: even one descriptor lost per round would show here.
    EXPECT_EQ(openFdCount(), fds);
}

// A simulator started under exactly the identifier `pid`: clone3's set_tid
// takes that one identifier and leaves the kernel's choice of the next one
// alone for every other process. Needs CAP_SYS_ADMIN. Spoken to only through
// its memory; killed and reaped on destruction.
class SimUnderPid {
public:
    SimUnderPid(pid_t pid, const std::filesystem::path& folder, const std::string& name)
    {
        // argv points into these strings, so they must stay in place and unchanged until the child
        // has called execve. All the memory the child needs is allocated here, before the clone.
        std::vector<std::string> words{simulatorPath(), "--mode", "still", "--quiet", "--name", name};
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        char* const envp[] = {nullptr};
        const std::string where = folder.string();
        // Close-on-exec applies to this descriptor only; the copies dup2 makes on 0, 1 and 2 stay
        // open in the simulator.
        const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull < 0) {
            return;
        }
        pid_t wanted = pid;
        clone_args args{};
        // With SIGCHLD as the exit signal the child can be reaped by a plain waitpid, like one
        // from fork.
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted);
        args.set_tid_size = 1;
        // With no flags set this acts like fork: the child goes on from here with its own copy of
        // the memory and gets 0. The call fails while the identifier is still taken, so its former
        // owner must have been reaped.
        const long got = syscall(SYS_clone3, &args, sizeof args);
        if (got == 0) {
            // The child: only async-signal-safe calls up to execve.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && chdir(where.c_str()) == 0 && dup2(devNull, 0) == 0 &&
                dup2(devNull, 1) == 1 && dup2(devNull, 2) == 2) {
                execve(argv[0], argv.data(), envp);
            }
            // Reached only if a setup step or execve failed. _exit leaves out the exit handlers
            // and the buffered output copied from the parent, which must not run or appear twice.
            _exit(127);
        }
        // Saved before close can overwrite errno. It means something only when the clone failed.
        error_ = errno;
        close(devNull);
        pid_ = got > 0 ? static_cast<pid_t>(got) : -1;
    }
    ~SimUnderPid() { kill(); }
    // A copy would kill and reap the same identifier a second time, when it may belong to another
    // process.
    SimUnderPid(const SimUnderPid&) = delete;
    SimUnderPid& operator=(const SimUnderPid&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] int error() const { return error_; }
    void kill()
    {
        // The guard matters, since signalling -1 would reach every process the test may signal. It
        // also makes a second call, such as the one from the destructor, do nothing.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            // Waits until the process has ended and is reaped, which frees the identifier.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int error_ = 0;
};

// Polls until the game's start values are in place.
bool waitForGame(ProcessPlatform& platform, std::uint32_t pid)
{
    const auto end = std::chrono::steady_clock::now() + defaultDeadline;
    // The process exists before its game memory does, so early reads are expected to give
    // something else and are simply tried again.
    while (readProcessInt(platform, pid, sim::scoreAddress) != sim::startScore) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return true;
}

TEST(EmulatorComesAndGoes, NewProcessUnderTheOldIdentifierIsSimplyFound)
{
    ProcRoot root;
    LinuxProcessPlatform platform(root.path(), nullptr);
    Trainer trainer(platform);
    // Only the health lock is on, so the score stays as each process has it and tells the two
    // apart.
    trainer.state().flag(LockFlagId::lockHealth) = 1;

    std::uint32_t pid = 0;
    {
        Emulator first;
        pid = first.pid();
        root.showThroughWorkingFolder(pid);
        first.sim().set(sim::healthAddress, 111);
        // Differs from the start score, so a score kept from the first process would show in the
        // second one's readout.
        first.sim().set(sim::scoreAddress, 1);
        trainer.cycle();
        EXPECT_EQ(trainer.readout(0), "111");
        EXPECT_EQ(first.sim().get(sim::healthAddress), 9999);
        first.sim().kill();
    }
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), allGone());

    // Another emulator, in a folder of its own, under the same identifier.
    const TempDir folder;
    // The entry made for the first process goes by its identifier and now leads to this folder, so
    // nothing is added to the root again. This comm file supplies the name the lookup wants, while
    // the simulator itself runs under a unique one.
    std::ofstream(folder.path() / "comm") << "demul.exe\n";
    // Declared after the folder and so destroyed before it: the process is gone before its working
    // folder is.
    SimUnderPid second(static_cast<pid_t>(pid), folder.path(), uniqueProcessName("tvr"));
    if (!second.started()) {
        GTEST_SKIP() << "the system does not let this test choose identifier " << pid << ": "
                     << std::strerror(second.error());
    }
    // Transfers by identifier do not need the process list, so a root that does not exist will do.
    // This gives the test a way to the memory apart from the trainer's platform.
    LinuxProcessPlatform direct("/nonexistent", nullptr);
    ASSERT_TRUE(waitForGame(direct, pid));
    // Has to come after the wait, or the game's start values could overwrite the 222.
    ASSERT_EQ(writeProcessInt(direct, pid, sim::healthAddress, 222), 1);
    trainer.cycle();
    EXPECT_EQ(trainer.readout(0), "222");
    EXPECT_EQ(trainer.readout(1), std::to_string(sim::startScore)) << "nothing of the first process was kept";
    EXPECT_EQ(trainer.state().targetProcessId, pid);
    EXPECT_EQ(readProcessInt(direct, pid, sim::healthAddress), 9999);
}

// The values the fake process holds: `base` plus the entry's number.
void storeValues(FakeProcessPlatform& fake, std::uint32_t pid, std::int32_t base)
{
    // Drops whatever the process held before, a killed boss's 0 included. A base of 1000 then
    // gives the cells 1001 to 1012.
    fake.memory[pid].clear();
    for (std::size_t i = 0; i < 12; ++i) {
        fake.store(pid, readoutAddresses()[i], static_cast<std::uint32_t>(base + static_cast<std::int32_t>(i) + 1));
    }
}

std::vector<std::string> valuesFrom(std::int32_t base)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= 12; ++i) {
        texts.push_back(std::to_string(base + i));
    }
    return texts;
}

TEST(EmulatorComesAndGoes, SameIdentifierForAnotherProcessGivesThatProcessesValues)
{
    FakeProcessPlatform fake;
    fake.processes = {{7, "demul.exe"}};
    storeValues(fake, 7, 1000);
    Trainer trainer(fake);
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), valuesFrom(1000));

    // Another process now answers to 7, and then the emulator moves to 9.
    storeValues(fake, 7, 5000);
    trainer.state().flag(LockFlagId::killBoss9) = 1;
    trainer.cycle();
    // Still 5001 to 5012 although the boss lock is on: the kill is written after the readouts were
    // taken.
    EXPECT_EQ(trainer.readouts(), valuesFrom(5000));
    EXPECT_EQ(fake.load(7, sim::bossAddress(3)), 0u) << "the kill landed in the process that is 7 now";

    // The emulator is not first in the list, so it has to be found by its name.
    fake.processes = {{3, "other"}, {9, "demul.exe"}};
    storeValues(fake, 9, 7000);
    // With the old memory gone, a transfer that still used 7 could not succeed.
    fake.memory.erase(7);
    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), valuesFrom(7000));
    EXPECT_EQ(trainer.state().targetProcessId, 9u);
    EXPECT_EQ(fake.snapshotsLive, 0);
    EXPECT_EQ(fake.handlesLive, 0);
}

// Runs `before(n)` ahead of the n-th open of a cycle (1 to 12 the readouts, from
// 13 the writes), the moment after that transfer's lookup.
class InterruptedPlatform final : public ProcessPlatform {
public:
    InterruptedPlatform(ProcessPlatform& inner, std::function<void(int)> before)
        : inner_(inner), before_(std::move(before))
    {
    }
    // Passed straight on, so the callback falls after a lookup and before the open that relies on
    // it.
    std::unique_ptr<ProcessSnapshot> snapshotProcesses() override { return inner_.snapshotProcesses(); }
    std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t accessMask) override
    {
        // Counts before calling, so the first open is number 1. The inner open runs afterwards and
        // meets whatever the callback changed.
        before_(++opens);
        return inner_.openProcess(id, accessMask);
    }
    int opens = 0;

private:
    ProcessPlatform& inner_;
    std::function<void(int)> before_;
};

struct Timing {
    const char* what;
    int open;     // the transfer it happens before
    bool appears; // else it ends
    std::vector<bool> readoutsSeen;
    // 0 when the lookup before the writes finds no emulator.
    std::uint32_t target;
    int writesLanded;
};

// Readouts `first` to `last`, counted from 1; none when `last` < `first`.
std::vector<bool> seenFrom(int first, int last)
{
    std::vector<bool> seen(12, false);
    for (int i = first; i <= last; ++i) {
        // Turns the readout number into an index; seenFrom(6, 12) sets 5 to 11.
        seen[static_cast<std::size_t>(i - 1)] = true;
    }
    return seen;
}

void PrintTo(const Timing& timing, std::ostream* out)
{
    *out << timing.what;
}

class WithinACycle : public testing::TestWithParam<Timing> {};

TEST_P(WithinACycle, EachTransferReflectsItsOwnLookupAndTheWritesTheTargetLookup)
{
    const Timing& t = GetParam();
    EventLog log;
    FakeProcessPlatform fake(&log);
    const auto present = [&] {
        fake.processes = {{4, "init"}, {7, "demul.exe"}};
        storeValues(fake, 7, 300);
    };
    const auto absent = [&] {
        fake.processes = {{4, "init"}};
        fake.memory.erase(7);
    };
    // The cycle starts in the opposite state of the one the callback brings about.
    t.appears ? absent() : present();
    InterruptedPlatform platform(fake, [&](int open) {
        if (open == t.open) {
            t.appears ? present() : absent();
        }
    });
    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle();

    for (std::size_t i = 0; i < 12; ++i) {
        // The cells hold 300 plus the readout's number, so index 0 shows 301 and index 11 shows
        // 312.
        EXPECT_EQ(trainer.readout(i), t.readoutsSeen[i] ? std::to_string(301 + i) : gone) << "readout " << i + 1;
    }
    EXPECT_EQ(trainer.state().targetProcessId, t.target);
    int landed = 0;
    for (const Event& e : log) {
        landed += e.kind == Event::Kind::write ? 1 : 0;
    }
    EXPECT_EQ(landed, t.writesLanded);
    expectLockCaptions(trainer);
    // Twelve reads and twelve writes. Neither a failed transfer nor a target of 0 cuts the cycle
    // short.
    EXPECT_EQ(platform.opens, 24) << "every transfer is tried";
    EXPECT_EQ(fake.handlesLive, 0);
    EXPECT_EQ(fake.snapshotsLive, 0);
}

// Opens 13 to 24 are the writes, so an end before open 18 lets 13 to 17 land, which is five.
// Appearing before open 5 is too late for readout 5, whose lookup is already done; readouts 6 to
// 12 and the target lookup then find it. Appearing before open 13 misses the one target lookup, so
// no write lands in that cycle.
INSTANTIATE_TEST_SUITE_P(Timings, WithinACycle,
                         testing::Values(Timing{"EndsBeforeTheFirstRead", 1, false, seenFrom(1, 0), 0, 0},
                                         Timing{"EndsBetweenLookupAndReadSeven", 7, false, seenFrom(1, 6), 0, 0},
                                         Timing{"EndsBeforeTheLastRead", 12, false, seenFrom(1, 11), 0, 0},
                                         Timing{"EndsBetweenTargetLookupAndFirstWrite", 13, false, seenFrom(1, 12), 7,
                                                0},
                                         Timing{"EndsBetweenTwoWrites", 18, false, seenFrom(1, 12), 7, 5},
                                         Timing{"AppearsAfterLookupFive", 5, true, seenFrom(6, 12), 7, 12},
                                         Timing{"AppearsAfterTheLastReadoutLookup", 12, true, seenFrom(1, 0), 7, 12},
                                         Timing{"AppearsAfterTheTargetLookup", 13, true, seenFrom(1, 0), 0, 0}),
                         [](const testing::TestParamInfo<Timing>& p) { return std::string(p.param.what); });

// The same with the real platform: the simulator is killed from inside the
// cycle, after the lookup of the transfer that is about to open it.
class KilledWithinACycle : public testing::TestWithParam<int> {};

TEST_P(KilledWithinACycle, TransfersFailQuietlyFromThenOn)
{
    const int open = GetParam();
    ProcRoot root;
    std::FILE* hint = std::tmpfile();
    ASSERT_NE(hint, nullptr);
    LinuxProcessPlatform real(root.path(), hint);
    const std::size_t fds = openFdCount();
    // Optional so that the test can destroy it before counting descriptors again.
    std::optional<Emulator> emulator(std::in_place);
    const std::uint32_t pid = emulator->pid();
    root.showThroughWorkingFolder(pid);
    for (std::size_t i = 0; i < 12; ++i) {
        emulator->sim().set(readoutAddresses()[i], 301 + static_cast<std::int32_t>(i));
    }
    InterruptedPlatform platform(real, [&](int n) {
        // The count runs on from 25 in the second cycle, so the kill happens once.
        if (n == open) {
            emulator->sim().kill();
        }
    });
    Trainer trainer(platform);
    trainer.lockAll();
    trainer.cycle();

    // Reads before the kill succeed: six for open 7, and all twelve for 13 or 20, where only
    // writes are left.
    const int seen = std::min(open - 1, 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(trainer.readout(static_cast<std::size_t>(i)), i < seen ? std::to_string(301 + i) : gone) << i + 1;
    }
    // The target lookup lies between opens 12 and 13, so a kill at 13 or later still leaves the
    // identifier in the state.
    EXPECT_EQ(trainer.state().targetProcessId, open > 12 ? pid : 0u);
    expectLockCaptions(trainer);

    trainer.cycle();
    EXPECT_EQ(trainer.readouts(), allGone());
    // Gives back the test's own descriptors for the simulator, which were not in the first count.
    emulator.reset();
    EXPECT_EQ(openFdCount(), fds);
    // A process that ended is not a refusal: no hint.
    EXPECT_FALSE(real.accessHintShown());
    // A position of 0 means nothing was written to the hint stream.
    EXPECT_EQ(std::ftell(hint), 0L);
    std::fclose(hint);
}

INSTANTIATE_TEST_SUITE_P(Opens, KilledWithinACycle, testing::Values(1, 7, 12, 13, 20),
                         [](const testing::TestParamInfo<int>& p) { return "BeforeOpen" + std::to_string(p.param); });

} // namespace
} // namespace tarvolin::test
