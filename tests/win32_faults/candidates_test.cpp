// Several processes that may be the emulator, as real processes under Wine:
// copies of demul.exe under other file names, which is what the process list
// shows of them. The first match in the list's own order wins, letters match
// without regard to case, a longer name matches and a shorter one never does.

#include "tests/win32_faults/win32_fault_support.h"

#include "app/win32/wide_text.h"
#include "memory/process_lookup.h"
#include "memory/win32/win32_process_platform.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin::winfault {
namespace {

// The expectation is written by hand beside each name, so the test never works out the matching
// rule with code of its own.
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

// Members are destroyed in reverse order, so the emulators go before the copies they were started
// from. The pointers in byId refer into the vector given to start(), which must outlive this
// struct; the test parameter does.
struct Started {
    ExeCopies copies;
    std::vector<std::unique_ptr<Emulator>> emulators;
    std::map<DWORD, const Candidate*> byId;
};

// Starts the candidates one after another. Each Emulator constructor returns only after its ready
// line, so a candidate is already running when the next one is launched.
void start(Started& started, const std::vector<Candidate>& candidates)
{
    for (const Candidate& c : candidates) {
        const std::wstring name = win32::toWide(c.name);
        const std::wstring program = started.copies.make(name);
        auto& emulator = started.emulators.emplace_back(std::make_unique<Emulator>(
            std::vector<std::wstring>{L"--mode", L"still", L"--quiet", L"--name", name}, program));
        // The address is taken through the loop's reference, so it points at the caller's element;
        // looping by value would leave a dangling pointer here.
        started.byId[emulator->id()] = &c;
    }
}

// The candidates in the list's order.
std::vector<DWORD> candidateOrder(const Started& started)
{
    std::vector<DWORD> order;
    // The list holds the whole system's processes, so ids that start() did not record are skipped
    // while the order of the rest is kept.
    for (const ListedProcess& p : processList()) {
        if (const auto found = started.byId.find(p.id); found != started.byId.end()) {
            EXPECT_EQ(p.exeFile, found->second->name) << "the list shows another name for it";
            order.push_back(p.id);
        }
    }
    return order;
}

class Candidates : public testing::TestWithParam<Field> {};

TEST_P(Candidates, FirstMatchInTheListsOrderIsTheTarget)
{
    Started started;
    start(started, GetParam().candidates);
    const std::vector<DWORD> order = candidateOrder(started);
    // With a candidate missing from the list, the expected id could be the wrong one, so the test
    // stops here.
    ASSERT_EQ(order.size(), started.emulators.size()) << "not every candidate is listed";
    // Stays 0 when nothing matches, as in NearMisses. If the list gives demul.ex, Demul.Exe2.exe,
    // DEMUL.EXE, the first is passed over and the second one's id is kept, although the third
    // matches too.
    DWORD expected = 0;
    for (const DWORD id : order) {
        if (started.byId.at(id)->matches) {
            expected = id;
            break;
        }
    }

    Win32ProcessPlatform platform;
    EXPECT_EQ(findProcessByName(platform, "demul.exe"), expected);
    Trainer trainer(platform);
    trainer.cycle();
    EXPECT_EQ(trainer.state().targetProcessId, expected);
    if (expected == 0) {
        EXPECT_EQ(trainer.readout(0), "-1");
    } else {
        EXPECT_NE(trainer.readout(0), "-1");
    }
    // The expected id came from an earlier snapshot than the lookups used, so it holds for them
    // only if the order stayed the same.
    EXPECT_EQ(candidateOrder(started), order) << "the list changed its order while the lookups ran";
}

// Each near miss fails in its own way: demul.ex ends one letter early, emul.exe lacks the first
// letter, xdemul.exe holds the whole name but not at its start, and demul_exe.exe and
// demul.exf.exe differ at the sixth and ninth characters.
INSTANTIATE_TEST_SUITE_P(Fields, Candidates,
                         testing::Values(Field{"CapitalsAndAShorterName", {{"demul.ex", false}, {"DEMUL.EXE", true}}},
                                         Field{"TwoMatchesAndAShorterName",
                                               {{"demul.ex", false}, {"Demul.Exe2.exe", true}, {"DEMUL.EXE", true}}},
                                         Field{"TwoMatchesTheOtherWayRound",
                                               {{"DEMUL.EXE", true}, {"Demul.Exe2.exe", true}}},
                                         Field{"LongerNamesMatch", {{"demul.exe.bak.exe", true}, {"demul.exe", true}}},
                                         Field{"NearMisses",
                                               {{"demul.ex", false},
                                                {"emul.exe", false},
                                                {"xdemul.exe", false},
                                                {"demul_exe.exe", false},
                                                {"demul.exf.exe", false}}}),
                         [](const testing::TestParamInfo<Field>& p) { return std::string(p.param.what); });

} // namespace
} // namespace tarvolin::winfault
