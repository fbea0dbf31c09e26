// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folders the install writes into: found, checked and made, never
// through a link. As root, only where root alone can change every folder
// from the prefix down (platform/linux/trust), sticky or not.

#include "base/result.h"
#include "platform/posix/unique_fd.h"

#include <string>
#include <utility>
#include <vector>

namespace tarvolin::install {

// A folder the install will write into: the part that exists, links
// resolved, and the names below it still to be made. As root, resolved
// only through folders and links of root's that nobody else can change.
struct FolderToBe {
    std::string existing;
    std::vector<std::string> missing;
};

Result<FolderToBe> folderToBe(const std::string& path);

// Why root may not install into `path` below `prefix`; done when it may.
Outcome checkForRoot(const std::string& path, const std::string& prefix);

// Folders made on the way to a file, removed again unless kept.
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders();
    void add(UniqueFd parent, std::string name) { made_.emplace_back(std::move(parent), std::move(name)); }
    void keep() { made_.clear(); }

private:
    std::vector<std::pair<UniqueFd, std::string>> made_;
};

struct Folder {
    UniqueFd dir;     // open for reading, for the *at calls and fsync
    std::string path; // where it is, links resolved
};

// `path` as a folder to write into: resolved once, then never through a
// link, the folders missing below it made 0755 whatever the umask. Root
// writes only into folders that root alone can change, sticky ones counting
// only strictly above `prefix`: the rule the capability and the trainer go by.
Result<Folder> openFolder(const std::string& path, const std::string& prefix, MadeFolders& made);

} // namespace tarvolin::install
