// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program that only root or one user could have put where it is. Both the
// trainer, before it runs its helper, and the install, before it gives that
// helper a capability, open the file through this one rule: the file and every
// folder above it belong to root or to that user, and nobody else may write
// any of them. A folder of root's with the sticky bit (/tmp) is the one
// exception: others may add names there, but not take away or replace ours.

#include "platform/posix/unique_fd.h"

#include <sys/types.h>

#include <string>

namespace tarvolin {

struct TrustedFile {
    UniqueFd file;       // open for reading; a program can be run from it (execveat)
    std::string refusal; // why not, when `file` is not open: "<path> can be written by others"
};

TrustedFile openTrusted(const std::string& path, uid_t user);

// The same rule for a folder: it and every folder above it. `file` is then
// an O_PATH descriptor of the folder, for the *at calls below it.
TrustedFile openTrustedFolder(const std::string& path, uid_t user);

} // namespace tarvolin
