// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/linux/helper_look.h"

#include "check/linux/proc_words.h"
#include "memory/hex_text.h"
#include "memory/linux/helper_client.h"
#include "platform/linux/capabilities/capabilities.h"
#include "platform/linux/trust/trusted_file.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#ifndef TARVOLIN_HELPER_CAPABILITIES
#error "TARVOLIN_HELPER_CAPABILITIES: the helper's capabilities as getcap prints them"
#endif

namespace tarvolin {
namespace {

// A file's capability sets, from its security.capability attribute.
struct FileCapabilities {
    std::uint64_t permitted = 0;
    std::uint64_t inheritable = 0;
    // One flag for the whole file, not a set: with it off, a program starts with the permitted
    // capabilities but has to raise them itself.
    bool effective = false;
};

// Assembles four little-endian bytes, so 01 02 00 00 gives 0x0201. Each byte is widened to 64 bits
// before its shift, so the top one cannot run into a sign bit. `at` may be 20 at most; the callers
// go up to 16.
std::uint64_t little32(const std::array<unsigned char, 24>& raw, std::size_t at)
{
    return std::uint64_t{raw[at]} | std::uint64_t{raw[at + 1]} << 8 | std::uint64_t{raw[at + 2]} << 16 |
           std::uint64_t{raw[at + 3]} << 24;
}

// None with errno set when the file carries no capability (ENODATA) or the
// attribute cannot be read.
std::optional<FileCapabilities> capabilitiesOf(const std::string& path)
{
    std::array<unsigned char, 24> raw{};
    const ssize_t n = getxattr(path.c_str(), "security.capability", raw.data(), raw.size());
    // A failed call keeps its own errno. An attribute too short for even the oldest layout sets
    // none, so EINVAL is put there: the caller tells the causes apart by errno and would otherwise
    // read a stale one.
    if (n < static_cast<ssize_t>(XATTR_CAPS_SZ_1)) {
        errno = n < 0 ? errno : EINVAL;
        return std::nullopt;
    }
    const std::uint64_t magic = little32(raw, 0);
    // After the magic word come the low halves of permitted and inheritable; the wider layout adds
    // their high halves at 12 and 16. Capability 33, for example, is bit 1 of the word at 12 and
    // lands in bit 33 here. Revision 1 has no high halves, so they count as zero.
    const bool wide =
        (magic & VFS_CAP_REVISION_MASK) != VFS_CAP_REVISION_1 && n >= static_cast<ssize_t>(XATTR_CAPS_SZ_2);
    return FileCapabilities{little32(raw, 4) | (wide ? little32(raw, 12) << 32 : 0),
                            little32(raw, 8) | (wide ? little32(raw, 16) << 32 : 0),
                            (magic & VFS_CAP_FLAGS_EFFECTIVE) != 0};
}

std::string hex(std::uint64_t bits)
{
    // Sixteen zero-padded digits and the closing NUL: 0x80000 comes out as 0000000000080000.
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(bits));
    return text.data();
}

std::string capabilityLine(const std::string& path, const struct stat& file)
{
    const auto held = capabilitiesOf(path);
    if (!held) {
        // ENODATA is the ordinary case of a file without the attribute; another errno leaves the
        // question open and is printed. errno still comes from capabilitiesOf here, so no other
        // call may slip in between.
        if (errno != ENODATA) {
            return std::string("capability: cannot be read (") + std::strerror(errno) + ")";
        }
        return file.st_uid == 0 ? "capability: none"
                                : "capability: none; installed by a user, so no capability: only root's install "
                                  "gives it one";
    }
    // The match is exact: one more permitted bit, an inheritable bit or the effective flag sends
    // the file to the last line, which prints what it holds.
    if (held->permitted == helper::heldCapabilityBits && held->inheritable == 0 && !held->effective) {
        return "capability: " TARVOLIN_HELPER_CAPABILITIES ", exactly its own";
    }
    return "capability: other than its own " TARVOLIN_HELPER_CAPABILITIES " (permitted " + hex(held->permitted) +
           ", inheritable " + hex(held->inheritable) + (held->effective ? ", effective" : "") + ")";
}

std::string folderLine(const std::string& path)
{
    // Root's rule for a folder the install writes into; the sticky exception
    // holds above it.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Only success or the reason for failure counts; the opened folder is not used any further.
    const Result<UniqueFd> rootsAlone = openRootsFolder(folder, folder);
    return rootsAlone ? "folder: " + folder + ": only root can change it and every folder above it"
                      : "folder: not root's alone: " + rootsAlone.reason();
}

std::string trustLine(const std::string& path)
{
    const TrustedFile trusted = openTrusted(path, getuid());
    return trusted.file ? std::string("trusted: yes, nobody but root or this user could have placed it")
                        : "trusted: no, the trainer will not run it: " + trusted.refusal;
}

// What the kernel's EPERM to a helper says about it.
std::string withoutCapability(const struct stat& file)
{
    std::string words = "the kernel refused it too (EPERM): it holds no capability";
    if (file.st_uid != 0) {
        words += "; installed by a user, so no capability";
    }
    // /proc/self is opened as a folder because textAt reads relative to one. Where the status
    // shows no NoNewPrivs line, the words about it are left out.
    const UniqueFd self(open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (statusLine(textAt(self.get(), "status"), "NoNewPrivs") == "1") {
        words += "; this trainer runs with no_new_privs, so nothing it starts gains one";
    }
    return words;
}

std::string silenceWords(const HelperSilence& silence)
{
    // garbled and none both leave the switch for the last line. readLine comes here only when
    // ask() gave no replies.
    switch (silence.kind) {
    case HelperSilence::Kind::notRun:
        return "not run: " + silence.why;
    case HelperSilence::Kind::ended:
        return "ended without answering (" + silence.why + ")";
    case HelperSilence::Kind::hung:
        return "did not answer (" + silence.why + "), and was stopped";
    case HelperSilence::Kind::garbled:
    case HelperSilence::Kind::none:
        break;
    }
    return "answered outside the protocol: another program, or another version's helper";
}

std::string readLine(const std::string& path, const struct stat& file, std::uint32_t pid)
{
    if (pid == 0) {
        return "read: not asked, no demul.exe taken";
    }
    const std::uint32_t address = hexTextToInt(cheatTable[0].readoutAddress);
    HelperClient client(path);
    // The request holds a single item, so the first reply is the whole answer; front() below needs
    // a reply list that is not empty.
    const auto replies = client.ask({pid, {{helper::Operation::read, address, 0}}});
    if (!replies) {
        return "read: " + silenceWords(client.silence());
    }
    const helper::Reply& reply = replies->front();
    switch (reply.outcome) {
    case helper::ItemOutcome::done:
        return "read: answered, " + std::to_string(reply.value);
    case helper::ItemOutcome::refused:
        return "read: refused that demul.exe by its own rule: it serves only plain, dumpable processes of this user";
    case helper::ItemOutcome::failed:
        break;
    }
    // Only a failed item gets this far. EPERM gets an explanation built from the file's owner and
    // the trainer's own status; another error is printed in the system's words, such as "Bad
    // address" for EFAULT.
    if (reply.error == EPERM) {
        return "read: " + withoutCapability(file);
    }
    return "read: failed (" + std::string(std::strerror(reply.error)) + ")";
}

} // namespace

// An empty path or a missing file ends the look early. Otherwise one lstat result serves the
// owner, capability and read lines alike.
Finding lookAtHelper(const std::string& path, std::uint32_t pid)
{
    if (path.empty()) {
        return {"helper", {"none: this program cannot tell where it lies itself"}};
    }
    Finding finding{"helper", {path}};
    struct stat file {};
    // lstat does not follow a link, so a symbolic link at the path is described as itself: its own
    // owner, and not a regular file.
    if (lstat(path.c_str(), &file) != 0) {
        finding.lines.push_back(std::string("file: missing (") + std::strerror(errno) + ")");
        finding.lines.push_back(folderLine(path));
        return finding;
    }
    finding.lines.push_back("file: " + (file.st_uid == 0 ? std::string("root's") : userWords(file.st_uid) + "'s") +
                            (S_ISREG(file.st_mode) ? "" : ", not a regular file"));
    finding.lines.push_back(capabilityLine(path, file));
    finding.lines.push_back(folderLine(path));
    finding.lines.push_back(trustLine(path));
    finding.lines.push_back(readLine(path, file, pid));
    return finding;
}

} // namespace tarvolin
