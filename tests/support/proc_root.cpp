// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of links and files that the Linux platform reads as its /proc.
#include "tests/support/proc_root.h"

#include "tests/support/child_process.h"

#include <dirent.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace tarvolin::test {

namespace fs = std::filesystem;

namespace {

// Listable by anyone: some tests read it from a child of another user.
void openToAll(const fs::path& folder)
{
    // This replaces the whole mode with 0755, whatever the umask left; TempDir makes its folder
    // for the owner alone.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

} // namespace

ProcRoot::ProcRoot(const std::vector<std::uint32_t>& pids)
{
    openToAll(dir_.path());
    for (const std::uint32_t pid : pids) {
        show(pid);
    }
}

void ProcRoot::show(std::uint32_t pid)
{
    const std::string id = std::to_string(pid);
    // Making a link over an existing entry throws, so an earlier one goes first; a missing one is
    // no error. This takes away the link itself, not the folder it leads to. A filled folder from
    // showAs() would make it throw, so that needs the class's own remove() before.
    fs::remove(dir_.path() / id);
    fs::create_directory_symlink("/proc/" + id, dir_.path() / id);
}

void ProcRoot::showThroughWorkingFolder(std::uint32_t pid)
{
    // An identifier the kernel gave out again has the entry it had.
    const std::string id = std::to_string(pid);
    fs::remove(dir_.path() / id);
    fs::create_directory_symlink("/proc/" + id + "/cwd", dir_.path() / id);
}

void ProcRoot::showAs(std::uint32_t pid, const std::string& name)
{
    const fs::path entry = dir_.path() / std::to_string(pid);
    fs::create_directory(entry);
    openToAll(entry);
    // The temporary stream is closed at the end of this statement, so the name is in the file
    // before anyone lists the entry.
    std::ofstream(entry / "comm") << name << '\n';
    copyStatus(pid, entry / "status");
}

void ProcRoot::showGone(std::uint32_t pid)
{
    const std::string id = std::to_string(pid);
    // The link is made although its target does not exist. No earlier entry is cleared here, so a
    // pid already listed makes this throw.
    fs::create_directory_symlink("/nonexistent/" + id, dir_.path() / id);
}

void ProcRoot::addFolder(const std::string& name)
{
    fs::create_directory(dir_.path() / name);
}

void ProcRoot::remove(std::uint32_t pid)
{
    // Takes either kind of entry: a folder with its files, or just a link, since remove_all does
    // not follow links into /proc.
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
        // The whole name must be a number that fits: "123" is kept, while ".", "self" and "12a"
        // are passed over.
        if (error == std::errc{} && end == name.data() + name.size()) {
            order.push_back(pid);
        }
    }
    return order;
}

} // namespace tarvolin::test
