// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/install.h"

#include "install/capability.h"
#include "install/commands/install_commands.h"
#include "install/folders.h"
#include "install/paths.h"
#include "install/place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace tarvolin::install {
namespace {

// Checks, makes and fills the folders of an install, with stricter rules when it runs as root. The
// entry points share no state, so the later ones put their folders through openFolder again
// instead of relying on an earlier checkPrefix. For a file, the source is opened first, then its
// folder is opened or made, then place gets the content, and only after that are the new folders
// kept. A failure comes back as an Ending whose line tells whether nothing was installed or the
// install stopped on the way.
const std::string rootsRule = "; as root the install writes only where root alone can change every folder";

Outcome umaskKeepsOthersOut()
{
    // The mask can only be read by setting it, so it is 0 until the next line puts it back;
    // nothing may be created in between.
    const mode_t mask = umask(0);
    umask(mask);
    // Both bits must be set: 022 and 077 pass, while 002 is refused because it leaves the group
    // its write bit.
    if ((mask & (S_IWGRP | S_IWOTH)) == (S_IWGRP | S_IWOTH)) {
        return {};
    }
    std::array<char, 16> octal{};
    std::snprintf(octal.data(), octal.size(), "%04o", static_cast<unsigned>(mask & 07777));
    return refuse(std::string("umask ") + octal.data() +
                  " lets others write what the install makes; root installs under umask 022 (make install sets it)");
}

// A file to copy from: a regular file, not reached through a link at its name.
Result<UniqueFd> openSource(const std::string& path)
{
    UniqueFd input(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!input || fstat(input.get(), &info) != 0) {
        return failure(path);
    }
    // Asked of the open descriptor, not the path, so the file checked is the very one copied
    // later.
    if (!S_ISREG(info.st_mode)) {
        return refuse(path + " is not a regular file");
    }
    return input;
}

// The helper's capabilities on the new file, and off the old one before the
// new one takes its name: a hard link to the old one kept elsewhere then
// holds nothing. Only a regular file of root's loses anything.
Outcome capabilitiesMoved(int temp, const Folder& folder, const std::string& name, bool give)
{
    const std::string target = joined(folder.path, name);
    // The new file comes first: if it cannot take the capabilities, the old helper has not been
    // touched and keeps its own.
    if (Outcome set = give ? setCapability(temp, target) : Outcome(); !set) {
        return set;
    }
    // O_NONBLOCK keeps a FIFO at this name from hanging the install. When nothing can be opened
    // here, as on a first install or at a link, the step is skipped.
    const UniqueFd old(openat(folder.dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (old && fstat(old.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0) {
        if (Outcome dropped = dropCapability(old.get(), target); !dropped) {
            return refuse("cannot take the capability off the old " + dropped.reason());
        }
    }
    return {};
}

// Why the helper goes without its capability; empty when it gets it.
std::string withoutCapabilityBecause(const HelperInstall& helper)
{
    // Asked before asRoot, so a staged install gives no capability even when root runs it.
    if (helper.staged) {
        return "staged under DESTDIR " + *helper.staged + ", where a package's postinst gives it its capability";
    }
    if (!asRoot()) {
        return "this install does not run as root";
    }
    return {};
}

} // namespace

Ending checkPrefix(const std::string& prefix, const std::vector<std::string>& folders)
{
    if (!asRoot()) {
        return {};
    }
    if (Outcome mask = umaskKeepsOthersOut(); !mask) {
        return ending(Status::refused, "nothing installed: " + mask.reason());
    }
    // The prefix is checked along with the folders, and first, so a bad prefix is the one
    // reported. Nothing is written here, hence "nothing installed" in each refusal.
    std::vector<std::string> all{prefix};
    all.insert(all.end(), folders.begin(), folders.end());
    for (const std::string& path : all) {
        if (Outcome checked = checkForRoot(path, prefix); !checked) {
            return ending(Status::refused, "nothing installed: " + checked.reason() + rootsRule);
        }
    }
    return {};
}

Ending makeFolders(const std::string& prefix, const std::vector<std::string>& folders)
{
    std::vector<std::string> all{prefix};
    all.insert(all.end(), folders.begin(), folders.end());
    for (const std::string& path : all) {
        // One per path: if the third path fails, what was made for it is removed again, but the
        // first two stay.
        MadeFolders made;
        if (const Result<Folder> folder = openFolder(path, prefix, made); !folder) {
            return ending(Status::refused, "the install stopped: " + folder.reason());
        }
        made.keep();
    }
    return {};
}

Ending installHelper(const HelperInstall& helper)
{
    const auto [folderPath, name] = splitLast(withoutTrailingSlash(helper.destination));
    const std::string notInstalled = "the helper is not installed: ";
    if (name.empty() || name == "." || name == "..") {
        return ending(Status::misuse, notInstalled + helper.destination + " names no file");
    }
    const Result<UniqueFd> input = openSource(helper.source);
    if (!input) {
        return ending(Status::refused, notInstalled + input.reason());
    }
    MadeFolders made;
    // Without a root given, the rule starts at the destination's own folder, so a sticky folder is
    // accepted only above that one.
    const Result<Folder> folder = openFolder(folderPath, helper.root.value_or(folderPath), made);
    if (!folder) {
        return ending(Status::refused, notInstalled + folder.reason());
    }
    const std::string why = withoutCapabilityBecause(helper);
    // Root outside a staging folder installs a helper that works, or none.
    const BeforeRename capabilities = [&](int temp) { return capabilitiesMoved(temp, *folder, name, why.empty()); };
    // Root passes the step even when staged: no capability is given then, but an old helper under
    // that name still loses its own. Other users pass an empty step.
    if (Outcome placed =
            place(*folder, name, programMode, copyOf(input->get()), asRoot() ? capabilities : BeforeRename());
        !placed) {
        return ending(Status::refused, notInstalled + placed.reason());
    }
    // Only now, with the helper under its name: each return above lets the destructor remove the
    // folders made for it.
    made.keep();
    // The helper is in place by now, so this status reports an install without the capability, not
    // a failed one.
    if (!why.empty()) {
        return ending(Status::withoutCapability,
                      "the helper has no capability (" + why +
                          "); it gets it only where no user can swap it, installed by root into a root-owned prefix: " +
                          installCommands(helper.prefix));
    }
    return {};
}

Ending installFiles(const std::string& root, const std::vector<FileToPlace>& files)
{
    // Every path and every source first: a slip in either changes nothing.
    std::vector<UniqueFd> sources;
    for (const FileToPlace& file : files) {
        if (const Result<std::vector<std::string>> names = namesBelow(file.to); !names) {
            return ending(Status::misuse, "nothing installed: " + names.reason());
        }
        if (file.kind != FileToPlace::Kind::text) {
            Result<UniqueFd> source = openSource(file.from);
            if (!source) {
                return ending(Status::refused, "nothing installed: " + source.reason());
            }
            sources.push_back(std::move(source).value());
        } else {
            // An empty descriptor holds the place of a text, so that sources[i] still belongs to
            // files[i] in the second loop.
            sources.emplace_back();
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileToPlace& file = files[i];
        const auto [below, name] = splitLast(file.to);
        MadeFolders made;
        // A bare name such as "x" has "." as its folder and goes straight into the root; "share/x"
        // goes into the root's "share".
        const Result<Folder> folder = openFolder(below == "." ? root : joined(root, below), root, made);
        if (!folder) {
            return ending(Status::refused, "the install stopped: " + folder.reason());
        }
        progress("Installing: " + joined(folder->path, name));
        const mode_t mode = file.kind == FileToPlace::Kind::program ? programMode : dataMode;
        // For a text, `from` is the content itself and is not opened as a path.
        const Content content = file.kind == FileToPlace::Kind::text ? textOf(file.from) : copyOf(sources[i].get());
        if (Outcome placed = place(*folder, name, mode, content); !placed) {
            // Files placed in earlier rounds stay where they are; only the folders newly made for
            // this one are removed.
            return ending(Status::refused, "the install stopped: " + placed.reason());
        }
        made.keep();
    }
    return {};
}

} // namespace tarvolin::install
