// SPDX-License-Identifier: GPL-3.0-or-later
// What the install and the uninstall do where a slip would hand another user
// root's files or the helper's capability. Run by cmake/Install.cmake and
// cmake/Uninstall.cmake.in; built, never installed.
//
// Usage:
//   tarvolin-install-tool check-prefix <prefix> [<folder>...]
//     As root: stops unless umask keeps group and others from writing, and
//     unless the prefix, each folder and every folder above them (links
//     resolved) are root's alone, as platform/linux/trust/trusted_file.h has it for
//     root. Others: nothing to check.
//   tarvolin-install-tool install-helper [--staged <destdir>] [--prefix <prefix>] <built helper> <destination>
//     Puts the helper in place through a root-only temporary file beside it
//     and a rename; as root, not staged, in root's folders: with its
//     capabilities, taken off the old helper first. Without them, its line
//     names the commands that give them, for <prefix> where root may install
//     there.
//   tarvolin-install-tool make-folders <folder>...
//     Makes the folders that are missing, 0755 whatever the umask, never
//     through a link; as root only below folders root alone can change.
//   tarvolin-install-tool uninstall <prefix> [--keep <folder>]... [--] <file>...
//     Removes the files (relative to the prefix) and the folders they leave
//     empty, never through a link, never a kept folder nor the prefix.
//
// Exit 0 when done; 1 with one line on standard error saying why not, and
// nothing changed; 2 on misuse; 3 (install-helper) installed without a
// capability, the line saying why.

#include "platform/linux/capabilities/capabilities.h"
#include "install/commands/install_commands.h"
#include "platform/linux/trust/trusted_file.h"
#include "platform/posix/unique_fd.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarvolin::UniqueFd;

constexpr int refused = 1;
constexpr int misuse = 2;
constexpr int withoutCapability = 3;

constexpr mode_t programMode = 0755;
constexpr const char* capabilityName = "security.capability";

bool asRoot()
{
    return geteuid() == 0;
}

std::string failure(const std::string& path)
{
    return path + ": " + std::strerror(errno);
}

int say(const std::string& line, int code)
{
    std::fprintf(stderr, "tarvolin: %s\n", line.c_str());
    return code;
}

// "a/b/" -> "a/b"; "/" stays.
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::pair<std::string, std::string> splitLast(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::vector<std::string> components(const std::string& relative)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        if (slash > start) {
            names.push_back(relative.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return names;
}

std::string resolved(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// A folder the install will write into: the part that exists, links
// resolved, and the names below it still to be made.
struct FolderToBe {
    std::string existing;
    std::vector<std::string> missing;
    std::string refusal;
};

FolderToBe folderToBe(const std::string& path)
{
    FolderToBe folder;
    std::string at = withoutTrailingSlash(path);
    for (;;) {
        folder.existing = resolved(at);
        if (!folder.existing.empty()) {
            std::reverse(folder.missing.begin(), folder.missing.end());
            return folder;
        }
        if (errno != ENOENT) {
            folder.refusal = failure(at);
            return folder;
        }
        // Missing, or a link to nowhere, which whoever may write its target
        // could fill later.
        struct stat info {};
        if (lstat(at.c_str(), &info) == 0) {
            folder.refusal = at + " is a link to a missing folder";
            return folder;
        }
        auto [parent, name] = splitLast(at);
        if (name == "." || name == "..") {
            folder.refusal = path + " names a missing folder's " + name;
            return folder;
        }
        folder.missing.push_back(name);
        at = parent;
    }
}

// Why root may not install into `path`; empty when it may.
std::string untrustedForRoot(const std::string& path)
{
    const FolderToBe folder = folderToBe(path);
    if (!folder.refusal.empty()) {
        return folder.refusal;
    }
    return tarvolin::openTrustedFolder(folder.existing, 0).refusal;
}

int checkPrefix(const std::vector<std::string>& folders)
{
    if (!asRoot()) {
        return 0;
    }
    const mode_t mask = umask(0);
    umask(mask);
    if ((mask & (S_IWGRP | S_IWOTH)) != (S_IWGRP | S_IWOTH)) {
        std::array<char, 16> octal{};
        std::snprintf(octal.data(), octal.size(), "%04o", static_cast<unsigned>(mask & 07777));
        return say(
            std::string("nothing installed: umask ") + octal.data() +
                " lets others write what the install makes; root installs under umask 022 (make install sets it)",
            refused);
    }
    for (const std::string& path : folders) {
        if (const std::string why = untrustedForRoot(path); !why.empty()) {
            return say("nothing installed: " + why +
                           "; as root the install writes only where root alone can change every folder",
                       refused);
        }
    }
    return 0;
}

// Folders made on the way to a file, removed again unless kept.
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders()
    {
        for (auto step = made_.rbegin(); step != made_.rend(); ++step) {
            unlinkat(step->first.get(), step->second.c_str(), AT_REMOVEDIR);
        }
    }
    void add(UniqueFd parent, std::string name) { made_.emplace_back(std::move(parent), std::move(name)); }
    void keep() { made_.clear(); }

private:
    std::vector<std::pair<UniqueFd, std::string>> made_;
};

// A name beside the destination, open for writing by root alone, gone again
// unless it was renamed into place.
class TempFile {
public:
    TempFile(int folder, const std::string& beside) : folder_(folder)
    {
        for (int tries = 0; tries < 16 && !file_; ++tries) {
            std::array<unsigned char, 6> random{};
            if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
                return;
            }
            name_ = "." + beside + ".";
            for (const unsigned char byte : random) {
                constexpr const char* hex = "0123456789abcdef";
                name_ += hex[byte >> 4];
                name_ += hex[byte & 15];
            }
            // 0700 whatever the umask: nobody but root can open it for writing.
            file_ = UniqueFd(openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
            if (!file_ && errno != EEXIST) {
                return;
            }
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (file_ && !renamed_) {
            unlinkat(folder_, name_.c_str(), 0);
        }
    }
    [[nodiscard]] int get() const { return file_.get(); }
    explicit operator bool() const { return static_cast<bool>(file_); }
    [[nodiscard]] const std::string& name() const { return name_; }
    void renamed() { renamed_ = true; }

private:
    int folder_;
    std::string name_;
    UniqueFd file_;
    bool renamed_ = false;
};

struct Folder {
    UniqueFd dir;        // open for reading, for the *at calls and fsync
    std::string path;    // where it is, links resolved
    std::string refusal; // why not, when `dir` is not open
};

// `path` as a folder to write into: resolved once, then never through a
// link, the folders missing below it made 0755 whatever the umask. Root
// writes only into folders that root alone can change, the rule the
// capability and the trainer go by.
Folder openFolder(const std::string& path, MadeFolders& made)
{
    const FolderToBe toBe = folderToBe(path);
    if (!toBe.refusal.empty()) {
        return {UniqueFd(), {}, toBe.refusal};
    }
    const bool root = asRoot();
    UniqueFd at;
    if (root) {
        tarvolin::TrustedFile trusted = tarvolin::openTrustedFolder(toBe.existing, 0);
        if (!trusted.file) {
            return {UniqueFd(), {}, trusted.refusal};
        }
        at = std::move(trusted.file);
    } else {
        at = UniqueFd(open(toBe.existing.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    std::string walked = toBe.existing;
    for (const std::string& step : toBe.missing) {
        walked += (walked == "/" ? "" : "/") + step;
        const bool fresh = at && mkdirat(at.get(), step.c_str(), programMode) == 0;
        if (!at || (!fresh && errno != EEXIST)) {
            return {UniqueFd(), {}, failure(walked)};
        }
        UniqueFd next(openat(at.get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!next || fstat(next.get(), &info) != 0) {
            return {UniqueFd(), {}, failure(walked)};
        }
        if (fresh) {
            // The umask may have taken bits away; it never adds any.
            if (fchmod(next.get(), programMode) != 0) {
                return {UniqueFd(), {}, failure(walked)};
            }
            made.add(std::move(at), step);
        } else if (root && (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
            return {UniqueFd(), {}, walked + " appeared meanwhile, and not as root's alone"};
        }
        at = std::move(next);
    }
    UniqueFd dir(at ? openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (!dir) {
        return {UniqueFd(), {}, failure(walked)};
    }
    return {std::move(dir), walked, {}};
}

int makeFolders(const std::vector<std::string>& folders)
{
    for (const std::string& path : folders) {
        MadeFolders made;
        if (const Folder folder = openFolder(path, made); !folder.dir) {
            return say("the install stopped: " + folder.refusal, refused);
        }
        made.keep();
    }
    return 0;
}

bool copyAll(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += put;
        }
    }
}

bool setCapability(int file)
{
    // Permitted only: no effective flag, nothing inheritable; the helper
    // raises them itself around a transfer.
    vfs_cap_data data{};
    data.magic_etc = htole32(VFS_CAP_REVISION_2);
    data.data[0].permitted = htole32(static_cast<std::uint32_t>(tarvolin::helper::heldCapabilityBits));
    data.data[1].permitted = htole32(static_cast<std::uint32_t>(tarvolin::helper::heldCapabilityBits >> 32));
    return fsetxattr(file, capabilityName, &data, XATTR_CAPS_SZ_2, 0) == 0;
}

// Takes any capability off `file`; a file system without them has none.
bool dropCapability(int file)
{
    return fremovexattr(file, capabilityName) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
}

std::string capabilityFailure(const std::string& path)
{
    const int error = errno;
    return path + ": " + std::strerror(error) + (error == EOPNOTSUPP ? " (this filesystem holds no capabilities)" : "");
}

int installHelper(const std::optional<std::string>& staged, const std::string& prefix, const std::string& source,
                  const std::string& destination)
{
    const bool root = asRoot();
    const auto [folderPath, name] = splitLast(withoutTrailingSlash(destination));
    const std::string notInstalled = "the helper is not installed: ";
    if (name.empty() || name == "." || name == "..") {
        return say(notInstalled + destination + " names no file", misuse);
    }
    const UniqueFd input(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!input || fstat(input.get(), &info) != 0) {
        return say(notInstalled + failure(source), refused);
    }
    if (!S_ISREG(info.st_mode)) {
        return say(notInstalled + source + " is not a regular file", refused);
    }

    MadeFolders made;
    const Folder folder = openFolder(folderPath, made);
    if (!folder.dir) {
        return say(notInstalled + folder.refusal, refused);
    }
    const int dir = folder.dir.get();
    const std::string& walked = folder.path;
    const std::string target = walked + (walked == "/" ? "" : "/") + name;

    TempFile temp(dir, name);
    if (!temp) {
        return say(notInstalled + failure(walked + "/." + name + ".*"), refused);
    }
    const std::string tempPath = walked + "/" + temp.name();
    if (!copyAll(input.get(), temp.get())) {
        return say(notInstalled + failure(tempPath), refused);
    }
    if (fchmod(temp.get(), programMode) != 0) {
        return say(notInstalled + failure(tempPath), refused);
    }

    std::string why;
    if (staged) {
        why = "staged under DESTDIR " + *staged + ", where a package's postinst gives it its capability";
    } else if (!root) {
        why = "this install does not run as root";
    } else if (!setCapability(temp.get())) {
        // Root outside a staging folder installs a helper that works, or none.
        return say(notInstalled + capabilityFailure(target), refused);
    }
    if (fsync(temp.get()) != 0) {
        return say(notInstalled + failure(tempPath), refused);
    }

    // The old helper loses its capability before its name does: a hard link
    // to it kept elsewhere then holds nothing. Only a regular file is touched.
    const UniqueFd old(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (root && old && fstat(old.get(), &info) == 0 && S_ISREG(info.st_mode) && !dropCapability(old.get())) {
        return say(notInstalled + "cannot take the capability off the old " + capabilityFailure(target), refused);
    }
    if (renameat(dir, temp.name().c_str(), dir, name.c_str()) != 0) {
        return say(notInstalled + failure(target), refused);
    }
    temp.renamed();
    made.keep();
    fsync(dir);
    if (!why.empty()) {
        return say("the helper has no capability (" + why +
                       "); it gets it only where no user can swap it, installed by root into a root-owned prefix: " +
                       tarvolin::installCommands(prefix),
                   withoutCapability);
    }
    return 0;
}

int uninstall(const std::string& prefix, const std::vector<std::string>& kept, const std::vector<std::string>& files)
{
    const std::string base = resolved(prefix);
    if (base.empty()) {
        if (errno == ENOENT) {
            std::printf("-- Removed 0 files of tarvolin from %s (nothing there)\n", prefix.c_str());
            return 0;
        }
        return say("nothing removed: " + failure(prefix), refused);
    }
    UniqueFd top;
    if (asRoot()) {
        tarvolin::TrustedFile trusted = tarvolin::openTrustedFolder(base, 0);
        if (!trusted.file) {
            return say("nothing removed: " + trusted.refusal +
                           "; as root the uninstall removes only where root alone can change every folder",
                       refused);
        }
        top = std::move(trusted.file);
    } else {
        top = UniqueFd(open(base.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!top) {
            return say("nothing removed: " + failure(base), refused);
        }
    }
    const auto inBase = [&base](const std::string& relative) { return (base == "/" ? "" : base) + "/" + relative; };

    for (const std::string& file : files) {
        const std::vector<std::string> names = components(file);
        if (names.empty() || file.front() == '/' ||
            std::any_of(names.begin(), names.end(), [](const std::string& n) { return n == "." || n == ".."; })) {
            return say("nothing removed: " + file + " is not a path below the prefix", misuse);
        }
    }

    int removed = 0;
    for (const std::string& file : files) {
        const std::vector<std::string> names = components(file);
        // Every folder below the prefix opened without following a link; the
        // chain of them stays open for the empty ones to be removed upward.
        std::vector<UniqueFd> chain;
        chain.emplace_back(fcntl(top.get(), F_DUPFD_CLOEXEC, 0));
        std::string walked;
        bool reached = true;
        for (std::size_t i = 0; i + 1 < names.size() && reached; ++i) {
            walked += (walked.empty() ? "" : "/") + names[i];
            UniqueFd next(openat(chain.back().get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                struct stat info {};
                if (errno != ENOENT) {
                    const bool link = fstatat(chain.back().get(), names[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                      S_ISLNK(info.st_mode);
                    say("left " + inBase(file) + ": " +
                            (link ? inBase(walked) + " is a link" : failure(inBase(walked))),
                        0);
                }
                reached = false;
                break;
            }
            chain.push_back(std::move(next));
        }
        if (!reached) {
            continue;
        }
        const int folder = chain.back().get();
        const std::string& name = names.back();
        struct stat info {};
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode)) {
                say("left " + inBase(file) + ": " + (S_ISLNK(info.st_mode) ? "a link" : "a folder"), 0);
                continue;
            }
            if (S_ISREG(info.st_mode)) {
                // Its capability goes first, so a hard link to it elsewhere keeps none.
                const UniqueFd opened(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                struct stat openedInfo {};
                if (!opened || fstat(opened.get(), &openedInfo) != 0) {
                    say("left " + failure(inBase(file)), 0);
                    continue;
                }
                if (openedInfo.st_ino != info.st_ino || openedInfo.st_dev != info.st_dev) {
                    say("left " + inBase(file) + ": another file took its name meanwhile", 0);
                    continue;
                }
                if (!dropCapability(opened.get()) && asRoot()) {
                    say("left " + capabilityFailure(inBase(file)), 0);
                    continue;
                }
            }
            if (unlinkat(folder, name.c_str(), 0) != 0) {
                say("left " + failure(inBase(file)), 0);
                continue;
            }
            std::printf("-- Removing: %s\n", inBase(file).c_str());
            ++removed;
        }
        // Up from the file's folder while it is empty: rmdir alone decides,
        // when it removes, that nothing is left.
        for (std::size_t depth = chain.size() - 1; depth > 0; --depth) {
            std::string relative;
            for (std::size_t i = 0; i < depth; ++i) {
                relative += (i == 0 ? "" : "/") + names[i];
            }
            if (std::find(kept.begin(), kept.end(), relative) != kept.end() ||
                unlinkat(chain[depth - 1].get(), names[depth - 1].c_str(), AT_REMOVEDIR) != 0) {
                break;
            }
            std::printf("-- Removing: %s/\n", inBase(relative).c_str());
        }
    }
    std::printf("-- Removed %d files of tarvolin from %s\n", removed, base.c_str());
    return 0;
}

int usage()
{
    std::fputs("usage: tarvolin-install-tool check-prefix <prefix> [<folder>...]\n"
               "       tarvolin-install-tool make-folders <folder>...\n"
               "       tarvolin-install-tool install-helper [--staged <destdir>] [--prefix <prefix>] <built helper> "
               "<destination>\n"
               "       tarvolin-install-tool uninstall <prefix> [--keep <folder>]... [--] <file>...\n",
               stderr);
    return misuse;
}

} // namespace

int main(int argc, char** argv)
{
    // Its lines and the caller's, in the order they were said.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
    }
    const std::string& command = args[0];
    if (command == "check-prefix" && args.size() >= 2) {
        return checkPrefix({args.begin() + 1, args.end()});
    }
    if (command == "make-folders" && args.size() >= 2) {
        return makeFolders({args.begin() + 1, args.end()});
    }
    if (command == "install-helper") {
        std::optional<std::string> staged;
        std::string prefix = tarvolin::defaultInstallPrefix;
        std::size_t i = 1;
        for (; i + 1 < args.size() && (args[i] == "--staged" || args[i] == "--prefix"); i += 2) {
            if (args[i] == "--staged") {
                staged = args[i + 1];
            } else {
                prefix = args[i + 1];
            }
        }
        if (i + 2 != args.size()) {
            return usage();
        }
        return installHelper(staged, prefix, args[i], args[i + 1]);
    }
    if (command == "uninstall" && args.size() >= 2) {
        std::vector<std::string> kept;
        std::size_t i = 2;
        for (; i + 1 < args.size() && args[i] == "--keep"; i += 2) {
            kept.push_back(withoutTrailingSlash(args[i + 1]));
        }
        if (i < args.size() && args[i] == "--") {
            ++i;
        }
        return uninstall(args[1], kept, {args.begin() + static_cast<std::ptrdiff_t>(i), args.end()});
    }
    return usage();
}
