// Several processes that may be the emulator, as real processes with the
// names given: the first match in the list's own order wins, letters match
// without regard to case, a longer name matches and a shorter one never does.

#include "tests/faults/fault_support.h"

#include "memory/linux/linux_process_platform.h"
#include "memory/process_lookup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

// Runs simulator processes under chosen names and checks which one the lookup by name settles on.
// A table of names, each with a hand-written verdict, is started as real processes; the expected
// target is then worked out by walking the process list in its own order and taking the first pid
// whose verdict is true. The parameterised cases list only their own simulators through a
// ProcRoot, while the last test walks the real /proc.
struct Candidate {
    std::string name;
    bool matches;
};

struct Field {
    const char* what;
    std::vector<Candidate> candidates;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside Field; failures
// then show the case's name.
void PrintTo(const Field& field, std::ostream* out)
{
    *out << field.what;
}

// Owns the running simulators, so a test keeps it in a local until its last check.
struct Started {
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::map<std::uint32_t, bool> matches; // by pid
};

Started start(const std::vector<Candidate>& candidates)
{
    Started started;
    for (const Candidate& c : candidates) {
        auto& sim = started.sims.emplace_back(
            std::make_unique<SimProcess>(std::vector<std::string>{"--mode", "still", "--quiet", "--name", c.name}));
        // The verdicts mean something only if the process is listed under the name asked for.
        EXPECT_EQ(processName(sim->pid()), c.name) << "the simulator did not take the name";
        started.matches[sim->pid()] = c.matches;
    }
    return started;
}

// The first process of `order` that the table says matches, or 0.
std::uint32_t firstMatch(const std::vector<std::uint32_t>& order, const Started& started)
{
    // Walks the list, not the map, because the map is sorted by pid. Pids absent from the table
    // are skipped, which the real /proc needs.
    for (const std::uint32_t pid : order) {
        const auto found = started.matches.find(pid);
        if (found != started.matches.end() && found->second) {
            return pid;
        }
    }
    return 0;
}

class Candidates : public testing::TestWithParam<Field> {};

TEST_P(Candidates, FirstMatchInTheListsOrderIsTheTarget)
{
    const Started started = start(GetParam().candidates);
    ProcRoot root;
    for (const auto& sim : started.sims) {
        root.show(sim->pid());
    }
    const std::vector<std::uint32_t> order = listedPids(root.path());
    // Stops here unless the list holds exactly the simulators started.
    ASSERT_EQ(order.size(), started.sims.size());
    const std::uint32_t expected = firstMatch(order, started);

    LinuxProcessPlatform platform(root.path(), nullptr);
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), expected);
    Trainer trainer(platform);
    trainer.cycle();
    EXPECT_EQ(trainer.state().targetProcessId, expected);
    // Zero means no candidate matched, as in NearMisses.
    if (expected == 0) {
        EXPECT_EQ(trainer.readout(0), "-1");
    } else {
        EXPECT_NE(trainer.readout(0), "-1");
    }
}

// The near misses pin the rule down: xdemul.exe contains the name but does not begin with it, and
// demul_exe shows that the dot is literal.
INSTANTIATE_TEST_SUITE_P(
    Fields, Candidates,
    testing::Values(Field{"CapitalsAndAShorterName", {{"demul.ex", false}, {"DEMUL.EXE", true}}},
                    Field{"TwoMatchesAndAShorterName",
                          {{"demul.ex", false}, {"Demul.Exe-2", true}, {"DEMUL.EXE", true}}},
                    Field{"TwoMatchesTheOtherWayRound", {{"DEMUL.EXE", true}, {"Demul.Exe-2", true}}},
                    Field{"LongerNamesMatch", {{"demul.exe.bak", true}, {"demul.exe", true}, {"demul.exe0", true}}},
                    Field{"NearMisses",
                          {{"demul.ex", false},
                           {"demul", false},
                           {"emul.exe", false},
                           {"xdemul.exe", false},
                           {"demul_exe", false},
                           {"demul.exf", false}}}),
    [](const testing::TestParamInfo<Field>& p) { return std::string(p.param.what); });

// The same in the real process list, under names only this test uses.
TEST(Candidates, RealProcessListFirstMatchWinsAndShorterNeverMatches)
{
    // At most five digits follow the prefix, so pid 1234567 gives tvc34567, and even the longer
    // variants fit Linux's 15-byte limit.
    const std::string searched = "tvc" + std::to_string(getpid() % 100000);
    std::string upper = searched;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    // The order matters: index 1, the longer name, is used below.
    const Started started = start({{searched.substr(0, searched.size() - 1), false},
                                   {upper + "x", true},
                                   {searched, true},
                                   {upper.substr(0, upper.size() - 1), false}});
    std::vector<std::uint32_t> order = listedPids("/proc");
    const std::uint32_t expected = firstMatch(order, started);
    // Without this, an expected 0 would agree with a lookup that found nothing.
    ASSERT_NE(expected, 0u);
    LinuxProcessPlatform platform;
    EXPECT_EQ(findProcessByName(platform, searched), expected);
    EXPECT_EQ(findProcessByName(platform, searched + "x"), started.sims[1]->pid());
    EXPECT_EQ(findProcessByName(platform, upper + "xy"), 0u);
}

} // namespace
} // namespace tarvolin::test
