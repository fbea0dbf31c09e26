// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/linux/access_hint.h"

#include "install/commands/install_commands.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <utility>

namespace tarvolin {

bool inInitialUserNamespace()
{
    std::ifstream file("/proc/self/uid_map");
    unsigned long inside = 1;
    unsigned long outside = 1;
    unsigned long count = 0;
    std::string more;
    return static_cast<bool>(file >> inside >> outside >> count) && !(file >> more) && inside == 0 && outside == 0 &&
           count == 4294967295UL;
}

namespace {

// The trainer itself never gets a capability: a toolkit loads code from
// wherever its user's environment says. Only the small helper does, and only
// where no user could swap it: installed by root, from a build for the prefix
// this trainer was built for where root may install there.
const std::string& rootInstallFix()
{
    // Built once: it looks at the prefix's folders.
    static const std::string fix = "run tarvolin as the emulator's user, installed by root into a root-owned prefix (" +
                                   installCommands(TARVOLIN_INSTALL_PREFIX) +
                                   " in its source tree, or the .deb), where its helper gets "
                                   "the capability it needs";
    return fix;
}

// Capabilities that come with an effective or saved uid 0 are root's, not
// the file's.
bool capableByItself(const ProcStatus& status)
{
    const bool rootsIds = std::find(status.uids.begin(), status.uids.end(), 0u) != status.uids.end();
    return !rootsIds && (status.capPermitted | status.capEffective | status.capAmbient) != 0;
}

// What helps where the helper could not do its work: nothing a user can do
// from inside a sandbox's user namespace, where no helper serves, installed or
// not; elsewhere root's install where that is what is missing.
std::string helperFix(bool installHelps)
{
    if (!inInitialUserNamespace()) {
        return "run tarvolin outside its sandbox: in a user namespace of its own, no helper serves it";
    }
    return installHelps ? rootInstallFix() : std::string();
}

bool differsFromFirst(const std::array<std::uint32_t, 4>& ids)
{
    return std::any_of(ids.begin() + 1, ids.end(), [&](std::uint32_t id) { return id != ids[0]; });
}

std::string firstOther(const std::array<std::uint32_t, 4>& ids)
{
    const auto other = std::find_if(ids.begin() + 1, ids.end(), [&](std::uint32_t id) { return id != ids[0]; });
    return std::to_string(*other);
}

// The file the process was started from, as /proc names it to this user: its
// exe link where the kernel shows it, else the absolute path its command line
// starts with. Empty when neither is there.
std::string startedFrom(int folder)
{
    std::array<char, 4096> text{};
    ssize_t n = readlinkat(folder, "exe", text.data(), text.size() - 1);
    if (n > 0) {
        return std::string(text.data(), static_cast<std::size_t>(n));
    }
    const UniqueFd cmdline(openat(folder, "cmdline", O_RDONLY | O_CLOEXEC));
    n = cmdline ? read(cmdline.get(), text.data(), text.size() - 1) : -1;
    const std::string first = n > 0 ? std::string(text.data()) : std::string();
    return first.starts_with('/') ? first : std::string();
}

// The commands that take `status`'s privilege off the file at `path`, if that
// file carries it; empty when it does not, or cannot be looked at.
std::string commandsThatDrop(const std::string& path, const ProcStatus& status)
{
    struct stat file {};
    if (path.empty() || stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        return {};
    }
    const bool setUid = differsFromFirst(status.uids);
    const bool setGid = differsFromFirst(status.gids);
    const bool capable = capableByItself(status);
    if ((setUid && (file.st_mode & S_ISUID) == 0) || (setGid && (file.st_mode & S_ISGID) == 0) ||
        (capable && getxattr(path.c_str(), "security.capability", nullptr, 0) <= 0)) {
        return {};
    }
    const std::string word = shellWord(path);
    const std::string asOwner = file.st_uid == getuid() ? "" : "sudo ";
    std::string commands;
    if (setUid || setGid) {
        commands = asOwner + "chmod " + (setUid ? "u-s" : "") + (setUid && setGid ? "," : "") + (setGid ? "g-s" : "") +
                   " " + word;
    }
    if (capable) {
        commands += (commands.empty() ? "" : " && ") + std::string("sudo setcap -r ") + word;
    }
    return commands;
}

} // namespace

std::optional<int> yamaPtraceScope(const std::string& procRoot)
{
    std::ifstream file(procRoot + "/sys/kernel/yama/ptrace_scope");
    int scope = 0;
    if (!(file >> scope)) {
        return std::nullopt;
    }
    return scope;
}

std::string warningLine(const AccessRefusal& refusal, const std::string& procRoot)
{
    const std::optional<int> scope = yamaPtraceScope(procRoot);
    const std::string kernel =
        scope ? "kernel.yama.ptrace_scope=" + std::to_string(*scope) : std::string("this kernel has no Yama");
    return "tarvolin: the system refused access to demul.exe's memory (" + kernel + "); " + refusal.cause +
           (refusal.fix.empty() ? "" : "; " + refusal.fix) + "\n";
}

std::string privilegeOf(const ProcStatus& status)
{
    std::string words;
    const auto add = [&words](const std::string& word) { words += (words.empty() ? "" : ", ") + word; };
    if (differsFromFirst(status.uids)) {
        add("set-uid (uid " + firstOther(status.uids) + " beside its user's " + std::to_string(status.uids[0]) + ")");
    }
    if (differsFromFirst(status.gids)) {
        add("set-gid (gid " + firstOther(status.gids) + " beside its user's " + std::to_string(status.gids[0]) + ")");
    }
    if (capableByItself(status) || (words.empty() && (status.capPermitted | status.capEffective) != 0)) {
        std::array<char, 17> bits{};
        std::snprintf(bits.data(), bits.size(), "%016llx",
                      static_cast<unsigned long long>(status.capPermitted | status.capEffective | status.capAmbient));
        add(std::string("capable (capabilities ") + bits.data() + ")");
    }
    return words;
}

AccessRefusal helperNotRun(const std::string& why)
{
    return {"its helper was not run: " + why, helperFix(true)};
}

AccessRefusal helperWithoutCapability(const std::string& path)
{
    return {"its helper " + path + " has no capability", helperFix(true)};
}

AccessRefusal helperHung(const std::string& path)
{
    // Installing again would change nothing: the next cycle starts it afresh.
    return {"its helper " + path + " did not answer in time and was stopped; the next cycle starts it again",
            helperFix(false)};
}

AccessRefusal helperEnded(const std::string& path, const std::string& end)
{
    return {"its helper " + path + " ended without answering (" + end + ")", helperFix(false)};
}

AccessRefusal helperGarbled(const std::string& path)
{
    // Another program, or another version's helper, sits at that path.
    return {"its helper " + path + " gave an answer this trainer does not read", helperFix(true)};
}

AccessRefusal helperRefusedEmulator()
{
    return {"its helper refused: that demul.exe is not a plain process of this user", ""};
}

AccessRefusal privilegedEmulator(int folder, const ProcStatus& status)
{
    // No install helps here: the kernel keeps a privileged process closed to
    // its own user, and the helper reaches only plain ones.
    const std::string commands = commandsThatDrop(startedFrom(folder), status);
    return {"that demul.exe is not a plain process of this user: it is " + privilegeOf(status) +
                ", which the kernel keeps closed to its user and the helper does not reach",
            "start demul.exe from a file without that privilege" +
                (commands.empty() ? std::string(" (ls -l and getcap show it on the file)") : " (" + commands + ")")};
}

AccessRefusal otherUsersEmulator(std::uint32_t uid)
{
    return {"that demul.exe is not a plain process of this user: it is another user's (uid " + std::to_string(uid) +
                ")",
            "run tarvolin as the user who runs demul.exe"};
}

AccessRefusal nonDumpableEmulator()
{
    return {"that demul.exe made itself non-dumpable, so nothing will reach its memory", ""};
}

void AccessHint::warnOnce(AccessRefusal refusal)
{
    if (first_) {
        return;
    }
    first_ = std::move(refusal);
    if (out_ != nullptr) {
        std::fputs(warningLine(*first_, procRoot_).c_str(), out_);
        std::fflush(out_);
    }
}

} // namespace tarvolin
