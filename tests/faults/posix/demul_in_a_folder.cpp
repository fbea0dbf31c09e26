// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator in a folder that speaks for it, and names of its own.
#include "tests/faults/posix/demul_in_a_folder.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

namespace tarvolin::test {

namespace fs = std::filesystem;

std::string uniqueProcessName(std::string_view prefix)
{
    static std::atomic<int> count{0};
    std::string name = std::string(prefix) + std::to_string(getpid() % 100000) + "-" + std::to_string(count++ % 1000);
    return name.substr(0, 15);
}

namespace {

std::vector<std::string> inFolder(const fs::path& folder, const std::string& name, const std::vector<std::string>& args,
                                  std::optional<uid_t> user)
{
    {
        std::ofstream comm(folder / "comm");
        comm << "demul.exe\n";
    }
    // Open to the simulator's own user, who may not be ours.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                fs::perms::group_read | fs::perms::group_exec);
    // sh only changes folder and makes way for the simulator: same process.
    std::vector<std::string> words{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string(), simulatorPath(),
                                   "--name",  name};
    words.insert(words.end(), args.begin(), args.end());
    if (user) {
        return setprivAs(*user, *user, words);
    }
    words.erase(words.begin());
    return words;
}

} // namespace

DemulInAFolder::DemulInAFolder(const std::vector<std::string>& args, std::optional<uid_t> user)
    : sim_(user ? "setpriv" : "/bin/sh", inFolder(folder_.path(), uniqueProcessName("tvf"), args, user))
{
    copyStatus(sim_.pid(), folder_.path() / "status");
}

} // namespace tarvolin::test
