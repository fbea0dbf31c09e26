// SPDX-License-Identifier: GPL-3.0-or-later
// Linux only: the candidates in the machine's whole process list, under names
// only this test uses. Under Wine every test has a process list of its own
// anyway, so there the other cases already read the real one.

#include "tests/support/child_process.h"
#include "tests/support/proc_root.h"

#include "memory/linux/linux_process_platform.h"
#include "memory/process_lookup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

TEST(Candidates, RealProcessListFirstMatchWinsAndShorterNeverMatches)
{
    const std::string searched = "tvc" + std::to_string(getpid() % 100000);
    std::string upper = searched;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    const std::vector<std::pair<std::string, bool>> candidates{{searched.substr(0, searched.size() - 1), false},
                                                               {upper + "x", true},
                                                               {searched, true},
                                                               {upper.substr(0, upper.size() - 1), false}};
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::map<std::uint32_t, bool> matches;
    for (const auto& [name, match] : candidates) {
        const auto& sim = sims.emplace_back(
            std::make_unique<SimProcess>(std::vector<std::string>{"--mode", "still", "--quiet", "--name", name}));
        EXPECT_EQ(processName(sim->pid()), name) << "the simulator did not take the name";
        matches[sim->pid()] = match;
    }
    std::uint32_t expected = 0;
    for (const std::uint32_t pid : listedPids("/proc")) {
        if (const auto found = matches.find(pid); found != matches.end() && found->second) {
            expected = pid;
            break;
        }
    }
    ASSERT_NE(expected, 0u);
    LinuxProcessPlatform platform;
    EXPECT_EQ(findProcessByName(platform, searched), expected);
    EXPECT_EQ(findProcessByName(platform, searched + "x"), sims[1]->pid());
    EXPECT_EQ(findProcessByName(platform, upper + "xy"), 0u);
}

} // namespace
} // namespace tarvolin::test
