// SPDX-License-Identifier: GPL-3.0-or-later
// Several processes that may be the emulator, as real processes listed under
// the names given: the first match in the list's own order wins, letters
// match without regard to case, a longer name matches and a shorter one never
// does.

#include "tests/faults/harness.h"
#include "tests/faults/trainer.h"

#include "memory/process_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

struct Candidate {
    std::string name;
    bool matches;
};

struct Field {
    const char* what;
    std::vector<Candidate> candidates;
};

void PrintTo(const Field& field, std::ostream* out)
{
    *out << field.what;
}

struct Started {
    std::vector<std::unique_ptr<Emulator>> emulators;
    std::map<std::uint32_t, const Candidate*> byId;
};

// Starts the candidates this system can list under their names.
void start(FaultSystem& system, Started& started, const std::vector<Candidate>& candidates)
{
    for (const Candidate& c : candidates) {
        if (canListUnder(c.name)) {
            const auto& emulator = started.emulators.emplace_back(system.startNamed(c.name));
            started.byId[emulator->id()] = &c;
        }
    }
}

// The candidates in the list's order.
std::vector<std::uint32_t> candidateOrder(FaultSystem& system, const Started& started)
{
    std::vector<std::uint32_t> order;
    for (const std::uint32_t id : system.listedOrder()) {
        if (const auto found = started.byId.find(id); found != started.byId.end()) {
            EXPECT_EQ(system.listedName(id), found->second->name) << "the list shows another name for it";
            order.push_back(id);
        }
    }
    return order;
}

class Candidates : public testing::TestWithParam<Field> {};

TEST_P(Candidates, FirstMatchInTheListsOrderIsTheTarget)
{
    FaultSystem system;
    Started started;
    start(system, started, GetParam().candidates);
    ASSERT_GE(started.emulators.size(), 2u);
    const std::vector<std::uint32_t> order = candidateOrder(system, started);
    ASSERT_EQ(order.size(), started.emulators.size()) << "not every candidate is listed";
    std::uint32_t expected = 0;
    for (const std::uint32_t id : order) {
        if (started.byId.at(id)->matches) {
            expected = id;
            break;
        }
    }

    EXPECT_EQ(findProcessByName(system.platform(), "demul.exe"), expected);
    Trainer trainer(system.platform());
    trainer.cycle();
    EXPECT_EQ(trainer.state().targetProcessId, expected);
    if (expected == 0) {
        EXPECT_EQ(trainer.readout(0), "-1");
    } else {
        EXPECT_NE(trainer.readout(0), "-1");
    }
    EXPECT_EQ(candidateOrder(system, started), order) << "the list changed its order while the lookups ran";
}

// Names a system cannot list a process under (Linux keeps 15 bytes) are left
// out there; every field keeps at least two on each.
INSTANTIATE_TEST_SUITE_P(
    Fields, Candidates,
    testing::Values(
        Field{"CapitalsAndAShorterName", {{"demul.ex", false}, {"DEMUL.EXE", true}}},
        Field{"TwoMatchesAndAShorterName",
              {{"demul.ex", false}, {"Demul.Exe-2", true}, {"Demul.Exe2.exe", true}, {"DEMUL.EXE", true}}},
        Field{"TwoMatchesTheOtherWayRound", {{"DEMUL.EXE", true}, {"Demul.Exe-2", true}, {"Demul.Exe2.exe", true}}},
        Field{"LongerNamesMatch",
              {{"demul.exe.bak", true}, {"demul.exe.bak.exe", true}, {"demul.exe", true}, {"demul.exe0", true}}},
        Field{"NearMisses",
              {{"demul.ex", false},
               {"demul", false},
               {"emul.exe", false},
               {"xdemul.exe", false},
               {"demul_exe", false},
               {"demul_exe.exe", false},
               {"demul.exf", false},
               {"demul.exf.exe", false}}}),
    [](const testing::TestParamInfo<Field>& p) { return std::string(p.param.what); });

} // namespace
} // namespace tarvolin::test
