// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program that only root or one user could have put where it is. Both the
// trainer, before it runs its helper, and the install, before it gives that
// helper a capability, open the file through this one rule: the file and every
// folder above it belong to root or to that user, and nobody else may write
// any of them. A folder of root's with the sticky bit (/tmp) is the one
// exception: others may add names there, but not take away or replace ours.
//
// Root's install and uninstall keep a stricter form of it from their prefix
// down: every folder they write into or walk is root's alone, sticky or not,
// since a name others may add there is a name they can take from the install.

#include "base/result.h"
#include "platform/posix/unique_fd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace tarvolin {

struct TrustedFile {
    UniqueFd file;       // open for reading; a program can be run from it (execveat)
    std::string refusal; // why not, when `file` is not open: "<path> can be written by others"
};

TrustedFile openTrusted(const std::string& path, uid_t user);

// The install's rule for a folder it writes into or walks: `path` resolved
// once, then every folder from / down opened without following a link, root's
// and writable by nobody else. The sticky exception holds only for folders
// strictly above `prefix` (its existing part resolved); a caller that writes
// into `path` itself, not below it, checks it with rootAlone() too, since a
// link may lead there. The descriptor is O_PATH, for the *at calls below it.
Result<UniqueFd> openRootsFolder(const std::string& path, const std::string& prefix);

// The same rule for one folder at or below the prefix, as fstat found it.
Outcome rootAlone(const struct stat& info, const std::string& path);

// The rule for a folder met on the way to the prefix, above it or on the
// way to a link: root's alone, or root's with the sticky bit, where others
// may add names but not take away or replace root's.
Outcome rootsOnTheWay(const struct stat& info, const std::string& path);

} // namespace tarvolin
