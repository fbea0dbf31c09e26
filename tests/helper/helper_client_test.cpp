// SPDX-License-Identifier: GPL-3.0-or-later
// The trainer's side of the helper against stand-in helpers and real files:
// which helper it is willing to run at all, how long it waits for one, how it
// ends one that hangs or dies, and what the helper keeps of the trainer.
// Runs as root (it makes files of other users) in a process list of its own.

#include "memory/linux/helper_client.h"
#include "install/commands/install_commands.h"
#include "platform/linux/trust/trusted_file.h"
#include "tests/support/child_process.h"
#include "tests/support/helper_on_socket.h"
#include "tests/support/named_case.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#ifndef TARVOLIN_HELPER_PATH
#error "TARVOLIN_HELPER_PATH names the built helper"
#endif

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each of these serves as user id and group id alike, and the kernel takes them by number, so
// neither needs an account. The text "uid 47131" in a refusal below must change together with
// otherPlayer.
constexpr uid_t player = 47130;
constexpr uid_t otherPlayer = 47131;

const helper::Request healthRead{1, {{helper::Operation::read, 0x2C335FAC, 0}}};

// Only the last folder of the path gets the owner and mode. Parents made on the way stay with
// root, so a case that needs another owner higher up must call this once for each level, from the
// top down.
void makeFolder(const fs::path& path, uid_t owner, mode_t mode)
{
    fs::create_directories(path);
    // The mode is set with chmod because the one given at creation would be cut by the umask. With
    // a umask of 022, for instance, a wanted 0777 would come out as 0755 and the open folders
    // would not be open.
    if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot set up " + path.string());
    }
}

// The folder must exist already: otherwise the stream creates nothing and chown then throws. The
// default text is a script that succeeds at once, enough where only the file's place and rights
// count.
void makeFile(const fs::path& path, uid_t owner, mode_t mode, const std::string& text = "#!/bin/sh\nexit 0\n")
{
    // The stream is a temporary, so the file is written and closed when this statement ends. Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(path) << text;
    if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot set up " + path.string());
    }
}

// Runs `work` in a forked child as `uid`, under an alarm so that a wait that
// never ends fails the test instead of hanging it; the child's exit code is
// the result (0: all its expectations held).
int inChild(uid_t uid, const std::function<int()>& work, unsigned seconds = 20)
{
    // The child works on a copy of the test's memory, so a failed expectation inside it would not
    // reach gtest in the parent. That is why the work reports by return value, with a different
    // number for each check.
    const pid_t child = fork();
    if (child == 0) {
        // Nothing here catches SIGALRM, so it ends the child, and the parent then returns 128 + 14
        // = 142.
        alarm(seconds);
        // Code 90 keeps a failed change of user apart from the small numbers the work returns. For
        // uid 0 nothing is switched, as the test already runs as root.
        if (uid != 0 && !becomeUser(uid, uid)) {
            _exit(90);
        }
        // _exit leaves without running exit handlers or flushing stdio buffers, which are copies
        // of the parent's and would take effect twice.
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// gtest builds a new fixture object for each test, so every case has a temporary folder of its own
// and may reuse names such as "h" or "shared".
class HelperClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps gtest from running the test body, so no chown is tried
        // without the right to do it.
        if (getuid() != 0) {
            GTEST_SKIP() << "needs root, to make files and folders of other users";
        }
        // Every folder above the stand-ins is root's and closed to others.
        fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    }
    [[nodiscard]] fs::path at(const std::string& name) const { return root_.path() / name; }

    TempDir root_;
};

// One row of the trust table: a layout, the verdict expected and the reason for it. The layout is
// a function because the rows are built before any fixture, and so any temporary folder, exists.
struct Place {
    // gtest takes only letters, digits and underscores in the name of a parameterised case and
    // wants each one unique, so new rows should keep to that.
    const char* name;
    // Lays out the folders and a helper below `root` and gives the helper's path.
    std::function<fs::path(const fs::path& root)> make;
    bool trusted;
    const char* refusal; // a part of why not
};

// gtest finds this by the type's namespace and uses it in its messages; without it, a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const Place& place, std::ostream* out)
{
    *out << place.name;
}

class TrustedPlace : public HelperClientTest, public testing::WithParamInterface<Place> {};

TEST_P(TrustedPlace, OpensOnlyWhatNobodyElseCouldHavePlaced)
{
    // The layout is made and opened by root, and the player comes in only as the uid passed to
    // openTrusted. Root passes the kernel's permission checks, so a refusal over owner or mode has
    // to come from openTrusted itself.
    const fs::path path = GetParam().make(root_.path());
    const TrustedFile file = openTrusted(path.string(), player);
    EXPECT_EQ(static_cast<bool>(file.file), GetParam().trusted) << file.refusal;
    if (!GetParam().trusted) {
        // Only a part is compared because the full text may hold the temporary folder's path,
        // which differs from run to run.
        EXPECT_NE(file.refusal.find(GetParam().refusal), std::string::npos) << file.refusal;
    } else {
        EXPECT_EQ(file.refusal, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Places, TrustedPlace,
                         testing::Values(Place{"RootsFileInRootsFolders",
                                               [](const fs::path& r) {
                                                   makeFile(r / "h", 0, 0755);
                                                   return r / "h";
                                               },
                                               true, ""},
                                         Place{"PlayersFileInPlayersFolder",
                                               [](const fs::path& r) {
                                                   makeFolder(r / "build", player, 0755);
                                                   // Mode 0700 shows that a file needs no rights for
                                                   // others to be accepted, as long as it is the
                                                   // player's own.
                                                   makeFile(r / "build" / "h", player, 0700);
                                                   return r / "build" / "h";
                                               },
                                               true, ""},
                                         Place{"PlayersFileInRootsStickyFolder",
                                               [](const fs::path& r) {
                                                   // In a sticky folder only root, the folder's owner
                                                   // or a file's owner may rename or remove that file.
                                                   // With root as the folder's owner, nobody else can
                                                   // swap the player's file, so the open mode is
                                                   // accepted.
                                                   makeFolder(r / "shared", 0, 01777);
                                                   makeFile(r / "shared" / "h", player, 0755);
                                                   return r / "shared" / "h";
                                               },
                                               true, ""},
                                         Place{"OtherUsersFileInRootsStickyFolder",
                                               [](const fs::path& r) {
                                                   makeFolder(r / "shared", 0, 01777);
                                                   // The same folder as in the case before, but here
                                                   // the file's owner decides: anyone may create a new
                                                   // name in a shared folder, so the sticky bit says
                                                   // nothing for this one.
                                                   makeFile(r / "shared" / "h", otherPlayer, 0755);
                                                   return r / "shared" / "h";
                                               },
                                               false, "belongs to another user (uid 47131)"},
                                         Place{"FolderOthersMayWrite",
                                               [](const fs::path& r) {
                                                   // 0757 gives the write bit to others but not to the
                                                   // group, so this case tests that one bit alone.
                                                   makeFolder(r / "open", player, 0757);
                                                   makeFile(r / "open" / "h", player, 0755);
                                                   return r / "open" / "h";
                                               },
                                               false, "open can be written by others"},
                                         Place{"FolderTheGroupMayWrite",
                                               [](const fs::path& r) {
                                                   // 0775 is the counterpart, with the write bit for
                                                   // the group only. It is refused even though the
                                                   // group is root's own.
                                                   makeFolder(r / "group", 0, 0775);
                                                   makeFile(r / "group" / "h", 0, 0755);
                                                   return r / "group" / "h";
                                               },
                                               false, "group can be written by others"},
                                         Place{"StickyFolderOfAUser",
                                               [](const fs::path& r) {
                                                   // The sticky bit does not bind the folder's owner,
                                                   // who could still replace the player's file in it.
                                                   makeFolder(r / "theirs", otherPlayer, 01777);
                                                   makeFile(r / "theirs" / "h", player, 0755);
                                                   return r / "theirs" / "h";
                                               },
                                               false, "belongs to another user"},
                                         Place{"PlayersStickyOpenFolder",
                                               [](const fs::path& r) {
                                                   // The mode is the same 01777 that passes for root's
                                                   // folder above; only the owner differs. The
                                                   // exception for sticky folders is thus expected for
                                                   // root alone, not for the player.
                                                   makeFolder(r / "mine", player, 01777);
                                                   makeFile(r / "mine" / "h", player, 0755);
                                                   return r / "mine" / "h";
                                               },
                                               false, "mine can be written by others"},
                                         Place{"FolderHigherUpOfAnotherUser",
                                               [](const fs::path& r) {
                                                   // The inner folder and the file are both the
                                                   // player's, so only a check that climbs past the
                                                   // direct parent can refuse. Whoever owns "a" could
                                                   // rename "b" and put another in its place.
                                                   makeFolder(r / "a", otherPlayer, 0755);
                                                   makeFolder(r / "a" / "b", player, 0755);
                                                   makeFile(r / "a" / "b" / "h", player, 0755);
                                                   return r / "a" / "b" / "h";
                                               },
                                               false, "/a belongs to another user"},
                                         Place{"FileOthersMayWrite",
                                               [](const fs::path& r) {
                                                   // The folder around it is root's and closed, so the
                                                   // refusal can only come from the file's own mode.
                                                   makeFile(r / "h", player, 0757);
                                                   return r / "h";
                                               },
                                               false, "h can be written by others"},
                                         // The sticky bit spares a folder's files, not the file itself.
                                         Place{"RootsStickyFileOthersMayWrite",
                                               [](const fs::path& r) {
                                                   makeFile(r / "h", 0, 01777);
                                                   return r / "h";
                                               },
                                               false, "h can be written by others"},
                                         Place{"LinkToATrustedFile",
                                               [](const fs::path& r) {
                                                   makeFile(r / "h", 0, 0755);
                                                   // The link lies in a closed folder and leads to a
                                                   // trusted file, so being a link is no reason for
                                                   // refusal by itself.
                                                   fs::create_symlink(r / "h", r / "link");
                                                   return r / "link";
                                               },
                                               true, ""},
                                         Place{"LinkIntoAnOpenFolder",
                                               [](const fs::path& r) {
                                                   // Mode 0777 without the sticky bit lets anyone
                                                   // replace the file. The link itself lies in a closed
                                                   // folder, so this is caught only by judging the
                                                   // folders of the link's target.
                                                   makeFolder(r / "open", 0, 0777);
                                                   makeFile(r / "open" / "h", 0, 0755);
                                                   fs::create_symlink(r / "open" / "h", r / "link");
                                                   return r / "link";
                                               },
                                               false, "open can be written by others"},
                                         Place{"Fifo",
                                               [](const fs::path& r) {
                                                   // Opening a fifo for reading normally waits for a
                                                   // writer, and none comes here, so a plain blocking
                                                   // open would hang the test instead of giving a
                                                   // refusal.
                                                   mkfifo((r / "h").c_str(), 0755);
                                                   return r / "h";
                                               },
                                               false, "not a regular file"},
                                         Place{"Missing", [](const fs::path& r) { return r / "absent"; }, false,
                                               "No such file"}),
                         caseName);

// This and the next test use no fixture, so they run without root too. The paths here are compared
// as given, and the answer is the same whether or not they exist.
TEST(HelperPath, InstalledUsesTheConfiguredPathAndAnyOtherOnlyTheFileBesideIt)
{
    const std::string installed = "/usr/local/libexec/tarvolin/tarvolin-helper";
    EXPECT_EQ(helperPathFor("/usr/local/bin/tarvolin", "/usr/local/bin", installed), installed);
    // The configured folder may end in a slash; it still has to count as the folder the program
    // lies in.
    EXPECT_EQ(helperPathFor("/usr/local/bin/tarvolin", "/usr/local/bin/", installed), installed);
    // A build tree, and a copy of an installed program elsewhere: never a
    // folder beside or above it.
    EXPECT_EQ(helperPathFor("/home/p/tarvolin/build/linux/tarvolin", "/usr/local/bin", installed),
              "/home/p/tarvolin/build/linux/tarvolin-helper");
    EXPECT_EQ(helperPathFor("/tmp/shared/bin/tarvolin", "/usr/local/bin", installed),
              "/tmp/shared/bin/tarvolin-helper");
    // "/usr/local/bin2" begins with the text "/usr/local/bin" but is another folder, so a
    // comparison of leading characters alone would wrongly give the installed path.
    EXPECT_EQ(helperPathFor("/usr/local/bin2/tarvolin", "/usr/local/bin", installed),
              "/usr/local/bin2/tarvolin-helper");
}

TEST(HelperPath, APrefixReachedThroughALinkIsTheSamePrefix)
{
    // The program's own path is resolved (/proc/self/exe); the configured one
    // may name the prefix through a link, and the other way round.
    const TempDir root;
    fs::create_directories(root.path() / "opt" / "local" / "bin");
    fs::create_directory_symlink(root.path() / "opt" / "local", root.path() / "local");
    // This path shares no folder with the temporary tree, so a result equal to it can only be the
    // configured value handed through, not one built from the program's place.
    const std::string installed = "/configured/libexec/tarvolin/tarvolin-helper";
    const fs::path real = root.path() / "opt" / "local" / "bin";
    const fs::path linked = root.path() / "local" / "bin";
    // The program is named by the real folder and the configuration by the link; the next line
    // swaps the two and adds a closing slash.
    EXPECT_EQ(helperPathFor((real / "tarvolin").string(), linked.string(), installed), installed);
    EXPECT_EQ(helperPathFor((linked / "tarvolin").string(), real.string() + "/", installed), installed);
    EXPECT_EQ(helperPathFor((root.path() / "opt" / "tarvolin").string(), linked.string(), installed),
              (root.path() / "opt" / "tarvolin-helper").string());
}

// One row for installCommands: a prefix to lay out or leave missing, and whether the commands
// should name it. As with Place, the prefix is made by a function because the temporary folder is
// not known earlier.
struct InstallPlace {
    const char* name;
    // The prefix below `root`, laid out; or an absolute one as it is.
    std::function<std::string(const fs::path& root)> make;
    bool named; // the commands name it, else the default prefix's
};

void PrintTo(const InstallPlace& place, std::ostream* out)
{
    *out << place.name;
}

class InstallCommands : public HelperClientTest, public testing::WithParamInterface<InstallPlace> {};

TEST_P(InstallCommands, NameThePrefixOnlyWhereRootMayInstall)
{
    const std::string prefix = GetParam().make(root_.path());
    // The prefix appears in both commands or in neither. A named prefix /x gives "make build-linux
    // PREFIX=/x && sudo make install PREFIX=/x", any other the two bare commands.
    const std::string words = GetParam().named ? " PREFIX=" + prefix : "";
    EXPECT_EQ(installCommands(prefix), "make build-linux" + words + " && sudo make install" + words);
}

INSTANTIATE_TEST_SUITE_P(
    Places, InstallCommands,
    testing::Values(InstallPlace{"TheDefault", [](const fs::path&) { return std::string("/usr/local"); }, false},
                    InstallPlace{"TheDefaultWithASlash", [](const fs::path&) { return std::string("/usr/local/"); },
                                 false},
                    InstallPlace{"RootsFolder",
                                 [](const fs::path& r) {
                                     makeFolder(r / "opt", 0, 0755);
                                     return (r / "opt").string();
                                 },
                                 true},
                    InstallPlace{"MissingBelowRootsFolder",
                                 [](const fs::path& r) { return (r / "opt" / "tarvolin").string(); }, true},
                    InstallPlace{"TheUsersOwn",
                                 [](const fs::path& r) {
                                     // Only ".local" becomes the player's; "home" is made on the
                                     // way and stays root's. The owner of the prefix itself is
                                     // what rules it out here.
                                     makeFolder(r / "home" / ".local", player, 0755);
                                     return (r / "home" / ".local").string();
                                 },
                                 false},
                    InstallPlace{"MissingBelowTheUsersOwn",
                                 [](const fs::path& r) {
                                     // Here "home" is the player's and ".local" is never made, so
                                     // the verdict has to come from the folder above the missing
                                     // prefix.
                                     makeFolder(r / "home", player, 0755);
                                     return (r / "home" / ".local").string();
                                 },
                                 false},
                    InstallPlace{"WritableByOthers",
                                 [](const fs::path& r) {
                                     // The folder is root's, but its mode is 0777 with no sticky
                                     // bit, so root's ownership alone must not be enough.
                                     makeFolder(r / "shared", 0, 0777);
                                     return (r / "shared" / "prefix").string();
                                 },
                                 false},
                    InstallPlace{"Relative", [](const fs::path&) { return std::string("usr/local"); }, false}),
    caseName);

// Unquoted, the shell would split the path at the space and hand make a second, stray argument.
// The folder is made as root's and closed so that the prefix is one the commands do name.
TEST_F(HelperClientTest, APrefixWithASpaceIsOneShellWord)
{
    makeFolder(at("my games"), 0, 0755);
    const std::string word = "'" + at("my games").string() + "'";
    EXPECT_EQ(installCommands(at("my games").string()),
              "make build-linux PREFIX=" + word + " && sudo make install PREFIX=" + word);
}

TEST_F(HelperClientTest, APlantedHelperNeverRunsAndTheRefusalSaysWhy)
{
    // Another user's script where the player's trainer would look: in a
    // shared sticky folder, and in a folder of the player's that others may
    // write. Run, it would leave a mark.
    makeFolder(at("marks"), 0, 01777);
    // The mark goes into a sticky folder open to everyone, so the script could leave it under
    // whichever user it ran.
    const std::string script = "#!/bin/sh\ntouch " + (at("marks") / "ran").string() + "\n";
    makeFolder(at("shared"), 0, 01777);
    // In "shared" the folder would pass and the file's owner is at fault; in "open", two lines on,
    // the folder's own mode is wrong as well. Both must end in a refusal that names the folder.
    makeFile(at("shared") / "tarvolin-helper", otherPlayer, 0755, script);
    makeFolder(at("open"), player, 0777);
    makeFile(at("open") / "tarvolin-helper", otherPlayer, 0755, script);
    for (const char* folder : {"shared", "open"}) {
        SCOPED_TRACE(folder);
        const std::string path = (at(folder) / "tarvolin-helper").string();
        // The child returns 0 only if there is no answer, no helper process and a refusal with the
        // folder's path in it. An unanswered request alone would also fit a helper that ran and
        // failed.
        EXPECT_EQ(inChild(player,
                          [&] {
                              HelperClient client(path);
                              return !client.ask(healthRead) && client.helperPid() < 0 &&
                                             client.refusal().find(at(folder).string()) != std::string::npos
                                         ? 0
                                         : 1;
                          }),
                  0);
        // Looked at after the child has ended, from the parent, as root.
        EXPECT_FALSE(fs::exists(at("marks") / "ran")) << "the planted helper ran";
    }
    // The same script, the player's own in a folder of his: it does run, so
    // the mark above would have shown it.
    makeFolder(at("mine"), player, 0755);
    makeFile(at("mine") / "tarvolin-helper", player, 0755, script);
    EXPECT_EQ(inChild(player,
                      [&] {
                          // The script runs but speaks no protocol, so the request fails too. The
                          // empty refusal is what tells a helper that ran and gave nothing from
                          // one that was not allowed to run.
                          HelperClient client((at("mine") / "tarvolin-helper").string());
                          return !client.ask(healthRead) && client.refusal().empty() ? 0 : 1;
                      }),
              0);
    EXPECT_TRUE(fs::exists(at("marks") / "ran"));
}

// A stand-in helper that notes each start in `log`, then does `then`.
fs::path standIn(const fs::path& folder, const std::string& then)
{
    const fs::path path = folder / "stand-in";
    // "$$" is the shell's own process id. If `then` begins with exec, the new program keeps that
    // id, so the logged number still names the running helper.
    makeFile(path, 0, 0755, "#!/bin/sh\necho $$ >> " + (folder / "starts").string() + "\n" + then + "\n");
    return path;
}

// Gives the ids in the order of the starts. A log that does not exist yet gives an empty list,
// which means no start.
std::vector<pid_t> startsIn(const fs::path& folder)
{
    std::ifstream log(folder / "starts");
    std::vector<pid_t> pids;
    for (pid_t pid = 0; log >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

TEST_F(HelperClientTest, AHelperThatNeverAnswersIsStoppedAtTheDeadlineAndReaped)
{
    // With exec, sleep takes the shell's place under the logged id. Without it, sleep would be a
    // child of the shell and could outlive the process the client stops.
    const fs::path helper = standIn(root_.path(), "exec sleep 1000");
    EXPECT_EQ(inChild(0,
                      [&] {
                          HelperClient client(helper.string());
                          const auto start = std::chrono::steady_clock::now();
                          const bool answered = client.ask(healthRead).has_value();
                          const auto waited = std::chrono::steady_clock::now() - start;
                          const auto starts = startsIn(root_.path());
                          // Code 1 covers three things: an answer came, the number of starts was
                          // not exactly one, or the client still holds a process id after giving
                          // up.
                          if (answered || starts.size() != 1 || client.helperPid() >= 0) {
                              return 1;
                          }
                          // Stopped and reaped: no such process, not even a zombie child.
                          if (kill(starts[0], 0) == 0 || errno != ESRCH || waitpid(-1, nullptr, WNOHANG) != -1 ||
                              errno != ECHILD) {
                              // Signal 0 only asks whether the process exists, and it still
                              // succeeds for a zombie. ESRCH therefore shows the helper was
                              // reaped, and ECHILD that the client left no other child behind.
                              return 2;
                          }
                          // Well within the alarm: the wait has a deadline of its own.
                          return waited < 5s ? 0 : 3;
                      }),
              0);
}

TEST_F(HelperClientTest, AHelperThatDiesAtOnceIsStartedAgainAtMostOnceASecond)
{
    const fs::path helper = standIn(root_.path(), "exit 0");
    EXPECT_EQ(inChild(0,
                      [&] {
                          HelperClient client(helper.string());
                          // A whole cycle's transfers, one after another.
                          for (int i = 0; i < 24; ++i) {
                              if (client.ask(healthRead)) {
                                  return 1;
                              }
                          }
                          if (startsIn(root_.path()).size() != 1) {
                              return 2;
                          }
                          // Just over the one second between starts, so that the next request may
                          // start the helper again.
                          std::this_thread::sleep_for(1100ms);
                          // The request comes first and the log is read after it: exactly one more
                          // start makes 2. A count of 1 would mean the client had given up for
                          // good, 3 or more that it started too often.
                          if (client.ask(healthRead) || startsIn(root_.path()).size() != 2) {
                              return 3;
                          }
                          return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD ? 0 : 4;
                      }),
              0);
}

// The entries of /proc/PID/fd are named by descriptor number, so the result is a set such as "0",
// "1", "2". Reading it for another user's process takes root, and it throws if the process is
// gone.
std::set<std::string> descriptorsOf(pid_t pid)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST_F(HelperClientTest, TheRealHelperKeepsNoDescriptorOfTheTrainerAndNoSetIdOfItsFile)
{
    // A set-uid root copy, as a careless install would leave it.
    const fs::path helper = at("tarvolin-helper");
    fs::copy_file(TARVOLIN_HELPER_PATH, helper);
    // Root made the copy, so it is root's, and 04755 makes the kernel start it with root as
    // effective user whoever runs it. The checks below thus show that the helper ends up with the
    // player's ids alone.
    ASSERT_EQ(chmod(helper.c_str(), 04755), 0);
    // One pipe carries the helper's process id to the root thread, the other the word to go on.
    // Made with plain pipe, they have no close-on-exec flag, so their ends would show up in the
    // helper as well if nothing closed them.
    std::array<int, 2> toRoot{};
    std::array<int, 2> fromRoot{};
    ASSERT_EQ(pipe(toRoot.data()), 0);
    ASSERT_EQ(pipe(fromRoot.data()), 0);
    std::thread root([&] {
        // Root looks at the helper while the player's trainer keeps it running.
        pid_t pid = 0;
        if (read(toRoot[0], &pid, sizeof pid) == sizeof pid && pid > 0) {
            EXPECT_EQ(descriptorsOf(pid), (std::set<std::string>{"0", "1", "2"}));
            const std::string ids = std::to_string(player);
            // The Uid line of /proc/PID/status lists the real, effective, saved and file system
            // ids, separated by tabs. All four must be 47130; a saved id of 0 would let the helper
            // take root back.
            EXPECT_EQ(statusField(static_cast<std::uint32_t>(pid), "Uid"), ids + '\t' + ids + '\t' + ids + '\t' + ids);
            EXPECT_EQ(statusField(static_cast<std::uint32_t>(pid), "Gid"), ids + '\t' + ids + '\t' + ids + '\t' + ids);
        } else {
            ADD_FAILURE() << "the helper never answered";
        }
        // Sent even when the checks failed or no helper answered, so that the child is not left
        // waiting for its alarm.
        const char go = 1;
        EXPECT_EQ(write(fromRoot[1], &go, 1), 1);
    });
    EXPECT_EQ(inChild(player,
                      [&] {
                          // A descriptor the trainer leaves open to its children.
                          const int leaked = open("/dev/null", O_RDONLY);
                          HelperClient client(helper.string());
                          // Without an answer, -1 is sent in place of an id, and the root thread
                          // turns that into a failure.
                          pid_t pid = client.ask(healthRead) ? client.helperPid() : -1;
                          char go = 0;
                          const bool told =
                              write(toRoot[1], &pid, sizeof pid) == sizeof pid && read(fromRoot[0], &go, 1) == 1;
                          // By now root has finished looking. The child holds on to both the
                          // client and this descriptor until the go byte arrives, so the helper is
                          // examined while the trainer's side is still complete.
                          close(leaked);
                          return told ? 0 : 1;
                      }),
              0);
    // The thread uses the pipes, so it must end before they are closed.
    root.join();
    for (const int end : {toRoot[0], toRoot[1], fromRoot[0], fromRoot[1]}) {
        close(end);
    }
}

// The real helper started by the player on a socket of his, with the test's
// environment; `how` says more.
HelperOnSocket playersHelper(HelperStart how = {})
{
    // The environment and both user ids are set here over whatever the caller passed; the other
    // fields of `how`, such as the queued messages or the socket type, stay as given.
    how.environment = std::nullopt;
    how.socketOf = how.runAs = UserIds{player, player};
    return HelperOnSocket(TARVOLIN_HELPER_PATH, std::move(how));
}

TEST_F(HelperClientTest, TheRealHelperRefusesAnEmptyMessageAndServesOn)
{
    HelperOnSocket helper = playersHelper();
    // A message of length 0 makes a receive return 0, just as a closed peer does. A helper that
    // took every 0 for the end would quit here instead of answering.
    EXPECT_EQ(helper.ask(""), "NO");
    // Still there: a request of the grammar, for a process that is none of
    // the player's, gets its answer.
    EXPECT_EQ(helper.ask("1;R 2C335FAC"), "NO");
    EXPECT_EQ(helper.ask("1;R 2C335FAC;Q"), "NO") << "a text outside the grammar";
}

// A user namespace and the id maps root writes for it from outside, as a
// privileged tool would.
struct UserNamespace {
    const char* what;
    bool asPlayer; // made by the player, else by root
    // Each line of a map reads: first id inside, first id outside, how many. "0 0 65536" thus maps
    // the ids 0 to 65535 to themselves and leaves the rest unmapped.
    std::string uidMap;
    std::string gidMap;
};

// The helper started in a user namespace of its own, with the maps of `space`
// written before it runs.
HelperOnSocket helperInNamespace(const UserNamespace& space, std::vector<std::string> queued)
{
    // Two pipes keep the steps in order: through `made` the child says that its namespace exists,
    // through `mapped` the parent says that the maps are written. Started earlier, the helper
    // would see a namespace without maps.
    std::array<int, 2> made{};
    std::array<int, 2> mapped{};
    if (pipe2(made.data(), O_CLOEXEC) != 0 || pipe2(mapped.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipes");
    }
    UniqueFd madeRead(made[0]);
    UniqueFd madeWrite(made[1]);
    UniqueFd mappedRead(mapped[0]);
    UniqueFd mappedWrite(mapped[1]);
    // Runs in the child before the helper's program does. It sends its byte only after unshare has
    // succeeded, then blocks until the parent lets it go on.
    const auto enter = [&] {
        char go = 0;
        return unshare(CLONE_NEWUSER) == 0 && write(madeWrite.get(), "u", 1) == 1 &&
               read(mappedRead.get(), &go, 1) == 1;
    };
    HelperStart how{.before = enter, .queued = std::move(queued)};
    if (space.asPlayer) {
        how.socketOf = how.runAs = UserIds{player, player};
    }
    HelperOnSocket helper(TARVOLIN_HELPER_PATH, std::move(how));
    // With the parent's copy of the write end closed, the read below returns 0 if the child ends
    // without a word, instead of waiting for ever.
    madeWrite.reset();
    mappedRead.reset();
    char entered = 0;
    if (read(madeRead.get(), &entered, 1) != 1) {
        throw std::runtime_error("the child made no user namespace");
    }
    // The kernel takes a map whole, in one write, or refuses it.
    const auto put = [&](const char* map, const std::string& text) {
        // The file is opened by this process, which is still root outside the new namespace. That
        // right is needed for maps of more than the maker's own id.
        const UniqueFd file(open(("/proc/" + std::to_string(helper.pid()) + "/" + map).c_str(), O_WRONLY | O_CLOEXEC));
        if (!file || write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error(std::string("the kernel refused the ") + map + " " + text);
        }
    };
    put("uid_map", space.uidMap);
    put("gid_map", space.gidMap);
    // This byte releases the child from `enter`, and only then can the helper's program start,
    // with both maps in place.
    if (write(mappedWrite.get(), "m", 1) != 1) {
        throw std::runtime_error("the child did not wait for its maps");
    }
    return helper;
}

TEST_F(HelperClientTest, TheRealHelperServesOnlyInTheInitialUserNamespace)
{
    // For the player this is "47130 47130 1", one id mapped to itself, used for users and groups
    // alike.
    const std::string own = std::to_string(player) + " " + std::to_string(player) + " 1\n";
    const UserNamespace spaces[] = {
        // There the ids of everyone else's processes show as the overflow id.
        {"the player's own, mapping only his ids", true, own, own},
        // Root's ids mean what they say, but not all of them are there.
        {"root's, with the first 65536 ids", false, "0 0 65536\n", "0 0 65536\n"},
        // Only the groups tell it from the initial namespace.
        {"root's, every user id but one group", false, "0 0 4294967295\n", "0 0 1\n"},
    };
    // The range 4294967295 in the last case covers every valid id, as the initial namespace's own
    // map does. Its user map therefore gives nothing away, and a helper that looked only at that
    // one would serve.
    for (const UserNamespace& space : spaces) {
        SCOPED_TRACE(space.what);
        // The request waits in its socket before it starts: it must go unanswered.
        HelperOnSocket inside = helperInNamespace(space, {"1;R 2C335FAC"});
        EXPECT_EQ(inside.reply(), noReply);
        // Both the exit code and the whole message are compared, so a helper that ended for some
        // other reason would not pass.
        EXPECT_EQ(inside.finish(),
                  (HelperOnSocket::Ending{2, "tarvolin-helper: serves only in the initial user namespace\n"}));
    }

    // The same helper outside one starts and serves.
    HelperOnSocket outside = playersHelper({.queued = {"1;R 2C335FAC"}});
    // The same queued request is answered here, so the silence above comes from the namespace and
    // not from the way the request was sent.
    EXPECT_EQ(outside.reply(), "NO");
    EXPECT_EQ(outside.finish(), (HelperOnSocket::Ending{0, ""}));
}

TEST_F(HelperClientTest, TheRealHelperEndsOnASocketOfAnotherKindEvenFromItsOwnUser)
{
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        SCOPED_TRACE(type == SOCK_STREAM ? "stream" : "datagram");
        // The player owns the socket and also runs the helper, so the ids match and only the kind
        // of socket is left as a reason to end.
        HelperOnSocket helper = playersHelper({.socketType = type});
        EXPECT_EQ(helper.finish().code, 2);
    }
}

} // namespace
} // namespace tarvolin::test
