/*
 * Builds a substitute process list from directory entries named by pid, and starts a simulator
 * whose working folder can serve as such an entry. Link entries follow the live process through
 * /proc, whereas those written by showAs are snapshots that stay until removed. DemulInAFolder
 * prepares its folder and command line, starts the process, and copies the status last, since that
 * needs the pid.
 */
#include "tests/faults/posix/proc_root.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace tarvolin::test {

namespace fs = std::filesystem;

ProcRoot::ProcRoot()
{
    // Listable by anyone: some tests read it from a child of another user.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
}

void ProcRoot::show(std::uint32_t pid)
{
    const std::string id = std::to_string(pid);
    // Creating a link over an existing name throws, so an old link goes first; its target is
    // untouched. A filled folder from showAs makes this throw too, so call remove() for that pid
    // before.
    fs::remove(dir_.path() / id);
    fs::create_directory_symlink("/proc/" + id, dir_.path() / id);
}

void ProcRoot::showThroughWorkingFolder(std::uint32_t pid)
{
    // An identifier the kernel gave out again has the entry it had.
    const std::string id = std::to_string(pid);
    fs::remove(dir_.path() / id);
    // For pid 42, reading 42/comm ends up at /proc/42/cwd/comm, so the process must have changed
    // folder by then.
    fs::create_directory_symlink("/proc/" + id + "/cwd", dir_.path() / id);
}

void ProcRoot::showAs(std::uint32_t pid, const std::string& name)
{
    const fs::path entry = dir_.path() / std::to_string(pid);
    fs::create_directory(entry);
    fs::permissions(entry, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(entry / "comm") << name << '\n';
    copyStatus(pid, entry / "status");
}

void ProcRoot::remove(std::uint32_t pid)
{
    fs::remove_all(dir_.path() / std::to_string(pid));
}

std::vector<std::uint32_t> listedPids(const std::string& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) {
        throw std::runtime_error("cannot list " + folder);
    }
    std::vector<std::uint32_t> order;
    while (const dirent* item = readdir(dir.get())) {
        const std::string_view name(item->d_name);
        std::uint32_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a number that fits: "4021" is kept, while "self", "12a" and
        // "4294967296" are passed over.
        if (error == std::errc{} && end == name.data() + name.size()) {
            order.push_back(pid);
        }
    }
    return order;
}

std::string uniqueProcessName(std::string_view prefix)
{
    static std::atomic<int> count{0};
    std::string name = std::string(prefix) + std::to_string(getpid() % 100000) + "-" + std::to_string(count++ % 1000);
    // A three-letter prefix gives at most 3 + 5 + 1 + 3 = 12 bytes; one longer than 6 can lose
    // digits of the count here.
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
        const std::string id = std::to_string(*user);
        // setpriv takes its options ahead of the command it runs, so /bin/sh stays in the list;
        // without a user /bin/sh is itself the program started and must not also be its first
        // argument.
        words.insert(words.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups"});
    } else {
        words.erase(words.begin());
    }
    return words;
}

} // namespace

DemulInAFolder::DemulInAFolder(const std::vector<std::string>& args, std::optional<uid_t> user)
    : sim_(user ? "setpriv" : "/bin/sh", inFolder(folder_.path(), uniqueProcessName("tvf"), args, user))
{
    copyStatus(sim_.pid(), folder_.path() / "status");
}

} // namespace tarvolin::test
