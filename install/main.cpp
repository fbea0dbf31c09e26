// SPDX-License-Identifier: GPL-3.0-or-later
// What the install and the uninstall do where a slip would hand another user
// root's files or the helper's capability. Run by cmake/Install.cmake and
// cmake/Uninstall.cmake.in; built, never installed.
//
// Usage:
//   tarvolin-install-tool check-prefix <prefix> [<folder>...]
//     As root: stops unless umask keeps group and others from writing, and
//     unless the prefix, each folder and every folder above them (links
//     resolved) are root's alone, as platform/linux/trust/trusted_file.h has
//     it for root's install: sticky folders count only above the prefix.
//     Others: nothing to check.
//   tarvolin-install-tool make-folders <prefix> [<folder>...]
//     Makes the prefix and the folders where missing, 0755 whatever the
//     umask, never through a link; as root only where the check would pass.
//   tarvolin-install-tool install-helper [--staged <destdir>] [--prefix <prefix>] [--root <folder>]
//                                        <built helper> <destination>
//     Puts the helper in place (install/place.h); as root, not staged, in
//     root's folders from <folder> (the install's prefix) down: with its
//     capabilities, taken off the old helper first. Without them, its line
//     names the commands that give them, for <prefix> where root may install
//     there.
//   tarvolin-install-tool install-files <root> [program|data <file> <path> | text <content> <path>]...
//     Places each file at <path> below <root> the way the helper is placed:
//     programs 0755, data 0644, a text given as its content.
//   tarvolin-install-tool uninstall <prefix> [--keep <folder>]... [--helper <file>] [--] <file>...
//     Removes the files (relative to the prefix) and the folders they leave
//     empty, never through a link, never a kept folder nor the prefix; the
//     helper's capability comes off its file first.
//
// Exit 0 when done; 1 with one line on standard error saying why not, and
// nothing changed; 2 on misuse; 3 (install-helper) installed without a
// capability, the line saying why.

#include "install/commands/install_commands.h"
#include "install/install.h"
#include "install/paths.h"
#include "install/tool.h"
#include "install/uninstall.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace tarvolin::install;
using Args = std::vector<std::string>;

Ending usage()
{
    std::fputs("usage: tarvolin-install-tool check-prefix <prefix> [<folder>...]\n"
               "       tarvolin-install-tool make-folders <prefix> [<folder>...]\n"
               "       tarvolin-install-tool install-helper [--staged <destdir>] [--prefix <prefix>] "
               "[--root <folder>] <built helper> <destination>\n"
               "       tarvolin-install-tool install-files <root> "
               "[program|data <file> <path> | text <content> <path>]...\n"
               "       tarvolin-install-tool uninstall <prefix> [--keep <folder>]... [--helper <file>] [--] "
               "<file>...\n",
               stderr);
    return {Status::misuse, {}};
}

Ending helperCommand(const Args& args)
{
    HelperInstall helper{{}, tarvolin::defaultInstallPrefix, {}, {}, {}};
    std::size_t i = 1;
    for (; i + 1 < args.size() && (args[i] == "--staged" || args[i] == "--prefix" || args[i] == "--root"); i += 2) {
        if (args[i] == "--staged") {
            helper.staged = args[i + 1];
        } else if (args[i] == "--prefix") {
            helper.prefix = args[i + 1];
        } else {
            helper.root = args[i + 1];
        }
    }
    if (i + 2 != args.size()) {
        return usage();
    }
    helper.source = args[i];
    helper.destination = args[i + 1];
    return installHelper(helper);
}

Ending filesCommand(const Args& args)
{
    std::vector<FileToPlace> files;
    for (std::size_t i = 2; i < args.size(); i += 3) {
        const std::string& kind = args[i];
        if (i + 2 >= args.size() || (kind != "program" && kind != "data" && kind != "text")) {
            return usage();
        }
        const auto which = kind == "program" ? FileToPlace::Kind::program
                           : kind == "data"  ? FileToPlace::Kind::data
                                             : FileToPlace::Kind::text;
        files.push_back({which, args[i + 1], args[i + 2]});
    }
    return installFiles(args[1], files);
}

Ending uninstallCommand(const Args& args)
{
    Removal removal{args[1], {}, {}, {}};
    std::size_t i = 2;
    for (; i + 1 < args.size() && (args[i] == "--keep" || args[i] == "--helper"); i += 2) {
        if (args[i] == "--keep") {
            removal.kept.push_back(withoutTrailingSlash(args[i + 1]));
        } else {
            removal.helper = args[i + 1];
        }
    }
    if (i < args.size() && args[i] == "--") {
        ++i;
    }
    removal.files.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return uninstall(removal);
}

Ending command(const Args& args)
{
    const std::string command = args.empty() ? "" : args[0];
    if (args.size() < 2) {
        return usage();
    }
    const Args rest(args.begin() + 2, args.end());
    if (command == "check-prefix") {
        return checkPrefix(args[1], rest);
    }
    if (command == "make-folders") {
        return makeFolders(args[1], rest);
    }
    if (command == "install-helper") {
        return helperCommand(args);
    }
    if (command == "install-files") {
        return filesCommand(args);
    }
    if (command == "uninstall") {
        return uninstallCommand(args);
    }
    return usage();
}

} // namespace

int main(int argc, char** argv)
{
    // Its lines and the caller's, in the order they were said.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Ending end = command(Args(argv + 1, argv + argc));
    if (!end.line.empty()) {
        say(end.line);
    }
    return static_cast<int>(end.status);
}
