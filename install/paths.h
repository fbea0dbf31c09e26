// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paths as the install tool takes them apart: by text, before any file is
// touched.

#include "base/result.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvolin::install {

// "a/b/" -> "a/b"; "/" stays.
std::string withoutTrailingSlash(std::string path);

// "a/b/c" -> {"a/b", "c"}; "c" -> {".", "c"}; "/c" -> {"/", "c"}.
std::pair<std::string, std::string> splitLast(const std::string& path);

// `name` in `folder`: "/" + "x" -> "/x", "a" + "x" -> "a/x".
std::string joined(const std::string& folder, const std::string& name);

// The names of a path below a folder, or why it is none: absolute, empty, or
// with a "." or ".." in it.
Result<std::vector<std::string>> namesBelow(const std::string& relative);

// `path` with every link resolved, when it exists; errno says why not.
std::optional<std::string> resolved(const std::string& path);

} // namespace tarvolin::install
