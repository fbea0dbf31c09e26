// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Placing one file, the one way the install puts any file down: written
// under a folder held open into a temporary name nobody can predict, created
// with O_EXCL and open to root alone, given its mode through that descriptor,
// then renamed over its name. A link or a file at the name is replaced, never
// written through; the file is complete or absent, and nothing is left over.

#include "base/result.h"
#include "install/folders.h"

#include <sys/types.h>

#include <functional>
#include <string>

namespace tarvolin::install {

inline constexpr mode_t programMode = 0755;
inline constexpr mode_t dataMode = 0644;

// What goes into the file: writes it into the open descriptor; errno says why not.
using Content = std::function<bool(int file)>;

// The bytes of an open file, from where it stands to its end.
Content copyOf(int source);

// The bytes of a text.
Content textOf(const std::string& text);

// Called with the temporary file complete and in its mode, just before it
// takes the name: the helper's capabilities go on here.
using BeforeRename = std::function<Outcome(int file)>;

// `content` as `name` in `folder`, with `mode`. The refusal names the path.
Outcome place(const Folder& folder, const std::string& name, mode_t mode, const Content& content,
              const BeforeRename& beforeRename = {});

} // namespace tarvolin::install
