// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/linux/linux_check.h"

#include "check/linux/helper_look.h"
#include "check/linux/proc_words.h"
#include "memory/hex_text.h"
#include "memory/linux/access_hint.h"
#include "memory/linux/helper_client.h"
#include "memory/linux/helper_route.h"
#include "memory/linux/linux_process_handle.h"
#include "memory/linux/linux_process_platform.h"
#include "platform/linux/proc/proc_status.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace tarvolin {
namespace {

// The one value every probe reads: the player's health.
const std::uint32_t probeAddress = hexTextToInt(cheatTable[0].readoutAddress);

// Whether the namespace `kind` of the process differs from the trainer's:
// by the namespace's own identity where the kernel shows it, else by what
// the process's files say that this user may read.
std::optional<bool> ownNamespace(int folder, const std::string& kind, const std::string& status)
{
    struct stat theirs {};
    struct stat ours {};
    const std::string link = "ns/" + kind;
    // The inode and device together identify a namespace; stat follows the link to reach them.
    // Both sides must be readable, or the weaker evidence below decides.
    if (fstatat(folder, link.c_str(), &theirs, 0) == 0 && stat(("/proc/self/" + link).c_str(), &ours) == 0) {
        return theirs.st_ino != ours.st_ino || theirs.st_dev != ours.st_dev;
    }
    if (kind == "user") {
        const std::string map = textAt(folder, "uid_map");
        const UniqueFd self(open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // An empty text means the map could not be read, which is reported as unknown and not as a
        // difference.
        return map.empty() ? std::nullopt : std::optional<bool>(map != textAt(self.get(), "uid_map"));
    }
    // Each pid namespace down to the process's own adds one number.
    const std::string pids = statusLine(status, "NSpid");
    // The values are separated by tabs: "4312" has none, so the process shares the namespace,
    // while "4312\t17" has one and so lives in a nested namespace.
    return pids.empty() ? std::nullopt : std::optional<bool>(pids.find('\t') != std::string::npos);
}

// Judges by the program file's name first and falls back to the command line when the exe link
// cannot be read.
std::string wineWords(int folder)
{
    std::array<char, 4096> exe{};
    // readlinkat writes no closing NUL, so the text is built from the returned length.
    const ssize_t n = readlinkat(folder, "exe", exe.data(), exe.size() - 1);
    if (n > 0) {
        // Only the last part of the path counts: /usr/bin/wine64-preloader gives wine64-preloader,
        // which starts with "wine".
        const std::string name =
            std::filesystem::path(std::string(exe.data(), static_cast<std::size_t>(n))).filename().string();
        return name.starts_with("wine") ? "under Wine" : "not under Wine";
    }
    // Wine starts a program by its Windows path: "Z:\...\demul.exe".
    const std::string command = textAt(folder, "cmdline");
    if (command.empty()) {
        return "under Wine or not: unknown";
    }
    // The size test covers index 2, the last one read. The cast is needed because isalpha is
    // undefined for a negative char. "Z:\games\demul.exe" passes; "/opt/demul" fails at its second
    // character.
    const bool windowsPath = command.size() > 2 && std::isalpha(static_cast<unsigned char>(command[0])) != 0 &&
                             command[1] == ':' && (command[2] == '\\' || command[2] == '/');
    return windowsPath ? "under Wine" : "not under Wine";
}

std::string namespaceWords(int folder, const std::string& status)
{
    // A shared namespace adds nothing, so the result may be empty. Each piece brings its own
    // leading comma, which lets describe() append it straight after the Wine words.
    std::string words;
    for (const char* kind : {"user", "pid"}) {
        const std::optional<bool> own = ownNamespace(folder, kind, status);
        if (!own) {
            words += std::string(", its ") + kind + " namespace unknown";
        } else if (*own) {
            words += std::string(", in a ") + kind + " namespace of its own";
        }
    }
    return words;
}

void describe(SeenEmulator& seen)
{
    // The reads below go through this one open folder. If the process ends and its number is given
    // to another, they fail instead of mixing two processes in one description.
    const UniqueFd folder(open(("/proc/" + std::to_string(seen.id)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string text = folder ? textAt(folder.get(), "status") : std::string();
    const auto status = parseProcStatus(text);
    // An empty text from a failed open or read is expected to end here too, so the lines below can
    // rely on an open folder.
    if (!status) {
        seen.description = "ended, or its status cannot be read";
        return;
    }
    const std::string privilege = privilegeOf(*status);
    seen.description =
        "user " + userWords(status->uids[0]) + ", " + wineWords(folder.get()) + namespaceWords(folder.get(), text) +
        ", " + (isDumpableProcessOf(folder.get(), status->uids[0], status->gids[0]) ? "dumpable" : "not dumpable") +
        ", " + (privilege.empty() ? "plain" : privilege);
    // Replaces whatever reason the lookup left, since here the owner can be named.
    if (!seen.mayBeTarget) {
        seen.passedOver = "another user's: " + userWords(status->uids[0]);
    }
}

// Who the trainer runs as, and what its own process carries.
// Whether the trainer sees every process: the kernel gives the initial pid
// namespace a fixed identity.
bool inInitialPidNamespace()
{
    constexpr ino_t initialPidNamespace = 0xEFFFFFFC;
    struct stat ours {};
    // A failed stat counts as the initial namespace, so the report speaks of a namespace of its
    // own only when it has seen a different identity.
    return stat("/proc/self/ns/pid", &ours) != 0 || ours.st_ino == initialPidNamespace;
}

Finding trainerFinding()
{
    const UniqueFd self(open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string status = textAt(self.get(), "status");
    std::string words = "user " + userWords(getuid());
    // Mode 0 means no filter, and an absent line means the kernel does not tell; neither adds
    // words.
    if (const std::string mode = statusLine(status, "Seccomp"); !mode.empty() && mode != "0") {
        words += ", under a seccomp filter";
    }
    if (statusLine(status, "NoNewPrivs") == "1") {
        words += ", no_new_privs set (nothing it starts gains a capability)";
    }
    if (!inInitialUserNamespace()) {
        words += ", in a user namespace of its own, where its helper does not serve";
    }
    if (!inInitialPidNamespace()) {
        words += ", in a pid namespace of its own, where it sees only what was started in it";
    }
    return {"trainer", {words}};
}

// Why the kernel refused the trainer's own transfer (EPERM), as far as this
// user can tell.
std::string kernelReason(std::uint32_t pid)
{
    const UniqueFd folder(open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto status = parseProcStatus(folder ? textAt(folder.get(), "status") : std::string());
    if (status && !isPlainProcessOf(*status, pid, getuid(), getgid())) {
        return "that demul.exe is not a plain process of this user: it is " + privilegeOf(*status);
    }
    // A parsed status implies that the folder was opened, so its descriptor can be used here.
    if (status && !isDumpableProcessOf(folder.get(), getuid(), getgid())) {
        return "that demul.exe is not dumpable, so the kernel gives its memory to root alone";
    }
    if (!inInitialUserNamespace()) {
        return "this trainer runs in a user namespace of its own, which gives it no right over processes outside";
    }
    // -1 stands for no value from Yama and leaves the switch for the seccomp question below. The
    // default takes 3 and anything else not listed.
    switch (yamaPtraceScope("/proc").value_or(-1)) {
    case -1:
        break;
    case 0:
        return "Yama's ptrace_scope is 0, which refuses nothing: something else refuses it";
    case 1:
        return "Yama's ptrace_scope is 1: a process may read only its own descendants";
    case 2:
        return "Yama's ptrace_scope is 2: only a process with CAP_SYS_PTRACE may read another";
    default:
        return "Yama's ptrace_scope is 3: no process may read another";
    }
    const UniqueFd self(open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string mode = statusLine(textAt(self.get(), "status"), "Seccomp");
    return !mode.empty() && mode != "0" ? "no Yama; this trainer runs under a seccomp filter, which refuses it"
                                        : "no Yama; a security module refuses it";
}

Finding directAccess(std::uint32_t pid)
{
    if (pid == 0) {
        return {"direct access", {"not tried, no demul.exe taken"}};
    }
    std::int32_t value = 0;
    const iovec local{&value, sizeof value};
    // The address belongs to the other process. It is only a number in pointer form here and must
    // not be dereferenced in this one.
    const iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(probeAddress)), sizeof value};
    const ssize_t moved = process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
    // Success means all four bytes arrived. A failure's -1 turns into a huge unsigned number in
    // this comparison, so it cannot match.
    if (moved == sizeof value) {
        return {"direct access",
                {"works: the trainer's own read at " + std::string(cheatTable[0].readoutAddress) + " gave " +
                 std::to_string(value)}};
    }
    // errno is set only when the call returns -1. A transfer that moved too little is treated as
    // EFAULT, as if the address were not mapped. The value is saved at once, before other calls
    // can change errno.
    const int error = moved < 0 ? errno : EFAULT;
    if (error == EPERM) {
        return {"direct access", {"refused by the kernel (EPERM): " + kernelReason(pid)}};
    }
    if (error == ESRCH) {
        return {"direct access", {"that demul.exe has ended"}};
    }
    // Errors other than EPERM and ESRCH end here, with the system's words in brackets.
    return {"direct access",
            {"reaches it, but nothing is at " + std::string(cheatTable[0].readoutAddress) + " (" +
             std::strerror(error) + ")"}};
}

} // namespace

// The lookup has to come first: the findings and the values depend on the process it took, and a
// taken id of 0 makes both probes report that they were not tried.
CheckReport checkOnLinux(const std::string& helperPath)
{
    LinuxProcessPlatform platform("/proc", nullptr, helperPath);
    CheckReport report = lookForEmulators(platform);
    for (SeenEmulator& seen : report.emulators) {
        describe(seen);
    }
    report.findings.push_back(trainerFinding());
    report.findings.push_back(directAccess(report.taken));
    report.findings.push_back(lookAtHelper(helperPath, report.taken));
    if (report.taken != 0) {
        // The window's own way to the values, writes left out: straight to
        // the kernel, and what it refuses through the helper.
        AccessHint hint(nullptr, "/proc");
        // The hint is handed to the route before the read and asked after it, so a refusal met on
        // the way is there to be found. Declared in this order, the handle is destroyed first and
        // the hint last.
        HelperRoute route(hint, helperPath);
        LinuxProcessHandle emulator(static_cast<pid_t>(report.taken), route);
        report.values = readCheatValues(&emulator);
        // Without a recorded refusal both texts stay empty, even if values are missing, and
        // concludeCheck words the outcome.
        if (const auto& refusal = hint.first()) {
            report.inTheWay = refusal->cause;
            report.fix = refusal->fix;
        }
    } else if (report.emulators.empty() && !inInitialPidNamespace()) {
        // No emulator was found, but from inside a pid namespace that does not prove none is
        // running, hence the advice to leave the sandbox. In the initial namespace the fix is left
        // to concludeCheck.
        report.fix = "start the game in Demul, then run this check again, outside any sandbox: in a pid namespace "
                     "of its own, tarvolin sees only what was started in it";
    } else if (!report.emulators.empty()) {
        // Emulators were seen but none was taken, so the advice is about the user they run as.
        report.fix = "run tarvolin as the user who runs demul.exe, or start Demul as " + userWords(getuid()) +
                     ", who runs this trainer";
    }
    // Has to run last: it fills in only what the steps above left unnamed.
    concludeCheck(report);
    return report;
}

} // namespace tarvolin
