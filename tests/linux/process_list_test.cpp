// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux walk of the process list, held against the plain walk that opens,
// reads and closes every <pid>/comm: the same entries, in the same order, with
// the same names, and the same target at the start of every refresh cycle
// however the list changes between two cycles; what it keeps is what the last
// walk read, and goes as its processes go.
#include "memory/linux/linux_process_platform.h"
#include "memory/process_lookup.h"
#include "tests/faults/trainer.h"
#include "tests/linux/process_list_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

constexpr std::string_view emulator = "demul.exe";

class ProcessList : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ownProcessList()) {
            GTEST_SKIP() << ownProcessListMissing;
        }
    }
};

std::vector<std::unique_ptr<Sleeper>> sleepers(int count, const std::string& name)
{
    std::vector<std::unique_ptr<Sleeper>> started;
    for (int i = 0; i < count; ++i) {
        started.push_back(std::make_unique<Sleeper>(name));
    }
    return started;
}

std::size_t positionOf(const std::vector<ProcessEntry>& list, std::uint32_t pid)
{
    return static_cast<std::size_t>(
        std::find_if(list.begin(), list.end(), [pid](const ProcessEntry& e) { return e.id == pid; }) - list.begin());
}

// One read of /proc holds about a thousand entries; the walk has to fetch
// four times to come to the emulator here.
TEST_F(ProcessList, ListOfSeveralReadsIsWalkedToTheEmulatorAmongTheLast)
{
    const auto before = sleepers(3000, "sleeper");
    const Sleeper target{std::string(emulator)};
    const Sleeper later{"DEMUL.EXE"};
    const Sleeper last{"sleeper"};
    const auto plain = plainList();
    ASSERT_GE(plain.size(), 3003u);
    ASSERT_EQ(firstMatch(plain, emulator), target.pid());
    ASSERT_GE(positionOf(plain, target.pid()), plain.size() - 3) << "the emulator is among the last";

    // The first walk opens every name, the second reads them through the
    // descriptors the first one kept.
    LinuxProcessPlatform platform;
    for (int lookup = 0; lookup < 2; ++lookup) {
        EXPECT_EQ(findProcessByName(platform, emulator), target.pid()) << "lookup " << lookup;
        EXPECT_EQ(platform.cachedCommDescriptors(),
                  std::min(positionOf(plain, target.pid()) + 1, platform.commCacheBound()))
            << "lookup " << lookup;
    }
    EXPECT_EQ(listOf(platform), plainList());
    EXPECT_EQ(platform.cachedCommDescriptors(), std::min(plain.size(), platform.commCacheBound()));

    // Fewer kept than listed: the names beyond are read afresh, to the same end.
    LinuxProcessPlatform bounded("/proc", nullptr, defaultHelperPath(), 1000);
    for (int lookup = 0; lookup < 2; ++lookup) {
        EXPECT_EQ(findProcessByName(bounded, emulator), target.pid()) << "lookup " << lookup;
    }
    EXPECT_EQ(bounded.cachedCommDescriptors(), 1000u);
    EXPECT_EQ(listOf(bounded), plainList());
}

// A lookup that stops early keeps only the names it read: the rest are read
// again the next time the list is walked beyond them.
TEST_F(ProcessList, AWalkKeepsWhatItReadAndNothingElse)
{
    const Sleeper target{std::string(emulator)};
    const auto after = sleepers(30, "sleeper");
    const auto plain = plainList();
    ASSERT_EQ(firstMatch(plain, emulator), target.pid());
    const std::size_t fds = openFdCount();
    LinuxProcessPlatform platform;
    EXPECT_EQ(listOf(platform), plain);
    EXPECT_EQ(platform.cachedCommDescriptors(), plain.size());
    EXPECT_EQ(openFdCount(), fds + plain.size());

    EXPECT_EQ(findProcessByName(platform, emulator), target.pid());
    EXPECT_EQ(platform.cachedCommDescriptors(), positionOf(plain, target.pid()) + 1);
    EXPECT_EQ(openFdCount(), fds + platform.cachedCommDescriptors());
    EXPECT_EQ(listOf(platform), plain);
    EXPECT_EQ(platform.cachedCommDescriptors(), plain.size());
}

// A kernel thread is read once: marked, it is passed over by every later walk
// while its entry stays, whatever it is called. A process that takes its
// identifier after it is another entry, and is read afresh. Here a sleeper
// stands for the kernel thread, by a rule that says so of it alone.
TEST_F(ProcessList, AKernelThreadIsReadOnceAndItsIdentifierReusedIsReadAgain)
{
    Sleeper kernelThread{std::string(emulator)};
    const std::uint32_t pid = kernelThread.pid();
    std::set<std::uint32_t> kernel{pid};
    int asked = 0;
    LinuxProcessPlatform platform("/proc", nullptr, defaultHelperPath(), 100, [&](int, std::uint32_t id) {
        asked += id == pid ? 1 : 0;
        return kernel.contains(id);
    });
    for (int walk = 0; walk < 3; ++walk) {
        EXPECT_EQ(findProcessByName(platform, emulator), 0u) << "walk " << walk;
        EXPECT_EQ(positionOf(listOf(platform), pid), listOf(platform).size()) << "walk " << walk;
    }
    EXPECT_EQ(asked, 1) << "asked once, then marked";
    EXPECT_EQ(platform.markedKernelThreads(), 1u);

    kernelThread.end();
    kernel.clear();
    const Sleeper emulatorThere{std::string(emulator), static_cast<pid_t>(pid)};
    ASSERT_TRUE(emulatorThere.started()) << "the system does not let this test choose identifier " << pid << ": "
                                         << std::strerror(emulatorThere.error());
    EXPECT_EQ(findProcessByName(platform, emulator), pid);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(platform.markedKernelThreads(), 0u);
}

// The same length in a folder that stands in for /proc: nothing is kept there,
// every name is read afresh, and the refills of the walk's buffer still hold.
TEST(ProcessListFolder, FolderOfSeveralReadsIsWalkedToItsLastEntries)
{
    const TempDir root;
    for (int pid = 1000; pid < 4000; ++pid) {
        std::filesystem::create_directory(root.path() / std::to_string(pid));
        std::ofstream(root.path() / std::to_string(pid) / "comm") << "sleeper\n";
    }
    const auto order = plainList(root.path());
    ASSERT_EQ(order.size(), 3000u);
    // The folder's own order decides which entries are the last ones.
    const std::uint32_t target = order[order.size() - 3].id;
    for (const std::uint32_t pid : {target, order.back().id}) {
        std::ofstream(root.path() / std::to_string(pid) / "comm") << "demul.exe\n";
        std::ofstream(root.path() / std::to_string(pid) / "status") << plainStatusText(pid);
    }

    LinuxProcessPlatform platform(root.path().string(), nullptr);
    EXPECT_EQ(findProcessByName(platform, emulator), target);
    EXPECT_EQ(listOf(platform), plainList(root.path()));
    EXPECT_EQ(platform.cachedCommDescriptors(), 0u) << "only the kernel's own list is kept";
}

// A procfs of the test's own in its private mount namespace, given up before
// its folder goes.
class ProcMount {
public:
    ProcMount(const std::filesystem::path& where, const char* options) : where_(where)
    {
        mounted_ = mount("proc", where.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, options) == 0;
    }
    ~ProcMount() { unmount(); }
    void unmount()
    {
        if (mounted_) {
            umount2(where_.c_str(), MNT_DETACH);
            mounted_ = false;
        }
    }
    ProcMount(const ProcMount&) = delete;
    ProcMount& operator=(const ProcMount&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

// Every procfs mount, whatever it hides of other users' processes, gives the
// plain walk's entries and target, and its names are kept.
TEST_F(ProcessList, EveryProcfsMountGivesWhatThePlainWalkGives)
{
    const auto before = sleepers(70, "sleeper");
    const Sleeper target{std::string(emulator)};
    for (const char* options :
         {"", "hidepid=0", "hidepid=1", "hidepid=2", "hidepid=invisible", "hidepid=ptraceable", "subset=pid"}) {
        SCOPED_TRACE(options);
        const TempDir where;
        const ProcMount proc(where.path(), options);
        ASSERT_TRUE(proc.mounted()) << std::strerror(errno);
        LinuxProcessPlatform platform(where.path().string(), nullptr);
        for (int lookup = 0; lookup < 2; ++lookup) {
            EXPECT_EQ(findProcessByName(platform, emulator), target.pid());
        }
        EXPECT_EQ(listOf(platform), plainList(where.path()));
        EXPECT_EQ(platform.cachedCommDescriptors(), plainList(where.path()).size());
    }
}

// Another list where the old one was: what was kept of the old one goes.
TEST_F(ProcessList, AnotherListInThePlaceOfTheOldOneStartsAfresh)
{
    const auto before = sleepers(5, "sleeper");
    const TempDir where;
    std::filesystem::create_directory(where.path() / "77");
    std::ofstream(where.path() / "77" / "comm") << "demul.exe\n";
    std::ofstream(where.path() / "77" / "status") << plainStatusText(77);
    const std::size_t fds = openFdCount();
    ProcMount proc(where.path(), "");
    ASSERT_TRUE(proc.mounted()) << std::strerror(errno);
    LinuxProcessPlatform platform(where.path().string(), nullptr);
    ASSERT_EQ(findProcessByName(platform, emulator), 0u);
    EXPECT_GE(platform.cachedCommDescriptors(), 6u);

    // The folder under the mount shows again.
    proc.unmount();
    EXPECT_EQ(findProcessByName(platform, emulator), 77u);
    EXPECT_EQ(platform.cachedCommDescriptors(), 0u);
    EXPECT_EQ(openFdCount(), fds);
}

// The procfs of a process namespace of its own, mounted by that namespace's
// first process, which takes `name` and then waits to be ended. Ended, and
// the mount given up, on destruction.
class ProcOfAnotherNamespace {
public:
    ProcOfAnotherNamespace(const std::filesystem::path& where, const char* name) : where_(where)
    {
        std::array<int, 2> ends{};
        if (pipe2(ends.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        UniqueFd readEnd(ends[0]);
        UniqueFd writeEnd(ends[1]);
        clone_args args{};
        args.flags = CLONE_NEWPID;
        args.exit_signal = SIGCHLD;
        pid_ = static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
        if (pid_ == 0) {
            const char mounted = prctl(PR_SET_NAME, name, 0, 0, 0) == 0 &&
                                 mount("proc", where.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "") == 0;
            if (write(writeEnd.get(), &mounted, 1) == 1) {
                for (;;) {
                    pause();
                }
            }
            _exit(1);
        }
        writeEnd.reset();
        char mounted = 0;
        mounted_ = pid_ > 0 && read(readEnd.get(), &mounted, 1) == 1 && mounted == 1;
    }
    ~ProcOfAnotherNamespace()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (mounted_) {
            umount2(where_.c_str(), MNT_DETACH);
        }
    }
    ProcOfAnotherNamespace(const ProcOfAnotherNamespace&) = delete;
    ProcOfAnotherNamespace& operator=(const ProcOfAnotherNamespace&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }

private:
    std::filesystem::path where_;
    pid_t pid_ = -1;
    bool mounted_ = false;
};

// A second procfs mounted in place of the first between two walks, of another
// namespace: its identifiers are other processes', and what was kept of the
// first list names none of them.
TEST_F(ProcessList, AnotherProcfsInThePlaceOfTheFirstStartsAfresh)
{
    const auto before = sleepers(5, "sleeper");
    const TempDir where;
    const std::size_t fds = openFdCount();
    LinuxProcessPlatform platform(where.path().string(), nullptr);
    {
        const ProcMount first(where.path(), "");
        ASSERT_TRUE(first.mounted()) << std::strerror(errno);
        EXPECT_EQ(listOf(platform), plainList(where.path()));
        ASSERT_GE(platform.cachedCommDescriptors(), 6u) << "this program as 1, and its sleepers";
    }

    const ProcOfAnotherNamespace second(where.path(), "second list");
    ASSERT_TRUE(second.mounted()) << "the second procfs was not mounted";
    const std::vector<ProcessEntry> only{{1, "second list"}};
    ASSERT_EQ(plainList(where.path()), only);
    EXPECT_EQ(listOf(platform), only) << "a name kept from the first list";
    EXPECT_EQ(platform.cachedCommDescriptors(), 1u);
    EXPECT_EQ(openFdCount(), fds + 1);
}

// The processes of one row, started in order, each through a link whose file
// name is its process name. An empty name leaves a gap: an identifier taken
// and given back at once, free for startUnder.
class Scene {
public:
    explicit Scene(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            if (name.empty()) {
                Sleeper gone("gap");
                gone.end();
                gaps_.push_back(gone.pid());
            } else {
                start(name);
            }
        }
    }
    NamedProcess& operator[](std::size_t i) { return *processes_.at(i); }
    std::uint32_t pid(std::size_t i) { return processes_.at(i)->pid(); }
    std::uint32_t gap(std::size_t i) { return gaps_.at(i); }
    std::uint32_t start(const std::string& name)
    {
        processes_.push_back(std::make_unique<NamedProcess>(links_.path(), name));
        return processes_.back()->pid();
    }
    // Another process under `pid`, which must be free.
    std::uint32_t startUnder(std::uint32_t pid, const std::string& name)
    {
        auto sleeper = std::make_unique<Sleeper>(name, static_cast<pid_t>(pid));
        if (!sleeper->started()) {
            throw std::runtime_error("the system does not let this test choose identifier " + std::to_string(pid) +
                                     ": " + std::strerror(sleeper->error()));
        }
        pinned_.push_back(std::move(sleeper));
        return pid;
    }

private:
    TempDir links_;
    std::vector<std::unique_ptr<NamedProcess>> processes_;
    std::vector<std::unique_ptr<Sleeper>> pinned_;
    std::vector<std::uint32_t> gaps_;
};

struct Change {
    const char* what;
    std::vector<std::string> names;
    // Makes the change; gives the identifier a lookup must find after it.
    std::function<std::uint32_t(Scene&)> make;
};

void PrintTo(const Change& change, std::ostream* out)
{
    *out << change.what;
}

const std::vector<Change> changes = {
    {"NothingChanges", {"other", "demul.exe"}, [](Scene& s) { return s.pid(1); }},
    {"OneStarts", {"other", "other"}, [](Scene& s) { return s.start("demul.exe"); }},
    {"OneStartsAfterTheTarget",
     {"other", "demul.exe"},
     [](Scene& s) {
         s.start("DEMUL.EXE");
         return s.pid(1);
     }},
    {"TheTargetEnds",
     {"demul.exe", "other", "Demul.exe"},
     [](Scene& s) {
         s[0].end();
         return s.pid(2);
     }},
    {"TheTargetEndsUnreaped",
     {"demul.exe", "demul.exe"},
     [](Scene& s) {
         s[0].exitUnreaped();
         return s.pid(0);
     }},
    {"TheOnlyOneEnds",
     {"other", "demul.exe"},
     [](Scene& s) {
         s[1].end();
         return 0u;
     }},
    {"RenamesToTheName",
     {"other", "demul.exe"},
     [](Scene& s) {
         s[0].rename("DEMUL.EXE");
         return s.pid(0);
     }},
    {"RenamesToALongerName",
     {"demul.ex", "demul.exe"},
     [](Scene& s) {
         s[0].rename("demul.exe-old");
         return s.pid(0);
     }},
    {"RenamesAway",
     {"demul.exe", "demul.exe"},
     [](Scene& s) {
         s[0].rename("demul.ex");
         return s.pid(1);
     }},
    {"ExecsUnderTheName",
     {"other", "demul.exe"},
     [](Scene& s) {
         s[0].exec("demul.exe");
         return s.pid(0);
     }},
    {"ExecsAway",
     {"demul.exe", "demul.exe"},
     [](Scene& s) {
         s[0].exec("other");
         return s.pid(1);
     }},
    {"SecondThreadExecsUnderTheName",
     {"other", "demul.exe"},
     [](Scene& s) {
         s[0].execFromSecondThread("demul.exe");
         return s.pid(0);
     }},
    {"IdentifierReusedByAnEmulator",
     {"other", "other", "demul.exe"},
     [](Scene& s) {
         const std::uint32_t pid = s.pid(0);
         s[0].end();
         return s.startUnder(pid, "demul.exe");
     }},
    {"IdentifierReusedByAnother",
     {"demul.exe", "demul.exe"},
     [](Scene& s) {
         const std::uint32_t pid = s.pid(0);
         s[0].end();
         s.startUnder(pid, "other");
         return s.pid(1);
     }},
    // Nothing counts this but the forks: no identifier counter moves, and the
    // count of processes is what it was.
    {"AnEmulatorStartsInAGapAsAnotherEnds",
     {"other", "", "other", "demul.exe"},
     [](Scene& s) {
         s[1].end();
         return s.startUnder(s.gap(0), "demul.exe");
     }},
    {"SeveralAtOnce",
     {"other", "demul.exe", "other", "other", "demul.exe", "other"},
     [](Scene& s) {
         s[1].end();
         s[0].rename("demul.exe.x");
         s[0].rename("demul");
         s[5].exec("demul.exe");
         s[3].rename("DEMUL.EXE");
         s[2].end();
         return s.pid(3);
     }},
};

// How much is kept, and how long the list is before the row: 0 keeps what
// the open-file limit affords; 2 keeps the test program's own name and the
// first process of the row; behind 150 sleepers with a bound of 100 the walk
// reads the rest afresh.
struct Setting {
    const char* label;
    std::size_t bound;
    int sleepersBefore;
};

void PrintTo(const Setting& setting, std::ostream* out)
{
    *out << "bound " << setting.bound << ", " << setting.sleepersBefore << " sleepers before";
}

const Setting settings[] = {
    {"", 0, 0},
    {"_Keeping2", 2, 0},
    {"_BehindALongList", 0, 80},
    {"_BehindALongListKeeping100", 100, 150},
};

class ChangeBetweenCycles : public testing::TestWithParam<std::tuple<Change, Setting>> {
protected:
    void SetUp() override
    {
        if (!ownProcessList()) {
            GTEST_SKIP() << ownProcessListMissing;
        }
    }
};

// The refresh cycle's one lookup, held against the plain walk at the cycle's
// start, before and after the change; and the whole list too.
TEST_P(ChangeBetweenCycles, EveryCycleTargetsWhatThePlainWalkFindsAtItsStart)
{
    const auto& [change, setting] = GetParam();
    const auto before = sleepers(setting.sleepersBefore, "sleeper");
    Scene scene(change.names);
    auto platform = setting.bound == 0
                        ? std::make_unique<LinuxProcessPlatform>()
                        : std::make_unique<LinuxProcessPlatform>("/proc", nullptr, defaultHelperPath(), setting.bound);
    Trainer trainer(*platform);
    const std::uint32_t first = firstMatch(plainList(), emulator);
    trainer.cycle();
    EXPECT_EQ(trainer.state().targetProcessId, first);
    EXPECT_EQ(listOf(*platform), plainList());
    EXPECT_EQ(platform->cachedCommDescriptors(), std::min(plainList().size(), platform->commCacheBound()));

    std::uint32_t expected = 0;
    try {
        expected = change.make(scene);
    } catch (const std::runtime_error& refused) {
        if (std::string_view(refused.what()).starts_with("the system does not let")) {
            GTEST_SKIP() << refused.what();
        }
        throw;
    }
    const auto plain = plainList();
    ASSERT_EQ(firstMatch(plain, emulator), expected) << "the plain walk";
    trainer.cycle();
    EXPECT_EQ(trainer.state().targetProcessId, expected);
    trainer.cycle();
    EXPECT_EQ(trainer.state().targetProcessId, expected) << "a second time";
    EXPECT_EQ(listOf(*platform), plain);
    EXPECT_EQ(platform->cachedCommDescriptors(), std::min(plain.size(), platform->commCacheBound()));

    // What it says it keeps is what it holds, and all of it goes with it.
    const std::size_t fds = openFdCount();
    const std::size_t kept = platform->cachedCommDescriptors();
    platform.reset();
    EXPECT_EQ(openFdCount(), fds - kept);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeBetweenCycles,
                         testing::Combine(testing::ValuesIn(changes), testing::ValuesIn(settings)),
                         [](const testing::TestParamInfo<ChangeBetweenCycles::ParamType>& p) {
                             return std::string(std::get<0>(p.param).what) + std::get<1>(p.param).label;
                         });

TEST_F(ProcessList, KeptDescriptorsGoAsTheirProcessesEnd)
{
    auto before = sleepers(20, "sleeper");
    auto target = std::make_unique<Sleeper>(std::string(emulator));
    const std::size_t fds = openFdCount();
    LinuxProcessPlatform platform;
    ASSERT_EQ(findProcessByName(platform, emulator), target->pid());
    const std::size_t kept = platform.cachedCommDescriptors();
    EXPECT_GE(kept, 21u) << "the sleepers and the emulator";
    EXPECT_EQ(openFdCount(), fds + kept);

    // The walk passes their identifiers without finding them listed.
    for (std::size_t i = 0; i < 10; ++i) {
        before[i]->end();
    }
    ASSERT_EQ(findProcessByName(platform, emulator), target->pid());
    EXPECT_EQ(platform.cachedCommDescriptors(), kept - 10);
    EXPECT_EQ(openFdCount(), fds + kept - 10);

    // Gone at the end of the list: the walk runs to the end and knows.
    target.reset();
    ASSERT_EQ(findProcessByName(platform, emulator), 0u);
    EXPECT_EQ(platform.cachedCommDescriptors(), plainList().size());
    EXPECT_LE(platform.cachedCommDescriptors(), kept - 11);
    EXPECT_EQ(openFdCount(), fds + platform.cachedCommDescriptors());
    before.clear();
    ASSERT_EQ(findProcessByName(platform, emulator), 0u);
    EXPECT_EQ(platform.cachedCommDescriptors(), plainList().size());
    EXPECT_LE(platform.cachedCommDescriptors(), kept - 21);
    EXPECT_EQ(openFdCount(), fds + platform.cachedCommDescriptors());
}

std::string serialized(const std::vector<ProcessEntry>& list)
{
    std::ostringstream text;
    for (const ProcessEntry& entry : list) {
        text << entry.id << ' ' << entry.exeFile << '\n';
    }
    return text.str();
}

// With the open-file limit near, the kept descriptors give way rather than a
// name going missing, and the list can still be opened.
TEST_F(ProcessList, RunningOutOfDescriptorsNeverCostsAName)
{
    const auto before = sleepers(40, "sleeper");
    const Sleeper target{std::string(emulator)};
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        LinuxProcessPlatform platform("/proc", nullptr, defaultHelperPath(), 1000);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = openFdCount() + 8;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            _exit(3);
        }
        std::string text = serialized(listOf(platform));
        // Whatever is left, something else in the program takes now.
        while (dup(0) >= 0) {
        }
        text += "--\n" + serialized(listOf(platform));
        text += "--\n" + std::to_string(findProcessByName(platform, emulator)) + "\n";
        const bool written = write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(written ? 0 : 4);
    }
    close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The child's own entry is its, not ours: the lists agree but for it.
    auto plain = plainList();
    const std::string expected = serialized(plain);
    const std::size_t first = text.find("--\n");
    const std::size_t second = text.find("--\n", first + 3);
    ASSERT_NE(second, std::string::npos) << text;
    const auto withoutChild = [&](std::string list) {
        std::istringstream lines(list);
        std::string line;
        std::string kept;
        while (std::getline(lines, line)) {
            if (line.rfind(std::to_string(child) + " ", 0) != 0) {
                kept += line + "\n";
            }
        }
        return kept;
    };
    EXPECT_EQ(withoutChild(text.substr(0, first)), expected);
    EXPECT_EQ(withoutChild(text.substr(first + 3, second - first - 3)), expected);
    EXPECT_EQ(text.substr(second + 3), std::to_string(target.pid()) + "\n");
}

} // namespace
} // namespace tarvolin::test
