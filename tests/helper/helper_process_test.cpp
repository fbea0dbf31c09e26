// SPDX-License-Identifier: GPL-3.0-or-later
// The privileged helper as users meet it: a player's trainer without any right
// of its own on a kernel that refuses it the emulator's memory (a seccomp
// filter stands in for Yama, tests/support/refuse_process_vm.h), and a copy of
// the helper holding CAP_SYS_PTRACE. Each test program runs in a process
// namespace of its own, so the only demul.exe it can see are its own
// simulators.

#include "memory/linux/helper_client.h"
#include "install/commands/install_commands.h"
#include "memory/linux/linux_process_platform.h"
#include "memory/process_lookup.h"
#include "sim/game.h"
#include "tests/faults/trainer.h"
#include "tests/support/child_process.h"
#include "tests/support/helper_on_socket.h"
#include "tests/support/named_case.h"
#include "tests/support/refuse_process_vm.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef TARVOLIN_HELPER_PATH
#error "TARVOLIN_HELPER_PATH names the built helper"
#endif
#ifndef TARVOLIN_PRELOAD_MARKER
#error "TARVOLIN_PRELOAD_MARKER names the library that leaves a mark wherever it is loaded"
#endif
#ifndef TARVOLIN_EXEC_TARGET
#error "TARVOLIN_EXEC_TARGET names the stand-in emulator that runs another program when told to"
#endif

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What LD_PRELOAD must name for the marker to load into a program of this
// build: a sanitizer's runtime must be the first library loaded, so in a
// sanitized build its own runtime goes ahead of the marker.
std::string preloadForTheMark()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find("/libasan.so", path) != std::string::npos) {
            return line.substr(path) + ":" TARVOLIN_PRELOAD_MARKER;
        }
    }
    return TARVOLIN_PRELOAD_MARKER;
}

// Users and groups with no account: nothing on the machine belongs to them.
using User = UserIds;
constexpr User player{47110, 47110};
constexpr User otherPlayer{47111, 47111};
// The player in a group whose number is not his user's: every check must
// hold each kind of id against its own kind.
constexpr User playerInHisGroup{47110, 47150};

// What the kernel answers a child's own process_vm_readv and process_vm_writev.
enum class Kernel {
    asItIs,
    // EPERM, as Yama at ptrace_scope 1 answers a trainer; installed as root,
    // so the helper the child starts still gains its capability.
    hardened,
};

// Runs `work` in a child process as `user` and gives back what it printed into
// its report; the child's exit code says whether it got that far.
std::string asUser(User user, const std::function<std::string()>& work, Kernel kernel = Kernel::asItIs)
{
    std::array<int, 2> pipeEnds{};
    if (pipe(pipeEnds.data()) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        int code = 3;
        if (kernel == Kernel::hardened && refuseProcessVm() != VmRefusal::capabilitiesKept) {
            code = 5;
        } else if (becomeUser(user.uid, user.gid)) {
            const std::string report = work(); // destructors have run: no helper outlives the child
            code = write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 4;
        }
        _exit(code);
    }
    close(pipeEnds[1]);
    std::string report;
    std::array<char, 4096> buffer{};
    for (ssize_t n = 0; (n = read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) {
        report.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child as " << user.uid << ':' << user.gid << " did not finish";
    return report;
}

// A simulator run by `user` under `name`, its memory closed to processes
// without CAP_SYS_PTRACE unless `dumpable`; `program` may be a copy of it,
// given `more` arguments.
SimProcess simulatorOf(User user, const std::string& name = "demul.exe", bool dumpable = true,
                       const std::string& program = simulatorPath(), const std::vector<std::string>& more = {})
{
    std::vector<std::string> args{program, "--mode", "still", "--quiet", "--pattern", "--name", name};
    if (!dumpable) {
        args.emplace_back("--not-dumpable");
    }
    args.insert(args.end(), more.begin(), more.end());
    return SimProcess("setpriv", setprivAs(user.uid, user.gid, args));
}

// A folder every user may enter.
class OpenFolder {
public:
    OpenFolder()
    {
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    }
    [[nodiscard]] const fs::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// A folder every user may enter, holding a copy of the helper, with the
// capability (or `capabilities`, as setcap takes them) or without.
class HelperCopy {
public:
    explicit HelperCopy(bool capable, const std::string& capabilities = TARVOLIN_HELPER_CAPABILITIES)
    {
        fs::copy_file(TARVOLIN_HELPER_PATH, path());
        if (capable) {
            const ProgramResult result = runProgram("setcap", {capabilities, path()});
            EXPECT_EQ(result.exitCode, 0) << "setcap: " << result.errorOutput;
        }
    }
    [[nodiscard]] std::string path() const { return (dir_.path() / "tarvolin-helper").string(); }
    [[nodiscard]] const fs::path& folder() const { return dir_.path(); }

private:
    OpenFolder dir_;
};

class Helper : public testing::Test {
protected:
    void SetUp() override
    {
        if (getuid() != 0) {
            GTEST_SKIP() << "needs root, to play other users and to give a copy of the helper its capability";
        }
        // Only our own simulators are in this namespace's process list.
        ASSERT_EQ(findProcessByName(platformForLookups_, "demul.exe"), 0u)
            << "another demul.exe is visible: run this program in a process namespace of its own";
    }

    LinuxProcessPlatform platformForLookups_{"/proc", nullptr, "/nonexistent"};
};

struct CycleReport {
    std::vector<std::string> readouts;
    bool hint = false;
    bool helperStarted = false; // after any cycle
    std::size_t requests = 0;   // sent to the helper over all the cycles
    std::string hintText;
};

CycleReport parseReport(const std::string& text)
{
    std::istringstream in(text);
    CycleReport report;
    for (int i = 0; i < 12; ++i) {
        std::string readout;
        in >> readout;
        report.readouts.push_back(readout);
    }
    in >> report.hint >> report.helperStarted >> report.requests;
    std::getline(in >> std::ws, report.hintText, '\0');
    return report;
}

// The trainer's cycles, all locks on, as `user` with the helper at
// `helperPath`, on a kernel that refuses the trainer itself every process's
// memory.
CycleReport lockedCyclesAs(User user, const std::string& helperPath, int cycles)
{
    return parseReport(asUser(
        user,
        [&] {
            const TempFile hint;
            std::ostringstream out;
            {
                LinuxProcessPlatform platform("/proc", hint.get(), helperPath);
                Trainer trainer(platform);
                trainer.lockAll();
                bool helperStarted = false;
                for (int i = 0; i < cycles; ++i) {
                    trainer.cycle();
                    helperStarted = helperStarted || platform.helperPid() != -1;
                }
                for (const std::string& text : trainer.readouts()) {
                    out << text << ' ';
                }
                out << platform.accessHintShown() << ' ' << helperStarted << ' ' << platform.helperRequests() << ' ';
            }
            out << hint.text();
            return out.str();
        },
        Kernel::hardened));
}

std::vector<std::string> valuesIn(SimProcess& sim)
{
    std::vector<std::string> values;
    for (const std::uint32_t address : readoutAddresses()) {
        values.push_back(std::to_string(sim.get(address)));
    }
    return values;
}

// Whose trainer, beside an emulator of the same user and group.
class CapableHelper : public Helper, public testing::WithParamInterface<Named<User>> {};

TEST_P(CapableHelper, APlayerReadsAndLocksHisEmulatorThatTheKernelClosesToHim)
{
    const User me = GetParam().value;
    SimProcess sim = simulatorOf(me);
    const std::vector<std::string> before = valuesIn(sim);
    const HelperCopy helper(true);

    const CycleReport report = lockedCyclesAs(me, helper.path(), 1);
    // The readouts come before the writes of the same cycle.
    EXPECT_EQ(report.readouts, before);
    EXPECT_FALSE(report.hint) << report.hintText;
    EXPECT_TRUE(report.helperStarted) << "the kernel let the trainer in by itself";
    for (const std::uint32_t address : readoutAddresses()) {
        EXPECT_EQ(sim.get(address), lockedValueAt(address)) << std::hex << address;
    }
    EXPECT_EQ(sim.command("check"), "0") << "bytes beside the twelve values changed";

    // And the next cycle shows what the locks hold.
    std::vector<std::string> locked;
    for (const std::uint32_t address : readoutAddresses()) {
        locked.push_back(std::to_string(lockedValueAt(address)));
    }
    const CycleReport three = lockedCyclesAs(me, helper.path(), 3);
    EXPECT_EQ(three.readouts, locked);
    // Twelve readouts and twelve locks a cycle, in one round trip.
    EXPECT_EQ(report.requests, 1u);
    EXPECT_EQ(three.requests, 3u);
}

INSTANTIATE_TEST_SUITE_P(Players, CapableHelper,
                         testing::Values(Named<User>{"GroupOfTheUsersNumber", player},
                                         Named<User>{"GroupOfAnotherNumber", playerInHisGroup}),
                         caseName);

struct NoWayIn {
    const char* what;
    bool helperPresent;
    bool helperCapable;
    const char* cause; // after the helper's path
};

void PrintTo(const NoWayIn& way, std::ostream* out)
{
    *out << way.what;
}

class HelperMissing : public Helper, public testing::WithParamInterface<NoWayIn> {};

TEST_P(HelperMissing, EveryReadoutIsMinusOneNothingIsWrittenAndTheHintNamesTheFix)
{
    // The filter refuses the trainer alone; a helper without its capability
    // meets only the kernel's own rules.
    if (GetParam().helperPresent && !kernelRefusesUnrelatedTracers()) {
        GTEST_SKIP() << "without Yama nothing on this kernel refuses a helper without its capability its user's "
                        "dumpable emulator (/proc/<pid>/mem); the stand-in refuses only the trainer's own calls";
    }
    SimProcess sim = simulatorOf(player);
    const std::vector<std::string> before = valuesIn(sim);
    const HelperCopy helper(GetParam().helperCapable);
    const std::string path = GetParam().helperPresent ? helper.path() : (helper.folder() / "absent").string();

    const CycleReport report = lockedCyclesAs(player, path, 3);
    EXPECT_EQ(report.readouts, std::vector<std::string>(12, "-1"));
    EXPECT_EQ(valuesIn(sim), before);
    EXPECT_EQ(sim.command("check"), "0");
    EXPECT_TRUE(report.hint);
    EXPECT_EQ(std::count(report.hintText.begin(), report.hintText.end(), '\n'), 1) << report.hintText;
    // The commands that work from the source tree: build for the prefix, then root's install.
    EXPECT_NE(
        report.hintText.find("(" + installCommands(TARVOLIN_INSTALL_PREFIX) + " in its source tree, or the .deb)"),
        std::string::npos)
        << report.hintText;
    EXPECT_NE(report.hintText.find(path + GetParam().cause), std::string::npos) << report.hintText;
    EXPECT_EQ(report.hintText.find("setcap"), std::string::npos) << report.hintText;
}

INSTANTIATE_TEST_SUITE_P(Cases, HelperMissing,
                         testing::Values(NoWayIn{"NoHelper", false, false, ": No such file or directory"},
                                         NoWayIn{"HelperWithoutCapability", true, false, " has no capability"}));

// One item and the process it is for, sent as a request of its own.
struct Ask {
    helper::Operation operation;
    std::uint32_t pid;
    std::uint32_t address;
    std::int32_t value;
};

std::string askAs(User user, const std::string& helperPath, const std::vector<Ask>& asks);

// Asked outright as `user` to read and to write the emulator's health, the
// helper refuses both, and the emulator holds the values it held `before`.
void expectRefusedOutright(User user, const std::string& helperPath, SimProcess& sim,
                           const std::vector<std::string>& before)
{
    EXPECT_EQ(askAs(user, helperPath,
                    {{helper::Operation::read, sim.pid(), sim::healthAddress, 0},
                     {helper::Operation::write, sim.pid(), sim::healthAddress, 9999}}),
              "NO\nNO\n");
    EXPECT_EQ(valuesIn(sim), before);
    EXPECT_EQ(sim.command("check"), "0");
}

// The player's own plain emulators that the kernel keeps non-dumpable: no one
// without CAP_SYS_PTRACE may reach them, and the helper must not lend its
// capability for that.
struct ClosedKind {
    const char* what;
    SimProcess (*start)(const fs::path& folder);
};

void PrintTo(const ClosedKind& kind, std::ostream* out)
{
    *out << kind.what;
}

SimProcess nonDumpableStandIn(const fs::path& /*folder*/)
{
    return simulatorOf(player, "demul.exe", false);
}

// Set-uid root, it becomes the player at once: the kernel made it
// non-dumpable at exec and keeps it so.
SimProcess setUidStartDroppedAtOnce(const fs::path& folder)
{
    const fs::path copy = folder / "set-uid";
    fs::copy_file(simulatorPath(), copy);
    EXPECT_EQ(chmod(copy.c_str(), 0755 | S_ISUID), 0);
    return simulatorOf(player, "demul.exe", true, copy.string(), {"--drop-privilege"});
}

class ClosedEmulator : public Helper, public testing::WithParamInterface<ClosedKind> {};

TEST_P(ClosedEmulator, IsRefusedWithoutStartingTheHelperAndNothingIsWritten)
{
    const OpenFolder folder;
    SimProcess sim = GetParam().start(folder.path());
    // What makes the case: a plain process of the player's, which only the
    // kernel closes (the files of a non-dumpable process are root's).
    const auto everyId = [](unsigned id) {
        const std::string one = std::to_string(id);
        return one + '\t' + one + '\t' + one + '\t' + one;
    };
    EXPECT_EQ(statusField(sim.pid(), "Uid"), everyId(player.uid));
    EXPECT_EQ(statusField(sim.pid(), "Gid"), everyId(player.gid));
    EXPECT_EQ(statusField(sim.pid(), "CapPrm"), "0000000000000000");
    struct stat status {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(sim.pid()) + "/status").c_str(), &status), 0);
    ASSERT_EQ(status.st_uid, 0u) << "the emulator is dumpable";

    const std::vector<std::string> before = valuesIn(sim);
    const HelperCopy helper(true);
    const CycleReport report = lockedCyclesAs(player, helper.path(), 3);
    EXPECT_EQ(report.readouts, std::vector<std::string>(12, "-1"));
    EXPECT_FALSE(report.helperStarted) << "nothing a helper may do for it";
    EXPECT_TRUE(report.hint);
    EXPECT_EQ(std::count(report.hintText.begin(), report.hintText.end(), '\n'), 1) << report.hintText;
    EXPECT_NE(report.hintText.find("made itself non-dumpable"), std::string::npos) << report.hintText;
    expectRefusedOutright(player, helper.path(), sim, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedEmulator,
                         testing::Values(ClosedKind{"NonDumpableStandIn", nonDumpableStandIn},
                                         ClosedKind{"SetUidStartDroppedAtOnce", setUidStartDroppedAtOnce}),
                         [](const testing::TestParamInfo<ClosedKind>& p) { return std::string(p.param.what); });

TEST_F(Helper, ThePlayersSetIdOrCapableEmulatorsAreLeftAloneAndOnlyThePlainOneIsLocked)
{
    // Copies of the simulator that run with more than the player's rights
    // when he starts them; each is his by its real uid, and named demul.exe.
    const OpenFolder copies;
    struct Kind {
        const char* name;
        mode_t bits;
        const char* capability;
    };
    const HelperCopy helper(true);
    for (const Kind kind : {Kind{"set-uid", S_ISUID, nullptr}, Kind{"set-gid", S_ISGID, nullptr},
                            Kind{"capable", 0, "cap_net_bind_service=ep"}}) {
        SCOPED_TRACE(kind.name);
        const fs::path copy = copies.path() / kind.name;
        fs::copy_file(simulatorPath(), copy);
        ASSERT_EQ(chmod(copy.c_str(), 0755 | kind.bits), 0);
        if (kind.capability != nullptr) {
            ASSERT_EQ(runProgram("setcap", {kind.capability, copy.string()}).exitCode, 0);
        }
        // Started with more rights than his, the kernel keeps it non-dumpable.
        SimProcess privileged = simulatorOf(player, "demul.exe", true, copy.string());
        const std::vector<std::string> before = valuesIn(privileged);
        const CycleReport report = lockedCyclesAs(player, helper.path(), 2);
        EXPECT_EQ(report.readouts, std::vector<std::string>(12, "-1"));
        EXPECT_EQ(valuesIn(privileged), before);
        EXPECT_EQ(privileged.command("check"), "0");
        EXPECT_NE(report.hintText.find("not a plain process"), std::string::npos) << report.hintText;
    }
    // The plain one beside them is locked, through the helper.
    SimProcess plain = simulatorOf(player);
    EXPECT_TRUE(lockedCyclesAs(player, helper.path(), 1).helperStarted);
    for (const std::uint32_t address : readoutAddresses()) {
        EXPECT_EQ(plain.get(address), lockedValueAt(address)) << std::hex << address;
    }
}

// An emulator that is not the player's, and the player whose trainer it is.
struct Stranger {
    const char* name;
    User emulator;
    User player;
};

void PrintTo(const Stranger& stranger, std::ostream* out)
{
    *out << stranger.name;
}

class NotThePlayers : public Helper, public testing::WithParamInterface<Stranger> {};

TEST_P(NotThePlayers, EmulatorIsRefusedEvenWhenItsMemoryIsOpen)
{
    // Dumpable: only the id checks stand between the helper and this one.
    SimProcess sim = simulatorOf(GetParam().emulator, "demul.exe", true);
    const std::vector<std::string> before = valuesIn(sim);
    const HelperCopy helper(true);

    const CycleReport report = lockedCyclesAs(GetParam().player, helper.path(), 2);
    EXPECT_EQ(report.readouts, std::vector<std::string>(12, "-1"));
    expectRefusedOutright(GetParam().player, helper.path(), sim, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotThePlayers,
                         testing::Values(Stranger{"AnotherUsers", otherPlayer, player},
                                         // Only the group differs, and it is the number of the user.
                                         Stranger{"HisUserInAnotherGroup", player, playerInHisGroup}),
                         caseName);

TEST_F(Helper, AnotherUsersEmulatorListedFirstLeavesThePlayersOwnToBeLocked)
{
    SimProcess theirs = simulatorOf(otherPlayer, "demul.exe", true);
    SimProcess mine = simulatorOf(player);
    ASSERT_LT(theirs.pid(), mine.pid()) << "the other user's must come first in the list";
    const std::vector<std::string> before = valuesIn(theirs);
    const HelperCopy helper(true);

    EXPECT_TRUE(lockedCyclesAs(player, helper.path(), 1).helperStarted);
    for (const std::uint32_t address : readoutAddresses()) {
        EXPECT_EQ(mine.get(address), lockedValueAt(address)) << std::hex << address;
    }
    EXPECT_EQ(valuesIn(theirs), before);
    EXPECT_EQ(theirs.command("check"), "0");
}

// Raw requests, as anyone who runs the helper could send them.
std::string askAs(User user, const std::string& helperPath, const std::vector<Ask>& asks)
{
    return asUser(user, [&] {
        HelperClient client(helperPath);
        std::string answers;
        for (const Ask& ask : asks) {
            const auto replies = client.ask({ask.pid, {{ask.operation, ask.address, ask.value}}});
            answers += replies ? helper::formatReplies(*replies) : std::string("(none)");
            answers += '\n';
        }
        return answers;
    });
}

TEST_F(Helper, RefusesOtherNamesAddressesAndValuesThanTheTables)
{
    using helper::Operation;
    SimProcess demul = simulatorOf(player);
    SimProcess other = simulatorOf(player, "notdemul.exe");
    const HelperCopy helper(true);
    const auto pid = demul.pid();
    const std::uint32_t health = sim::healthAddress;
    demul.set(health, 1234);
    other.set(health, 1234);

    const std::string answers = askAs(player, helper.path(),
                                      {
                                          {Operation::read, pid, health, 0},
                                          {Operation::read, pid, health + 4, 0},
                                          {Operation::read, pid, 0x2C335000, 0},
                                          {Operation::write, pid, health, 1},
                                          {Operation::write, pid, health + 4, 9999},
                                          {Operation::write, pid, sim::scoreAddress, 9999},
                                          {Operation::read, other.pid(), health, 0},
                                          {Operation::write, other.pid(), health, 9999},
                                          {Operation::read, 0x7FFFFFF0, health, 0},
                                          {Operation::write, pid, health, 9999},
                                      });
    EXPECT_EQ(answers, "OK 1234\nNO\nNO\nNO\nNO\nNO\nNO\nNO\nERR 3\nOK 0\n");
    EXPECT_EQ(other.get(health), 1234);
    EXPECT_EQ(other.command("check"), "0");
    EXPECT_EQ(demul.get(health), 9999);
    EXPECT_EQ(demul.get(sim::scoreAddress), sim::startScore);
    EXPECT_EQ(demul.command("check"), "0");
}

// The helper started by hand, with whatever environment its caller gives, on
// a socket of the caller's; by root as `as`, with the socket that user's, so
// the helper takes it for its user's.
HelperOnSocket rawHelper(const std::string& path, std::vector<std::string> environment,
                         std::optional<User> as = std::nullopt)
{
    return HelperOnSocket(path, {.environment = std::move(environment), .socketOf = as, .runAs = as});
}

struct HelperState {
    std::string capEff, capPrm, capInh, capAmb, noNewPrivs;
    bool selfReadable = true; // whether its own user can read its memory
    std::string answer;
};

TEST_F(Helper, KeepsOnlyItsOneCapabilityAndNothingFromAHostileEnvironment)
{
    SimProcess sim = simulatorOf(player);
    sim.set(sim::healthAddress, 4321);
    for (const bool capable : {true, false}) {
        SCOPED_TRACE(capable ? "capable helper" : "helper without the capability");
        const HelperCopy helper(capable);
        const fs::path marks = helper.folder() / "marks";
        fs::create_directory(marks);
        fs::permissions(marks, fs::perms::all);
        const fs::path mark = marks / "loaded";

        const std::string report = asUser(player, [&] {
            std::ostringstream out;
            {
                std::vector<std::string> environment{
                    "LD_LIBRARY_PATH=" + marks.string(), "TARVOLIN_MARK=" + mark.string(),
                    "QT_PLUGIN_PATH=" + marks.string(),  "HOME=" + marks.string(),
                    "GCONV_PATH=" + marks.string(),      "MALLOC_CHECK_=3",
                    "LD_PRELOAD=" + preloadForTheMark()};
                HelperOnSocket raw = rawHelper(helper.path(), environment);
                const std::string answer = raw.ask(std::to_string(sim.pid()) + ";R 2C335FAC");
                std::int32_t word = 0;
                const iovec local{&word, sizeof word};
                const iovec remote{reinterpret_cast<void*>(0x400000), sizeof word};
                const bool readable = process_vm_readv(raw.pid(), &local, 1, &remote, 1, 0) >= 0 || errno != EPERM;
                const auto pid = static_cast<std::uint32_t>(raw.pid());
                out << statusField(pid, "CapEff") << ' ' << statusField(pid, "CapPrm") << ' '
                    << statusField(pid, "CapInh") << ' ' << statusField(pid, "CapAmb") << ' '
                    << statusField(pid, "NoNewPrivs") << ' ' << readable << ' ' << answer;
            }
            return out.str();
        });
        std::istringstream in(report);
        HelperState state;
        in >> state.capEff >> state.capPrm >> state.capInh >> state.capAmb >> state.noNewPrivs >> state.selfReadable;
        std::getline(in >> std::ws, state.answer);

        EXPECT_EQ(state.capEff, "0000000000000000") << "effective only around a transfer";
        EXPECT_EQ(state.capPrm, capable ? "0000000000080000" : "0000000000000000");
        EXPECT_EQ(state.capInh, "0000000000000000");
        EXPECT_EQ(state.capAmb, "0000000000000000");
        EXPECT_EQ(state.noNewPrivs, "1");
        EXPECT_FALSE(state.selfReadable) << "its own user could read the helper's memory";
        if (capable) {
            // The loader ignores the environment of a program that gains a
            // capability, and the helper ignores the rest.
            EXPECT_FALSE(fs::exists(mark)) << "the preloaded library ran inside the capable helper";
            EXPECT_EQ(state.answer, "OK 4321");
        } else {
            // Without the capability the same environment does reach it: the mark shows the attack is real.
            EXPECT_TRUE(fs::exists(mark)) << "the preloaded library never ran: the test proves nothing";
            // And only Yama keeps it from its user's dumpable emulator.
            EXPECT_EQ(state.answer, kernelRefusesUnrelatedTracers() ? "ERR 1" : "OK 4321");
        }
    }
}

// gdb attached to a running process and driven a few commands at a time:
// run() comes back once gdb has done them, so after a "continue" the process
// is stopped again. Detached, at the latest, when its input ends.
class Debugger {
public:
    explicit Debugger(pid_t pid) : gdb_("gdb", {"-nx", "-q", "-p", std::to_string(pid)})
    {
        run({"set debuginfod enabled off", "set pagination off", "set confirm off"});
    }
    ~Debugger()
    {
        try {
            gdb_.closeInput();
            gdb_.waitForExit();
        } catch (...) {
        }
    }
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // What gdb said meanwhile; throws when it has not done them by the deadline.
    std::string run(const std::vector<std::string>& commands)
    {
        const std::string mark = "done " + std::to_string(++runs_);
        std::string text;
        for (const std::string& command : commands) {
            text += command + '\n';
        }
        gdb_.write(text + "echo " + mark + "\\n\n");
        // Its prompts come without a line end, in front of what it says next.
        std::string said;
        for (std::string line = gdb_.readLine(20s); line.find(mark) == std::string::npos; line = gdb_.readLine(20s)) {
            said += line + '\n';
        }
        return said;
    }

private:
    ChildProcess gdb_;
    int runs_ = 0;
};

// The path an openat call is given, in gdb's words, as the call is entered
// and as it returns (the kernel keeps the register); and the descriptor a
// pread64 call is given, as it is entered.
#if defined(__x86_64__)
constexpr const char* openatPath = "(char *)$rsi";
constexpr const char* preadDescriptor = "$rdi";
#elif defined(__aarch64__)
constexpr const char* openatPath = "(char *)$x1";
constexpr const char* preadDescriptor = "$x0";
#else
constexpr const char* openatPath = nullptr;
constexpr const char* preadDescriptor = nullptr;
#endif

TEST_F(Helper, AnEmulatorThatRunsASetUidProgramOnceItsMemoryIsOpenIsRefused)
{
    // The real helper, stopped by gdb just after it opened the target's
    // memory and maps and before its checks read the target; the stand-in
    // emulator then runs a set-uid root copy of itself. The checks must see
    // the program it runs now: the memory the helper holds is the old one's.
    if (openatPath == nullptr) {
        GTEST_SKIP() << "knows where an openat call's path stands only on x86-64 and arm64";
    }
    const OpenFolder copies;
    const fs::path setUid = copies.path() / "set-uid";
    fs::copy_file(TARVOLIN_EXEC_TARGET, setUid);
    ASSERT_EQ(chmod(setUid.c_str(), 04755), 0);
    const HelperCopy helper(true);
    for (const bool exec : {false, true}) {
        SCOPED_TRACE(exec ? "it runs the set-uid program in between" : "nothing in between");
        ChildProcess target("setpriv", setprivAs(player.uid, player.gid, {TARVOLIN_EXEC_TARGET}));
        ASSERT_EQ(target.readLine(), "ready");
        HelperOnSocket raw = rawHelper(helper.path(), {}, player);
        Debugger gdb(raw.pid());
        gdb.run({"catch syscall openat", std::string("condition 1 $_streq(") + openatPath + ", \"maps\")"});
        ASSERT_TRUE(
            raw.send(helper::formatRequest({target.pid(), {{helper::Operation::write, sim::healthAddress, 9999}}})));
        // Into the call that opens the maps, and back: the memory and the maps are open.
        ASSERT_NE(gdb.run({"continue"}).find("Catchpoint 1 (call to syscall openat)"), std::string::npos);
        ASSERT_NE(gdb.run({"continue"}).find("Catchpoint 1 (returned from syscall openat)"), std::string::npos);
        if (exec) {
            target.write("exec " + setUid.string() + "\n");
            ASSERT_EQ(target.readLine(), "ready") << "the set-uid image did not start";
        }
        gdb.run({"delete", "detach"});
        const std::string reply = raw.reply();
        target.write("peek\n");
        if (exec) {
            EXPECT_EQ(reply, "NO") << "the checks did not look at the program it runs now";
            EXPECT_EQ(target.readLine(), "1234") << "the write reached the set-uid program";
        } else {
            EXPECT_EQ(reply, "OK 0");
            EXPECT_EQ(target.readLine(), "9999");
        }
    }
}

// Who runs the helper, and what its file gives it.
struct Hardening {
    const char* name;
    User runBy;
    const char* capabilities; // on its file; none when null
};

void PrintTo(const Hardening& hardening, std::ostream* out)
{
    *out << hardening.name;
}

class HardenedHelper : public Helper, public testing::WithParamInterface<Hardening> {};

TEST_P(HardenedHelper, HoldsAndRaisesOnlyItsCapabilityAndWorksInTheRootFolder)
{
    // More than it needs given: the helper keeps CAP_SYS_PTRACE alone, makes
    // only that one effective while it opens the target (gdb stops it there,
    // at the opening of the maps), and leaves the folder it was started from.
    if (openatPath == nullptr) {
        GTEST_SKIP() << "knows where an openat call's path stands only on x86-64 and arm64";
    }
    const User user = GetParam().runBy;
    const char* capabilities = GetParam().capabilities;
    const HelperCopy helper(capabilities != nullptr, capabilities != nullptr ? capabilities : "");
    const OpenFolder startedIn;
    SimProcess sim = simulatorOf(user);
    HelperOnSocket raw(helper.path(), {.socketOf = user, .runAs = user, .before = [&] {
                                           return chdir(startedIn.path().c_str()) == 0;
                                       }});
    ASSERT_EQ(raw.ask(""), "NO") << "it did not start serving";
    const auto pid = static_cast<std::uint32_t>(raw.pid());
    const std::string once = "0000000000080000";
    const std::string none = "0000000000000000";
    {
        Debugger gdb(raw.pid());
        gdb.run({"catch syscall openat", std::string("condition 1 $_streq(") + openatPath + ", \"maps\")"});
        ASSERT_TRUE(raw.send(helper::formatRequest({sim.pid(), {{helper::Operation::read, sim::healthAddress, 0}}})));
        ASSERT_NE(gdb.run({"continue"}).find("Catchpoint 1 (call to syscall openat)"), std::string::npos);
        EXPECT_EQ(statusField(pid, "CapEff"), once) << "raised to open the target";
        EXPECT_EQ(statusField(pid, "CapPrm"), once);
        gdb.run({"delete", "detach"});
    }
    const std::string reply = raw.reply();
    EXPECT_EQ(statusField(pid, "CapEff"), none) << "raised after the target was open";
    EXPECT_EQ(statusField(pid, "CapPrm"), once);
    EXPECT_EQ(statusField(pid, "CapInh"), none);
    EXPECT_EQ(statusField(pid, "CapAmb"), none);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), fs::path("/"));
    if (user.uid != 0) {
        EXPECT_EQ(reply, "OK " + std::to_string(sim.get(sim::healthAddress)));
    } else {
        EXPECT_EQ(reply, "NO") << "root's emulator holds capabilities: no plain process";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HardenedHelper,
                         testing::Values(Hardening{"ACopyHoldingTwoCapabilities", player,
                                                   "cap_sys_ptrace,cap_dac_read_search=p"},
                                         // Root's helper starts with every capability, in both words of the sets.
                                         Hardening{"RunByRoot", User{0, 0}, nullptr}),
                         caseName);

TEST_F(Helper, AnEmulatorThatClosesItselfWhileTheTrainerRunsIsNamedForWhatItDid)
{
    // Reached through the helper at first; then it makes itself non-dumpable,
    // the helper refuses it, and the one line says why, not that it is set-id.
    ChildProcess target("setpriv", setprivAs(player.uid, player.gid, {TARVOLIN_EXEC_TARGET}));
    ASSERT_EQ(target.readLine(), "ready");
    const HelperCopy helper(true);
    const std::string report = asUser(
        player,
        [&] {
            const TempFile hint;
            std::ostringstream out;
            {
                LinuxProcessPlatform platform("/proc", hint.get(), helper.path());
                Trainer trainer(platform);
                trainer.cycle();
                out << trainer.readouts().front() << ' ';
                target.write("close\n");
                out << target.readLine() << ' ';
                trainer.cycle();
                out << trainer.readouts().front() << '\n';
            }
            out << hint.text();
            return out.str();
        },
        Kernel::hardened);
    std::istringstream in(report);
    std::string first;
    std::string closed;
    std::string second;
    in >> first >> closed >> second;
    std::string hint;
    std::getline(in >> std::ws, hint, '\0');
    EXPECT_EQ(first, "1234") << "the helper did not reach it while it was dumpable";
    EXPECT_EQ(closed, "closed");
    EXPECT_EQ(second, "-1");
    EXPECT_NE(hint.find("made itself non-dumpable"), std::string::npos) << hint;
    EXPECT_EQ(std::count(hint.begin(), hint.end(), '\n'), 1) << hint;
}

TEST_F(Helper, AsksOnlyOfASocketFromItsOwnUser)
{
    // Root's socket: the helper run by a player will not take requests from it.
    const HelperCopy helper(true);
    HelperOnSocket raw(helper.path(), {.runAs = player});
    EXPECT_EQ(raw.finish().code, 2) << "it should have refused to start";
}

// The helper keeps the process it served for the next request, and gives it
// up when it refuses it or finds its memory gone: what has the pid then is
// opened afresh.
class KeptTarget : public Helper {
protected:
    // The stand-in emulator, run by the player; under exactly `pid` when given.
    static std::unique_ptr<ChildProcess> standIn(std::optional<pid_t> pid = std::nullopt)
    {
        auto child =
            std::make_unique<ChildProcess>("setpriv", setprivAs(player.uid, player.gid, {TARVOLIN_EXEC_TARGET}), pid);
        EXPECT_EQ(child->readLine(), "ready");
        return child;
    }
    static std::string readHealth(std::uint32_t pid)
    {
        return helper::formatRequest({pid, {{helper::Operation::read, sim::healthAddress, 0}}});
    }

    void SetUp() override
    {
        Helper::SetUp();
        if (!IsSkipped()) {
            helper_.emplace(true);
            raw_.emplace(rawHelper(helper_->path(), {}, player));
        }
    }

    std::optional<HelperCopy> helper_;
    std::optional<HelperOnSocket> raw_;
};

TEST_F(KeptTarget, ARefusedProcessIsGivenUpSoANewEmulatorUnderItsPidIsServed)
{
    // Named otherwise: opened, then refused by its name.
    SimProcess other = simulatorOf(player, "other.exe");
    const auto pid = static_cast<pid_t>(other.pid());
    ASSERT_EQ(raw_->ask(readHealth(other.pid())), "NO");
    other.kill();
    std::unique_ptr<ChildProcess> demul;
    try {
        demul = standIn(pid);
    } catch (const std::system_error&) {
        GTEST_SKIP() << "the system does not let this test give out identifier " << pid << " again";
    }
    EXPECT_EQ(raw_->ask(readHealth(demul->pid())), "OK 1234") << "the refused process was kept";
}

TEST_F(KeptTarget, AnEmulatorThatRunsAPlainCopyOfItselfIsReadAgain)
{
    const auto demul = standIn();
    ASSERT_EQ(raw_->ask(readHealth(demul->pid())), "OK 1234");
    demul->write("exec " TARVOLIN_EXEC_TARGET "\n");
    ASSERT_EQ(demul->readLine(), "ready");
    // The memory and maps the helper holds are the old program's: at most one
    // answer says it is gone, and the next reads the program it runs now.
    const std::string first = raw_->ask(readHealth(demul->pid()));
    EXPECT_TRUE(first == "OK 1234" || first == "ERR " + std::to_string(ESRCH)) << first;
    EXPECT_EQ(raw_->ask(readHealth(demul->pid())), "OK 1234") << "the process whose memory was gone was kept";
}

// The descriptor the helper holds on `path` (a target's "mem", say).
std::string descriptorOn(pid_t process, const std::string& path)
{
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == path) {
            return entry.path().filename().string();
        }
    }
    return "(none)";
}

TEST_F(KeptTarget, AMoveThatFindsTheMemoryGoneSaysGoneAndTheNextRequestReadsAgain)
{
    // The helper stopped by gdb as it enters the read of the kept target's
    // memory, its maps already read; the emulator then runs a plain copy of
    // itself, so the read moves no byte.
    if (preadDescriptor == nullptr) {
        GTEST_SKIP() << "knows where a pread64 call's descriptor stands only on x86-64 and arm64";
    }
    const auto demul = standIn();
    ASSERT_EQ(raw_->ask(readHealth(demul->pid())), "OK 1234");
    const std::string memory = descriptorOn(raw_->pid(), "/proc/" + std::to_string(demul->pid()) + "/mem");
    ASSERT_NE(memory, "(none)");
    {
        Debugger gdb(raw_->pid());
        gdb.run({"catch syscall pread64", std::string("condition 1 ") + preadDescriptor + " == " + memory});
        ASSERT_TRUE(raw_->send(readHealth(demul->pid())));
        ASSERT_NE(gdb.run({"continue"}).find("Catchpoint 1 (call to syscall pread64)"), std::string::npos);
        demul->write("exec " TARVOLIN_EXEC_TARGET "\n");
        ASSERT_EQ(demul->readLine(), "ready");
        gdb.run({"delete", "detach"});
    }
    EXPECT_EQ(raw_->reply(), "ERR " + std::to_string(ESRCH)) << "a move of no byte is the process gone";
    EXPECT_EQ(raw_->ask(readHealth(demul->pid())), "OK 1234") << "the process whose memory was gone was kept";
}

// A platform that kills the helper just before the n-th cycle's transfer,
// counted over every process it opened (a cycle opens the emulator once, and
// moves all of its values in one transfer).
class KillingPlatform final : public ProcessPlatform {
public:
    explicit KillingPlatform(LinuxProcessPlatform& inner) : inner_(inner) {}
    std::unique_ptr<ProcessSnapshot> snapshotProcesses() override { return inner_.snapshotProcesses(); }
    std::unique_ptr<ProcessHandle> openProcess(std::uint32_t id, std::uint32_t accessMask) override
    {
        auto process = inner_.openProcess(id, accessMask);
        return process ? std::make_unique<Handle>(*this, std::move(process)) : nullptr;
    }
    int killAt = 0;
    std::set<pid_t> helpers;

private:
    void beforeTransfer()
    {
        if (++transfers_ == killAt && inner_.helperPid() > 0) {
            kill(inner_.helperPid(), SIGKILL);
        }
    }
    void afterTransfer()
    {
        if (inner_.helperPid() > 0) {
            helpers.insert(inner_.helperPid());
        }
    }

    class Handle final : public ProcessHandle {
    public:
        Handle(KillingPlatform& platform, std::unique_ptr<ProcessHandle> inner)
            : platform_(platform), inner_(std::move(inner))
        {
        }
        bool read(std::uint32_t address, std::span<std::byte, 4> out) override { return inner_->read(address, out); }
        bool write(std::uint32_t address, std::span<const std::byte, 4> in) override
        {
            return inner_->write(address, in);
        }
        void transfer(std::span<Transfer> items) override
        {
            platform_.beforeTransfer();
            inner_->transfer(items);
            platform_.afterTransfer();
        }

    private:
        KillingPlatform& platform_;
        std::unique_ptr<ProcessHandle> inner_;
    };

    LinuxProcessPlatform& inner_;
    int transfers_ = 0;
};

TEST_F(Helper, KilledBeforeACyclesRequestThatCycleEndsAndTheNextWorks)
{
    SimProcess sim = simulatorOf(player);
    const HelperCopy helper(true);
    const std::string report = asUser(
        player,
        [&] {
            std::ostringstream out;
            LinuxProcessPlatform platform("/proc", nullptr, helper.path());
            KillingPlatform killing(platform);
            Trainer trainer(killing);
            trainer.cycle();
            // The second cycle finds its helper gone.
            killing.killAt = 2;
            trainer.cycle();
            const std::vector<std::string> lost = trainer.readouts();
            std::this_thread::sleep_for(1100ms);
            trainer.cycle();
            for (const std::string& text : lost) {
                out << text << ' ';
            }
            for (const std::string& text : trainer.readouts()) {
                out << text << ' ';
            }
            out << killing.helpers.size();
            return out.str();
        },
        Kernel::hardened);
    std::istringstream in(report);
    std::vector<std::string> lost(12);
    std::vector<std::string> readouts(12);
    for (std::string& text : lost) {
        in >> text;
    }
    for (std::string& text : readouts) {
        in >> text;
    }
    std::size_t helpersSeen = 0;
    in >> helpersSeen;
    EXPECT_EQ(lost, std::vector<std::string>(12, "-1"));
    EXPECT_EQ(readouts, valuesIn(sim));
    EXPECT_EQ(helpersSeen, 2u) << "one helper, and one started again after it was killed";
}

} // namespace
} // namespace tarvolin::test
