// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/trust/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarvolin {
namespace {

// What is wrong with `info` as a step on the way to the program; empty if nothing.
std::string fault(const struct stat& info, const std::string& path, uid_t user, bool folder)
{
    if (info.st_uid != 0 && info.st_uid != user) {
        return path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    }
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
        return path + (folder ? " is not a folder" : " is not a regular file");
    }
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool rootsSticky = folder && info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0;
    if (othersWrite && !rootsSticky) {
        return path + " can be written by others";
    }
    return {};
}

// The walk both rules share: `path` resolved once, then every folder from /
// down opened without following a link and checked; the last step is opened
// as a file, or as a folder when `folder` is set.
TrustedFile walk(const std::string& path, uid_t user, bool folder)
{
    // Links are resolved once; the walk below then refuses any link it meets,
    // and nobody but root or the user can put one in a folder that passed.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        return {UniqueFd(), path + ": " + std::strerror(errno)};
    }
    const std::string resolved(real.get());
    UniqueFd at(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string walked;
    for (std::size_t start = folder && resolved == "/" ? 2 : 1;;) {
        struct stat info {};
        if (!at || fstat(at.get(), &info) != 0) {
            return {UniqueFd(), (walked.empty() ? "/" : walked) + ": " + std::strerror(errno)};
        }
        const std::size_t slash = resolved.find('/', start);
        const bool last = slash == std::string::npos;
        if (std::string why = fault(info, walked.empty() ? "/" : walked, user, true); !why.empty()) {
            return {UniqueFd(), why};
        }
        if (start > resolved.size()) {
            return {std::move(at), {}}; // the folder asked for, checked as the ones above it
        }
        const std::string name = resolved.substr(start, last ? std::string::npos : slash - start);
        walked += "/" + name;
        if (last && !folder) {
            // Non-blocking, so a FIFO in its place cannot hold the trainer up.
            UniqueFd file(openat(at.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!file || fstat(file.get(), &info) != 0) {
                return {UniqueFd(), walked + ": " + std::strerror(errno)};
            }
            if (std::string why = fault(info, walked, user, false); !why.empty()) {
                return {UniqueFd(), why};
            }
            return {std::move(file), {}};
        }
        at = UniqueFd(openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = last ? resolved.size() + 1 : slash + 1;
    }
}

} // namespace

TrustedFile openTrusted(const std::string& path, uid_t user)
{
    return walk(path, user, false);
}

TrustedFile openTrustedFolder(const std::string& path, uid_t user)
{
    return walk(path, user, true);
}

} // namespace tarvolin
