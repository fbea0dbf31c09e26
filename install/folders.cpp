// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/folders.h"

#include "install/paths.h"
#include "install/tool.h"
#include "platform/linux/trust/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

} // namespace

Result<FolderToBe> folderToBe(const std::string& path)
{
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
