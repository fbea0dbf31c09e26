// SPDX-License-Identifier: GPL-3.0-or-later
// `tarvolin --check` as a player runs it, without a display, beside real
// emulators: none, his own, another user's, a set-uid one, a non-dumpable
// one, one in namespaces of its own; reached directly, and through a helper
// on a kernel that refuses the trainer itself (refuse-process-vm stands in
// for Yama): root's capable helper, a user's helper without a capability, a
// helper that answers as one without its capability does where Yama refuses
// it, and one that hangs. Each report must name what the trainer takes, what
// is in the way and the fix, exit as documented, and write nothing. And root's
// emulator under Wine, named so. Root plays the users, in a process list of
// its own.

#include "install/commands/install_commands.h"
#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "memory/linux/access_hint.h"
#include "tests/support/child_process.h"
#include "tests/support/named_case.h"
#include "tests/support/refuse_process_vm.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if !defined(TARVOLIN_PROGRAM) || !defined(TARVOLIN_HELPER_PATH) || !defined(TARVOLIN_ANSWERING_HELPER) ||             \
    !defined(TARVOLIN_HELPER_CAPABILITIES) || !defined(TARVOLIN_INSTALL_PREFIX)
#error "the trainer, its helper, the answering stand-in, the helper's capabilities and the configured prefix"
#endif

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t player = 47160;
constexpr uid_t otherPlayer = 47161;
const std::string playerWords = "uid 47160 (no account)";
const std::string otherWords = "uid 47161 (no account)";

void own(const fs::path& path, uid_t owner, mode_t mode)
{
    if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot set up " + path.string());
    }
}

// What a case sets up: its emulators, the trainer that runs, and the words
// its report's lines are written in ({pid}, {bin}...).
struct Scene {
    std::vector<std::unique_ptr<SimProcess>> emulators;
    std::string trainer = TARVOLIN_PROGRAM;
    bool refused = false; // the kernel refuses the trainer's own transfers
    std::map<std::string, std::string> words;
    std::string skip;                 // why this system cannot set the scene
    std::vector<std::string> sandbox; // what the trainer is started through
};

std::vector<std::string> simulatorArgs(std::vector<std::string> more = {})
{
    std::vector<std::string> args{simulatorPath(), "--mode", "still", "--quiet", "--pattern", "--name", "demul.exe"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// An emulator of `user`'s, its pid in the scene's words.
void startEmulator(Scene& scene, uid_t user, std::vector<std::string> args = simulatorArgs())
{
    scene.emulators.push_back(std::make_unique<SimProcess>("setpriv", setprivAs(user, user, std::move(args))));
    scene.words["{pid}"] = std::to_string(scene.emulators.back()->pid());
}

// The pid this process list gives the one process named demul.exe.
std::string demulPid()
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        if (processName(static_cast<std::uint32_t>(std::atoi(entry.path().filename().c_str()))) == "demul.exe") {
            return entry.path().filename().string();
        }
    }
    return "(none)";
}

// The player's emulator in a user and a pid namespace of its own, as
// Flatpak's bubblewrap starts a sandboxed one.
// Flatpak's bubblewrap, with a user namespace of its own and, unless it is
// to see the processes outside, a pid namespace; the scene is skipped where
// the system lets no user make them.
std::vector<std::string> sandboxed(Scene& scene, bool ownPids = true)
{
    std::vector<std::string> args{"bwrap", "--unshare-user", "--dev-bind", "/", "/"};
    if (ownPids) {
        args.insert(args.end(), {"--unshare-pid", "--proc", "/proc"});
    }
    args.emplace_back("--");
    std::vector<std::string> probe = args;
    probe.emplace_back("true");
    if (const ProgramResult tried = runProgram("setpriv", setprivAs(player, player, probe)); tried.exitCode != 0) {
        scene.skip = "bwrap cannot make the namespaces here: " + tried.errorOutput;
    }
    return args;
}

void startSandboxedEmulator(Scene& scene)
{
    std::vector<std::string> args = sandboxed(scene);
    if (!scene.skip.empty()) {
        return;
    }
    const std::vector<std::string> sim = simulatorArgs();
    args.insert(args.end(), sim.begin(), sim.end());
    scene.emulators.push_back(std::make_unique<SimProcess>("setpriv", setprivAs(player, player, args)));
    scene.words["{pid}"] = demulPid();
}

// A copy of the trainer in `folder`, which then runs the helper beside it.
void trainerIn(Scene& scene, const fs::path& folder, uid_t owner)
{
    fs::create_directories(folder);
    own(folder, owner, 0755);
    fs::copy_file(TARVOLIN_PROGRAM, folder / "tarvolin");
    own(folder / "tarvolin", owner, 0755);
    scene.trainer = (folder / "tarvolin").string();
    scene.words["{bin}"] = folder.string();
}

// Root's helper holding its capability, as root's install leaves it.
void rootsHelperIn(Scene& scene, const fs::path& folder)
{
    trainerIn(scene, folder, 0);
    fs::copy_file(TARVOLIN_HELPER_PATH, folder / "tarvolin-helper");
    const ProgramResult set =
        runProgram("setcap", {TARVOLIN_HELPER_CAPABILITIES, (folder / "tarvolin-helper").string()});
    if (set.exitCode != 0) {
        throw std::runtime_error("setcap: " + set.errorOutput);
    }
}

// A stand-in helper of root's: a script that does `then`.
void standInHelperIn(Scene& scene, const fs::path& folder, const std::string& then)
{
    trainerIn(scene, folder, 0);
    std::ofstream(folder / "tarvolin-helper") << "#!/bin/sh\n" << then << "\n";
    own(folder / "tarvolin-helper", 0, 0755);
}

// One that answers every item "ERR 1", the kernel's EPERM.
void answeringHelperIn(Scene& scene, const fs::path& folder)
{
    standInHelperIn(scene, folder, "exec " + (folder / "answering").string() + " 'ERR 1'");
    fs::copy_file(TARVOLIN_ANSWERING_HELPER, folder / "answering");
    own(folder / "answering", 0, 0755);
}

struct Report {
    int exitCode = -1;
    std::string text;
    std::string errors;
};

// `trainer --check` as `user`, with no display to open, behind the stand-in
// for a hardened kernel when `refused` (installed by root, so a helper below
// still gains its file capability).
Report checkAs(uid_t user, const std::string& trainer, bool refused, const std::vector<std::string>& sandbox = {})
{
    std::vector<std::string> command{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    command.insert(command.end(), sandbox.begin(), sandbox.end());
    command.insert(command.end(), {trainer, "--check"});
    const std::vector<std::string> asUser = setprivAs(user, user, command);
    std::vector<std::string> args;
    if (refused) {
        args = {"--", "setpriv"};
    }
    args.insert(args.end(), asUser.begin(), asUser.end());
    const ProgramResult result = runProgram(refused ? refuseProcessVmPath() : "setpriv", args, 30s);
    return {result.exitCode, result.output, result.errorOutput};
}

std::string wordsIn(std::string text, const std::map<std::string, std::string>& words)
{
    for (const auto& [name, value] : words) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

// Whether the report holds `line` as a whole line, or, for one that ends in
// "...", a line that begins so.
bool holds(const std::string& report, const std::string& line)
{
    if (line.ends_with("...")) {
        const std::string start = line.substr(0, line.size() - 3);
        return report.starts_with(start) || report.find("\n" + start) != std::string::npos;
    }
    return report.starts_with(line + "\n") || report.find("\n" + line + "\n") != std::string::npos;
}

// The values the report shows, as the emulator holds them.
std::vector<std::string> valueLines(SimProcess& sim)
{
    std::vector<std::string> lines;
    for (const CheatEntry& entry : cheatTable) {
        lines.push_back("  " + std::string(entry.quantity) + ": " +
                        std::to_string(sim.get(hexTextToInt(entry.readoutAddress))));
    }
    return lines;
}

// What the report says of a refusal of the trainer's own transfer by the stand-in.
std::string refusedByTheStandIn()
{
    const std::optional<int> scope = yamaPtraceScope("/proc");
    if (!scope) {
        return "direct access: refused by the kernel (EPERM): no Yama; this trainer runs under a seccomp filter, "
               "which refuses it";
    }
    return "direct access: refused by the kernel (EPERM): Yama's ptrace_scope is " + std::to_string(*scope) + "...";
}

bool yamaRefusesTheTrainer()
{
    return yamaPtraceScope("/proc").value_or(0) > 0;
}

struct CheckCase {
    const char* name;
    std::function<void(Scene&, const fs::path& root)> make;
    int exitCode;
    std::vector<std::string> said; // whole lines, or their starts ("..."), in the scene's words
    std::vector<std::string> unsaid;
    bool direct = false; // the trainer reaches its user's emulator by itself
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string installFix =
    "fix: run tarvolin as the emulator's user, installed by root into a root-owned prefix (" +
    installCommands(TARVOLIN_INSTALL_PREFIX) +
    " in its source tree, or the .deb), where its helper gets the capability it needs";

class CheckProgram : public testing::TestWithParam<CheckCase> {
protected:
    void SetUp() override
    {
        if (getuid() != 0) {
            GTEST_SKIP() << "needs root: it plays other users and gives a copy of the helper its capability";
        }
        ASSERT_EQ(demulPid(), "(none)") << "another demul.exe is visible: run this program in a process list of "
                                           "its own";
        fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    }

    TempDir root_;
};

TEST_P(CheckProgram, ReportsWhatIsInTheWayAndExitsAsDocumented)
{
    const CheckCase& c = GetParam();
    if (c.direct && yamaRefusesTheTrainer()) {
        GTEST_SKIP() << "Yama here refuses a trainer its own user's emulator; the cases through the helper cover it";
    }
    Scene scene;
    scene.words["{root}"] = root_.path().string();
    c.make(scene, root_.path());
    if (!scene.skip.empty()) {
        GTEST_SKIP() << scene.skip;
    }
    std::vector<std::vector<std::string>> before;
    for (const auto& sim : scene.emulators) {
        before.push_back(valueLines(*sim));
    }

    const Report report = checkAs(player, scene.trainer, scene.refused, scene.sandbox);
    EXPECT_EQ(report.exitCode, c.exitCode) << report.text << report.errors;
    EXPECT_EQ(report.errors, "");
    for (const std::string& line : c.said) {
        EXPECT_TRUE(holds(report.text, wordsIn(line, scene.words))) << wordsIn(line, scene.words) << "\nin\n"
                                                                    << report.text;
    }
    for (const std::string& part : c.unsaid) {
        EXPECT_EQ(report.text.find(wordsIn(part, scene.words)), std::string::npos) << part << "\nin\n" << report.text;
    }
    // A report that reads shows the emulator's values, and one that does not
    // shows what is in the way; neither wrote anything into any emulator.
    EXPECT_EQ(holds(report.text, "result: the twelve values can be read"), c.exitCode == 0) << report.text;
    EXPECT_EQ(holds(report.text, "in the way: ..."), c.exitCode != 0) << report.text;
    for (std::size_t i = 0; i < scene.emulators.size(); ++i) {
        if (c.exitCode == 0 && i == 0) {
            for (const std::string& line : before[i]) {
                EXPECT_TRUE(holds(report.text, line)) << line << "\nin\n" << report.text;
            }
        }
        EXPECT_EQ(valueLines(*scene.emulators[i]), before[i]);
        EXPECT_EQ(scene.emulators[i]->command("check"), "0") << "bytes beside the twelve values changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, CheckProgram,
    testing::Values(
        CheckCase{"NoEmulator",
                  [](Scene&, const fs::path&) {},
                  1,
                  {"demul.exe processes: none", "taken: none", "direct access: not tried, no demul.exe taken",
                   "values: not read, no demul.exe taken", "in the way: no demul.exe is running",
                   "fix: start the game in Demul, then run this check again..."},
                  {}},
        CheckCase{"ThePlayersPlainEmulatorReachedDirectly",
                  [](Scene& s, const fs::path&) { startEmulator(s, player); },
                  0,
                  {"demul.exe processes: 1",
                   "  pid {pid}: user " + playerWords + ", not under Wine, dumpable, plain; taken", "taken: pid {pid}",
                   "trainer: user " + playerWords + "...",
                   "direct access: works: the trainer's own read at 2C335FAC gave 1000"},
                  {"fix:"},
                  true},
        CheckCase{"RefusedToTheTrainerReachedThroughRootsHelper",
                  [](Scene& s, const fs::path& root) {
                      startEmulator(s, player);
                      rootsHelperIn(s, root / "bin");
                      s.refused = true;
                  },
                  0,
                  {"taken: pid {pid}", "trainer: user " + playerWords + ", under a seccomp filter...",
                   refusedByTheStandIn(), "helper: {bin}/tarvolin-helper", "  file: root's",
                   "  capability: " TARVOLIN_HELPER_CAPABILITIES ", exactly its own",
                   "  folder: {bin}: only root can change it and every folder above it",
                   "  trusted: yes, nobody but root or this user could have placed it", "  read: answered, 1000"},
                  {"fix:"}},
        CheckCase{"AHelperTheKernelRefusesForWantOfItsCapability",
                  [](Scene& s, const fs::path& root) {
                      startEmulator(s, player);
                      answeringHelperIn(s, root / "bin");
                      s.refused = true;
                  },
                  1,
                  {refusedByTheStandIn(), "  capability: none",
                   "  read: the kernel refused it too (EPERM): it holds no capability",
                   "in the way: its helper {bin}/tarvolin-helper has no capability", installFix},
                  {"setcap"}},
        CheckCase{"AHelperThatHangsIsNoCaseForAnInstall",
                  [](Scene& s, const fs::path& root) {
                      startEmulator(s, player);
                      standInHelperIn(s, root / "bin", "exec sleep 1000");
                      s.refused = true;
                  },
                  1,
                  {"  read: did not answer (no answer within 500 ms), and was stopped",
                   "in the way: its helper {bin}/tarvolin-helper did not answer in time and was stopped; the next "
                   "cycle starts it again",
                   "fix: none that the user can make"},
                  {"install"}},
        CheckCase{"OnlyAnotherUsersEmulator",
                  [](Scene& s, const fs::path&) { startEmulator(s, otherPlayer); },
                  1,
                  {"  pid {pid}: user " + otherWords +
                       ", not under Wine, dumpable, plain; passed over: another "
                       "user's: " +
                       otherWords,
                   "taken: none", "values: not read, no demul.exe taken",
                   "in the way: the trainer passes over every demul.exe here; pid {pid}: another user's: " + otherWords,
                   "fix: run tarvolin as the user who runs demul.exe, or start Demul as " + playerWords +
                       ", who runs this trainer"},
                  {}},
        CheckCase{"ASetUidEmulatorBesideRootsHelper",
                  [](Scene& s, const fs::path& root) {
                      fs::copy_file(simulatorPath(), root / "set-uid");
                      own(root / "set-uid", 0, 04755);
                      std::vector<std::string> args = simulatorArgs();
                      args[0] = (root / "set-uid").string();
                      startEmulator(s, player, args);
                      rootsHelperIn(s, root / "bin");
                  },
                  1,
                  {"  pid {pid}: user " + playerWords +
                       ", not under Wine, not dumpable, set-uid (uid 0 beside its user's 47160); taken",
                   "direct access: refused by the kernel (EPERM): that demul.exe is not a plain process of this "
                   "user: it is set-uid (uid 0 beside its user's 47160)",
                   "  capability: " TARVOLIN_HELPER_CAPABILITIES ", exactly its own",
                   "  read: refused that demul.exe by its own rule...",
                   "in the way: that demul.exe is not a plain process of this user: it is set-uid (uid 0 beside its "
                   "user's 47160), which the kernel keeps closed to its user and the helper does not reach",
                   "fix: start demul.exe from a file without that privilege (sudo chmod u-s {root}/set-uid)"},
                  {"install"}},
        CheckCase{"ANonDumpableEmulator",
                  [](Scene& s, const fs::path& root) {
                      startEmulator(s, player, simulatorArgs({"--not-dumpable"}));
                      rootsHelperIn(s, root / "bin");
                  },
                  1,
                  {"  pid {pid}: user " + playerWords + ", not under Wine, not dumpable, plain; taken",
                   "direct access: refused by the kernel (EPERM): that demul.exe is not dumpable, so the kernel gives "
                   "its memory to root alone",
                   "in the way: that demul.exe made itself non-dumpable, so nothing will reach its memory",
                   "fix: none that the user can make"},
                  {"install"}},
        CheckCase{"AnEmulatorInNamespacesOfItsOwnReachedDirectly",
                  [](Scene& s, const fs::path&) { startSandboxedEmulator(s); },
                  0,
                  {"  pid {pid}: user " + playerWords +
                       ", not under Wine, in a user namespace of its own, in a pid namespace of its own, dumpable, "
                       "plain; taken",
                   "direct access: works: the trainer's own read at 2C335FAC gave 1000"},
                  {"fix:"},
                  true},
        CheckCase{"AnEmulatorInNamespacesOfItsOwnReachedThroughTheHelper",
                  [](Scene& s, const fs::path& root) {
                      startSandboxedEmulator(s);
                      rootsHelperIn(s, root / "bin");
                      s.refused = true;
                  },
                  0,
                  {"  pid {pid}: user " + playerWords +
                       ", not under Wine, in a user namespace of its own, in a pid namespace of its own, dumpable, "
                       "plain; taken",
                   refusedByTheStandIn(), "  read: answered, 1000"},
                  {"fix:"}},
        // A trainer started in a sandbox's user namespace, which sees the
        // emulator: only leaving the sandbox helps, whatever the install.
        CheckCase{"ATrainerInASandboxOfItsOwnBesideRootsHelper",
                  [](Scene& s, const fs::path& root) {
                      startEmulator(s, player);
                      rootsHelperIn(s, root / "bin");
                      s.sandbox = sandboxed(s, false);
                  },
                  1,
                  {"trainer: user " + playerWords +
                       ", no_new_privs set (nothing it starts gains a capability), in a user namespace of its own, "
                       "where its helper does not serve...",
                   "direct access: refused by the kernel (EPERM): this trainer runs in a user namespace of its own, "
                   "which gives it no right over processes outside",
                   "fix: run tarvolin outside its sandbox: in a user namespace of its own, no helper serves it"},
                  {"install"}}),
    caseName);

TEST_F(CheckProgram, AHelperAUserInstalledHasNoCapabilityAndTheReportSaysWhy)
{
    // The player's own build of the trainer and its helper, in a folder of
    // his: nothing there gets a capability.
    Scene scene;
    startEmulator(scene, player);
    trainerIn(scene, root_.path() / "home", player);
    fs::copy_file(TARVOLIN_HELPER_PATH, root_.path() / "home" / "tarvolin-helper");
    own(root_.path() / "home" / "tarvolin-helper", player, 0755);
    const std::string bin = scene.words["{bin}"];

    const Report report = checkAs(player, scene.trainer, true);
    for (const std::string& line :
         {"helper: " + bin + "/tarvolin-helper", "  file: " + playerWords + "'s",
          std::string("  capability: none; installed by a user, so no capability: only root's install gives it one"),
          "  folder: not root's alone: " + bin + " belongs to another user (uid 47160)",
          std::string("  trusted: yes, nobody but root or this user could have placed it")}) {
        EXPECT_TRUE(holds(report.text, line)) << line << "\nin\n" << report.text;
    }
    // Without Yama the kernel lets even a helper without capability at its
    // user's dumpable emulator; with it, the helper is refused too.
    if (kernelRefusesUnrelatedTracers()) {
        EXPECT_EQ(report.exitCode, 1) << report.text;
        EXPECT_TRUE(holds(report.text,
                          "  read: the kernel refused it too (EPERM): it holds no capability; installed by "
                          "a user, so no capability"))
            << report.text;
        EXPECT_TRUE(holds(report.text, installFix)) << report.text;
    } else {
        EXPECT_EQ(report.exitCode, 0) << report.text;
        EXPECT_TRUE(holds(report.text, "  read: answered, 1000")) << report.text;
    }
}

TEST_F(CheckProgram, AnEmulatorUnderWineIsNamedSoAndRead)
{
    const fs::path demul = fs::path(TARVOLIN_WINDOWS_BUILD) / "demul.exe";
    if (!fs::exists(demul) || runProgram("sh", {"-c", "command -v wine && command -v Xvfb"}).exitCode != 0) {
        GTEST_SKIP() << demul << " is not built, or Wine is not installed (scripts/install-deps windows)";
    }
    const std::string prefix = (fs::path(TARVOLIN_WINDOWS_BUILD) / "wineprefix").string();
    const ProgramResult init = runProgram(TARVOLIN_WINE_RUN, {"--prefix", prefix, "--init"}, 180s);
    ASSERT_EQ(init.exitCode, 0) << init.errorOutput;
    SimProcess sim(TARVOLIN_WINE_RUN, {"--prefix", prefix, demul.string(), "--mode", "still", "--quiet"});
    const std::string pid = demulPid();

    // Root's own emulator, so root's trainer takes it.
    const ProgramResult report = runProgram("env", {"-u", "DISPLAY", TARVOLIN_PROGRAM, "--check"}, 30s);
    EXPECT_EQ(report.exitCode, 0) << report.output << report.errorOutput;
    EXPECT_TRUE(holds(report.output, "  pid " + pid + ": user root (uid 0), under Wine...")) << report.output;
    EXPECT_TRUE(holds(report.output, "taken: pid " + pid)) << report.output;
    for (const std::string& line : valueLines(sim)) {
        EXPECT_TRUE(holds(report.output, line)) << line << "\nin\n" << report.output;
    }
    EXPECT_EQ(sim.quit(), 0);
}

TEST_F(CheckProgram, NeedsNoDisplayAndTakesNoOtherArgument)
{
    // DISPLAY names a server that is not there: a start of Qt would fail.
    const ProgramResult alone =
        runProgram("env", {"DISPLAY=:31999", "QT_QPA_PLATFORM=xcb", TARVOLIN_PROGRAM, "--check"});
    EXPECT_EQ(alone.exitCode, 1) << alone.errorOutput;
    EXPECT_TRUE(holds(alone.output, "in the way: no demul.exe is running")) << alone.output;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--check", "--bogus"}, {"-platform", "offscreen", "--check"}, {"--check", "--check"}}) {
        const ProgramResult misused = runProgram(TARVOLIN_PROGRAM, args);
        EXPECT_EQ(misused.exitCode, 2) << args[0];
        EXPECT_EQ(misused.output, "");
        EXPECT_EQ(misused.errorOutput, "tarvolin: --check takes no other argument (tarvolin --check, alone)\n");
    }
}

} // namespace
} // namespace tarvolin::test
