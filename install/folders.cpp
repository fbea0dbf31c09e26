// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/folders.h"

#include "install/paths.h"
#include "install/tool.h"
#include "platform/linux/trust/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>

namespace tarvolin::install {
namespace {

constexpr mode_t folderMode = 0755;

// The part of the walk that exists: as root through the install's rule,
// otherwise as it is, not through a link. A folder the files go straight
// into is root's alone even above the prefix (a link may lead there): a
// sticky one would let others take the names.
Result<UniqueFd> openExisting(const FolderToBe& folder, const std::string& prefix)
{
    if (!asRoot()) {
        UniqueFd at(open(folder.existing.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!at) {
            return failure(folder.existing);
        }
        return at;
    }
    Result<UniqueFd> at = openRootsFolder(folder.existing, prefix);
    struct stat info {};
    if (at && folder.missing.empty()) {
        if (fstat(at->get(), &info) != 0) {
            return failure(folder.existing);
        }
        if (Outcome alone = rootAlone(info, folder.existing); !alone) {
            return alone.refusal();
        }
    }
    return at;
}

// One missing folder below `at`, made 0755, or found made meanwhile: then, as
// root, it must be root's alone, as any folder below the prefix.
Result<UniqueFd> makeOne(const UniqueFd& at, const std::string& name, const std::string& path, MadeFolders& made)
{
    const bool fresh = mkdirat(at.get(), name.c_str(), folderMode) == 0;
    if (!fresh && errno != EEXIST) {
        return failure(path);
    }
    UniqueFd next(openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!next || fstat(next.get(), &info) != 0) {
        return failure(path);
    }
    if (fresh) {
        // The umask may have taken bits away; it never adds any.
        if (fchmod(next.get(), folderMode) != 0) {
            return failure(path);
        }
        made.add(UniqueFd(fcntl(at.get(), F_DUPFD_CLOEXEC, 0)), name);
    } else if (asRoot() && !rootAlone(info, path)) {
        return refuse(path + " appeared meanwhile, and not as root's alone");
    }
    return next;
}

// One name of a path being resolved, and whether it was in the path as
// given or came from a link's target.
struct Step {
    std::string name;
    bool given;
};

void pushNames(std::deque<Step>& steps, const std::string& text, bool given)
{
    std::deque<Step> names;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        if (slash > start) {
            names.push_back({text.substr(start, slash - start), given});
        }
        start = slash + 1;
    }
    steps.insert(steps.begin(), names.begin(), names.end());
}

// Where `dir` leads, as a step of root's way: it must be root's alone, or
// root's and sticky.
Outcome entered(UniqueFd& dir, UniqueFd next, std::string& at, std::string where)
{
    struct stat info {};
    if (!next || fstat(next.get(), &info) != 0) {
        return failure(where);
    }
    if (Outcome onTheWay = rootsOnTheWay(info, where); !onTheWay) {
        return onTheWay;
    }
    dir = std::move(next);
    at = std::move(where);
    return {};
}

// As root, `path` resolved once, step by step, as the rest of the install
// then finds it: every folder it enters and every link it follows root's,
// in folders others cannot change. A link of another user's, even to a
// folder of root's, would let them say where the install goes after it was
// checked, and where the menu entry's path leads later.
Result<FolderToBe> rootsFolderToBe(const std::string& path)
{
    std::deque<Step> steps;
    pushNames(steps, path, true);
    std::string at;
    UniqueFd dir;
    if (!path.starts_with('/')) {
        const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
        if (!cwd) {
            return failure(".");
        }
        pushNames(steps, cwd.get(), true);
    }
    if (Outcome top = entered(dir, UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), at, "/"); !top) {
        return top.refusal();
    }
    std::string given = "/"; // the path as given, up to the step resolved
    std::string inLink;      // the link of the given path whose target is being resolved
    int links = 0;
    while (!steps.empty()) {
        const Step step = std::move(steps.front());
        steps.pop_front();
        if (step.given) {
            given = joined(given, step.name);
            inLink.clear();
        }
        if (step.name == ".") {
            continue;
        }
        if (step.name == "..") {
            if (Outcome up = entered(dir, UniqueFd(openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)), at,
                                     splitLast(at).first);
                !up) {
                return up.refusal();
            }
            continue;
        }
        const std::string here = joined(at, step.name);
        struct stat info {};
        if (fstatat(dir.get(), step.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return failure(here);
            }
            // Missing, or a link to nowhere, which whoever may write its
            // target could fill later.
            if (!inLink.empty()) {
                return refuse(inLink + " is a link to a missing folder");
            }
            FolderToBe folder{at, {step.name}};
            for (const Step& rest : steps) {
                if (rest.name == "." || rest.name == "..") {
                    return refuse(path + " names a missing folder's " + rest.name);
                }
                folder.missing.push_back(rest.name);
            }
            return folder;
        }
        if (S_ISLNK(info.st_mode)) {
            // In a folder that passed, only its owner could replace it.
            if (info.st_uid != 0) {
                return refuse(here + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
            }
            if (++links > 40) {
                errno = ELOOP;
                return failure(here);
            }
            std::array<char, PATH_MAX> target{};
            const ssize_t size = readlinkat(dir.get(), step.name.c_str(), target.data(), target.size());
            if (size < 0 || static_cast<std::size_t>(size) == target.size()) {
                return failure(here);
            }
            const std::string text(target.data(), static_cast<std::size_t>(size));
            if (step.given) {
                inLink = given;
            }
            pushNames(steps, text, false);
            if (text.starts_with('/')) {
                if (Outcome top = entered(dir, UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), at, "/"); !top) {
                    return top.refusal();
                }
            }
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return failure(here);
        }
        if (Outcome down = entered(
                dir, UniqueFd(openat(dir.get(), step.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), at,
                here);
            !down) {
            return down.refusal();
        }
    }
    return FolderToBe{at, {}};
}

} // namespace

Result<FolderToBe> folderToBe(const std::string& path)
{
    if (asRoot()) {
        return rootsFolderToBe(path);
    }
    FolderToBe folder;
    std::string at = withoutTrailingSlash(path);
    for (;;) {
        if (std::optional<std::string> real = resolved(at)) {
            folder.existing = std::move(*real);
            std::reverse(folder.missing.begin(), folder.missing.end());
            return folder;
        }
        if (errno != ENOENT) {
            return failure(at);
        }
        // Missing, or a link to nowhere, which whoever may write its target
        // could fill later.
        struct stat info {};
        if (lstat(at.c_str(), &info) == 0) {
            return refuse(at + " is a link to a missing folder");
        }
        auto [parent, name] = splitLast(at);
        if (name == "." || name == "..") {
            return refuse(path + " names a missing folder's " + name);
        }
        folder.missing.push_back(name);
        at = parent;
    }
}

MadeFolders::~MadeFolders()
{
    for (auto step = made_.rbegin(); step != made_.rend(); ++step) {
        unlinkat(step->first.get(), step->second.c_str(), AT_REMOVEDIR);
    }
}

Outcome checkForRoot(const std::string& path, const std::string& prefix)
{
    const Result<FolderToBe> folder = folderToBe(path);
    if (!folder) {
        return folder.refusal();
    }
    const Result<UniqueFd> opened = openExisting(*folder, prefix);
    return opened ? Outcome() : opened.refusal();
}

Result<Folder> openFolder(const std::string& path, const std::string& prefix, MadeFolders& made)
{
    Result<FolderToBe> toBe = folderToBe(path);
    if (!toBe) {
        return toBe.refusal();
    }
    Result<UniqueFd> at = openExisting(*toBe, prefix);
    if (!at) {
        return at.refusal();
    }
    std::string walked = toBe->existing;
    for (const std::string& step : toBe->missing) {
        walked = joined(walked, step);
        at = makeOne(*at, step, walked, made);
        if (!at) {
            return at.refusal();
        }
    }
    UniqueFd dir(openat(at->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return failure(walked);
    }
    return Folder{std::move(dir), walked};
}

} // namespace tarvolin::install
