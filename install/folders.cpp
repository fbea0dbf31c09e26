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
// One resolution of a path as root's way, from / down: the names still to
// walk, the folder reached and where it is.
class RootsWay {
public:
    explicit RootsWay(std::string path) : path_(std::move(path)) {}

    Result<FolderToBe> resolve()
    {
        pushNames(steps_, path_, true);
        if (!path_.starts_with('/')) {
            const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
            if (!cwd) {
                return failure(".");
            }
            pushNames(steps_, cwd.get(), true);
        }
        if (Outcome top = enterTop(); !top) {
            return top.refusal();
        }
        while (!steps_.empty()) {
            const Step step = std::move(steps_.front());
            steps_.pop_front();
            if (step.given) {
                given_ = joined(given_, step.name);
                inLink_.clear();
            }
            if (step.name == ".") {
                continue;
            }
            const std::string here = joined(at_, step.name);
            struct stat info {};
            if (step.name != ".." && fstatat(dir_.get(), step.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    return failure(here);
                }
                return missingFrom(step);
            }
            const Outcome next = step.name == ".."       ? up()
                                 : S_ISLNK(info.st_mode) ? follow(step, info, here)
                                                         : enter(step, info, here);
            if (!next) {
                return next.refusal();
            }
        }
        return FolderToBe{at_, {}};
    }

private:
    Outcome enterTop() { return entered(dir_, UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), at_, "/"); }

    Outcome up()
    {
        return entered(dir_, UniqueFd(openat(dir_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)), at_,
                       splitLast(at_).first);
    }

    // A folder that passed: the walk goes on inside it.
    Outcome enter(const Step& step, const struct stat& info, const std::string& here)
    {
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return failure(here);
        }
        return entered(dir_,
                       UniqueFd(openat(dir_.get(), step.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                       at_, here);
    }

    // A link: its target's names are walked next, from / when it is absolute.
    Outcome follow(const Step& step, const struct stat& info, const std::string& here)
    {
        // In a folder that passed, only its owner could replace it.
        if (info.st_uid != 0) {
            return refuse(here + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
        }
        if (++links_ > 40) {
            errno = ELOOP;
            return failure(here);
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t size = readlinkat(dir_.get(), step.name.c_str(), target.data(), target.size());
        if (size < 0 || static_cast<std::size_t>(size) == target.size()) {
            return failure(here);
        }
        const std::string text(target.data(), static_cast<std::size_t>(size));
        if (step.given) {
            inLink_ = given_;
        }
        pushNames(steps_, text, false);
        return text.starts_with('/') ? enterTop() : Outcome{};
    }

    // The first missing name: the folders from here on are still to be made.
    Result<FolderToBe> missingFrom(const Step& step) const
    {
        // A link to nowhere, which whoever may write its target could fill later.
        if (!inLink_.empty()) {
            return refuse(inLink_ + " is a link to a missing folder");
        }
        FolderToBe folder{at_, {step.name}};
        for (const Step& rest : steps_) {
            if (rest.name == "." || rest.name == "..") {
                return refuse(path_ + " names a missing folder's " + rest.name);
            }
            folder.missing.push_back(rest.name);
        }
        return folder;
    }

    std::string path_;
    std::deque<Step> steps_;
    std::string at_;
    UniqueFd dir_;
    std::string given_ = "/"; // the path as given, up to the step resolved
    std::string inLink_;      // the link of the given path whose target is being resolved
    int links_ = 0;
};

Result<FolderToBe> rootsFolderToBe(const std::string& path)
{
    return RootsWay(path).resolve();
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
