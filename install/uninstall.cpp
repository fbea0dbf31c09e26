// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/uninstall.h"

#include "install/capability.h"
#include "install/folders.h"
#include "install/paths.h"
#include "platform/linux/trust/trusted_file.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarvolin::install {
namespace {

const std::string rootsRule = "; as root the uninstall removes only where root alone can change every folder";

// One file to remove: its names below the prefix and, once walked, every
// folder from the prefix down to its own, held open. A file whose folders
// are not all there (missing, or a link) is left, with `left` saying why.
struct Walked {
    std::string file;
    std::vector<std::string> names;
    std::vector<UniqueFd> chain;
    std::string left;
};

class Uninstall {
public:
    Uninstall(const Removal& removal, std::string base, UniqueFd top)
        : removal_(removal), base_(std::move(base)), top_(std::move(top))
    {
    }

    // Every folder each file's walk goes through, opened without following a
    // link; as root each one root's alone, else nothing is removed.
    Outcome walk(std::vector<Walked>& walks) const
    {
        for (const std::string& file : removal_.files) {
            Walked& walked = walks.emplace_back(Walked{file, namesBelow(file).value(), {}, {}});
            walked.chain.emplace_back(fcntl(top_.get(), F_DUPFD_CLOEXEC, 0));
            if (Outcome down = walkDown(walked); !down) {
                return down;
            }
        }
        return {};
    }

    void remove(Walked& walked)
    {
        if (!walked.left.empty()) {
            say("left " + inBase(walked.file) + ": " + walked.left);
            return;
        }
        // Only a folder it took a file from: one that was empty already is not ours to remove.
        if (walked.chain.size() == walked.names.size() && removeOne(walked)) {
            prune(walked);
        }
    }

    [[nodiscard]] int removed() const { return removed_; }

private:
    [[nodiscard]] std::string inBase(const std::string& relative) const { return joined(base_, relative); }

    Outcome walkDown(Walked& walked) const
    {
        std::string path;
        for (std::size_t i = 0; i + 1 < walked.names.size(); ++i) {
            const int at = walked.chain.back().get();
            const std::string& name = walked.names[i];
            path = path.empty() ? name : path + "/" + name;
            UniqueFd next(openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat info {};
            if (!next) {
                if (errno != ENOENT) {
                    const bool link =
                        fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
                    walked.left = link ? inBase(path) + " is a link" : failure(inBase(path)).reason;
                }
                return {}; // not there: nothing to remove below it
            }
            if (asRoot()) {
                if (fstat(next.get(), &info) != 0) {
                    return failure(inBase(path));
                }
                if (Outcome alone = rootAlone(info, inBase(path)); !alone) {
                    return alone;
                }
            }
            walked.chain.push_back(std::move(next));
        }
        return {};
    }

    // The helper's capability comes off first, so a hard link to it elsewhere
    // keeps none; and only off the file the name still holds.
    Outcome dropHelpersCapability(int folder, const std::string& name, const struct stat& info,
                                  const std::string& path) const
    {
        const UniqueFd opened(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat openedInfo {};
        if (!opened || fstat(opened.get(), &openedInfo) != 0) {
            return failure(path);
        }
        if (openedInfo.st_ino != info.st_ino || openedInfo.st_dev != info.st_dev) {
            return refuse(path + ": another file took its name meanwhile");
        }
        return dropCapability(opened.get(), path);
    }

    // Whether it removed the file.
    bool removeOne(const Walked& walked)
    {
        const int folder = walked.chain.back().get();
        const std::string& name = walked.names.back();
        const std::string path = inBase(walked.file);
        struct stat info {};
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return false; // not there
        }
        if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode)) {
            say("left " + path + ": " + (S_ISLNK(info.st_mode) ? "a link" : "a folder"));
            return false;
        }
        const bool helpers =
            removal_.helper && *removal_.helper == walked.file && S_ISREG(info.st_mode) && info.st_uid == 0 && asRoot();
        if (helpers) {
            if (Outcome dropped = dropHelpersCapability(folder, name, info, path); !dropped) {
                say("left " + dropped.reason());
                return false;
            }
        }
        if (unlinkat(folder, name.c_str(), 0) != 0) {
            say("left " + failure(path).reason);
            return false;
        }
        progress("Removing: " + path);
        ++removed_;
        return true;
    }

    // Up from the file's folder while it is empty: rmdir alone decides, when
    // it removes, that nothing is left.
    void prune(const Walked& walked) const
    {
        for (std::size_t depth = walked.chain.size() - 1; depth > 0; --depth) {
            std::string relative;
            for (std::size_t i = 0; i < depth; ++i) {
                relative += (i == 0 ? "" : "/") + walked.names[i];
            }
            const std::vector<std::string>& kept = removal_.kept;
            if (std::find(kept.begin(), kept.end(), relative) != kept.end() ||
                unlinkat(walked.chain[depth - 1].get(), walked.names[depth - 1].c_str(), AT_REMOVEDIR) != 0) {
                break;
            }
            progress("Removing: " + inBase(relative) + "/");
        }
    }

    const Removal& removal_;
    std::string base_;
    UniqueFd top_;
    int removed_ = 0;
};

// The prefix, resolved once: as root through the install's rule.
Result<UniqueFd> openPrefix(const std::string& base)
{
    if (asRoot()) {
        return openRootsFolder(base, base);
    }
    UniqueFd top(open(base.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top) {
        return failure(base);
    }
    return top;
}

} // namespace

Ending uninstall(const Removal& removal)
{
    for (const std::string& file : removal.files) {
        if (const Result<std::vector<std::string>> names = namesBelow(file); !names) {
            return ending(Status::misuse, "nothing removed: " + names.reason());
        }
    }
    const std::string rule = asRoot() ? rootsRule : "";
    std::optional<std::string> base;
    if (asRoot()) {
        // Through links and folders of root's alone, as the install.
        const Result<FolderToBe> prefix = folderToBe(removal.prefix);
        if (!prefix) {
            return ending(Status::refused, "nothing removed: " + prefix.reason() + rule);
        }
        if (prefix->missing.empty()) {
            base = prefix->existing;
        } else {
            errno = ENOENT;
        }
    } else {
        base = resolved(removal.prefix);
    }
    if (!base) {
        if (errno == ENOENT) {
            progress("Removed 0 files of tarvolin from " + removal.prefix + " (nothing there)");
            return {};
        }
        return ending(Status::refused, "nothing removed: " + failure(removal.prefix).reason);
    }
    Result<UniqueFd> top = openPrefix(*base);
    if (!top) {
        return ending(Status::refused, "nothing removed: " + top.reason() + rule);
    }
    Uninstall run(removal, *base, std::move(top).value());
    std::vector<Walked> walks;
    if (Outcome walked = run.walk(walks); !walked) {
        return ending(Status::refused, "nothing removed: " + walked.reason() + rule);
    }
    for (Walked& walked : walks) {
        run.remove(walked);
    }
    progress("Removed " + std::to_string(run.removed()) + " files of tarvolin from " + *base);
    return {};
}

} // namespace tarvolin::install
