// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/trust/trusted_file.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace tarvolin {
namespace {

// Where a sticky folder of root's counts as safe on a walk.
struct Sticky {
    bool anywhere = true;      // the trainer's rule: any folder
    std::string strictlyAbove; // the install's: only folders strictly above this resolved prefix
};

bool stickyCounts(const Sticky& sticky, const std::string& folder)
{
    if (sticky.anywhere) {
        return true;
    }
    const std::string& prefix = sticky.strictlyAbove;
    return folder == "/" ? prefix != "/" : prefix.starts_with(folder + "/");
}

// What is wrong with `info` as a step on the way to the program.
Outcome fault(const struct stat& info, const std::string& path, uid_t user, bool folder, bool sticky)
{
    if (info.st_uid != 0 && info.st_uid != user) {
        return refuse(path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
    }
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
        return refuse(path + (folder ? " is not a folder" : " is not a regular file"));
    }
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool rootsSticky = folder && sticky && info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0;
    if (othersWrite && !rootsSticky) {
        return refuse(path + " can be written by others");
    }
    return {};
}

Refusal failure(const std::string& path)
{
    return refuse(path + ": " + std::strerror(errno));
}

std::optional<std::string> resolved(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::optional<std::string>(real.get()) : std::nullopt;
}

// The prefix as the walk will meet it: its nearest existing folder with links
// resolved, and the names still missing below it.
std::string resolvedPrefix(const std::string& prefix)
{
    std::filesystem::path at = std::filesystem::path(prefix).lexically_normal();
    std::filesystem::path missing;
    for (;;) {
        if (const std::optional<std::string> real = resolved(at.string())) {
            const std::filesystem::path whole = (std::filesystem::path(*real) / missing).lexically_normal();
            std::string text = whole.string();
            while (text.size() > 1 && text.back() == '/') {
                text.pop_back();
            }
            return text;
        }
        if (!at.has_relative_path()) {
            return at.string();
        }
        missing = at.filename() / missing;
        at = at.parent_path();
    }
}

// The walk both rules share: `path` resolved once, then every folder from /
// down opened without following a link and checked; the last step is opened
// as a file, or as a folder when `folder` is set.
Result<UniqueFd> walk(const std::string& path, uid_t user, bool folder, const Sticky& sticky)
{
    // Links are resolved once; the walk below then refuses any link it meets,
    // and nobody but root or the user can put one in a folder that passed.
    const std::optional<std::string> real = resolved(path);
    if (!real) {
        return failure(path);
    }
    const std::string& resolvedPath = *real;
    UniqueFd at(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string walked;
    for (std::size_t start = folder && resolvedPath == "/" ? 2 : 1;;) {
        const std::string here = walked.empty() ? "/" : walked;
        struct stat info {};
        if (!at || fstat(at.get(), &info) != 0) {
            return failure(here);
        }
        const bool done = start > resolvedPath.size();
        if (Outcome checked = fault(info, here, user, true, stickyCounts(sticky, here)); !checked) {
            return checked.refusal();
        }
        if (done) {
            return at; // the folder asked for, checked as the ones above it
        }
        const std::size_t slash = resolvedPath.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string name = resolvedPath.substr(start, last ? std::string::npos : slash - start);
        walked += "/" + name;
        if (last && !folder) {
            // Non-blocking, so a FIFO in its place cannot hold the trainer up.
            UniqueFd file(openat(at.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!file || fstat(file.get(), &info) != 0) {
                return failure(walked);
            }
            if (Outcome checked = fault(info, walked, user, false, false); !checked) {
                return checked.refusal();
            }
            return file;
        }
        at = UniqueFd(openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = last ? resolvedPath.size() + 1 : slash + 1;
    }
}

} // namespace

TrustedFile openTrusted(const std::string& path, uid_t user)
{
    Result<UniqueFd> file = walk(path, user, false, Sticky{});
    if (!file) {
        return {UniqueFd(), file.reason()};
    }
    return {std::move(file).value(), {}};
}

Result<UniqueFd> openRootsFolder(const std::string& path, const std::string& prefix)
{
    return walk(path, 0, true, Sticky{false, resolvedPrefix(prefix)});
}

Outcome rootAlone(const struct stat& info, const std::string& path)
{
    return fault(info, path, 0, true, false);
}

Outcome rootsOnTheWay(const struct stat& info, const std::string& path)
{
    return fault(info, path, 0, true, true);
}

} // namespace tarvolin
