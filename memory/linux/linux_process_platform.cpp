#include "memory/linux/linux_process_platform.h"

#include "memory/linux/proc_status.h"
#include "memory/linux/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace tarvolin {
namespace {

bool parsePid(const char* name, std::uint32_t& pid) noexcept
{
    const std::string_view text(name);
    if (text.empty() || text.front() < '1' || text.front() > '9') {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    return error == std::errc{} && end == text.data() + text.size();
}

// Walks the directory as the kernel lists it, reading each process's name only
// when it is asked for, so a lookup stops at its first match. A process that
// ends during the walk has no comm any more and is skipped. The entries come
// straight from getdents64: opendir would add an fstat to every lookup. Where
// it can, the walk takes the list kept from the last one and reads the names
// through the descriptors kept with it (kept_names.h).
class ProcSnapshot final : public ProcessSnapshot {
public:
    ProcSnapshot(int dir, KeptNames& names) : dir_(dir), walk_(names, dir) {}

    bool next(ProcessEntry& entry) override
    {
        std::uint32_t pid = 0;
        while (nextPid(pid)) {
            if (walk_.read(pid, entry.exeFile)) {
                entry.id = pid;
                return true;
            }
        }
        return false;
    }

    // Another user's emulator is none of ours to touch, and listed first it
    // would hide the user's own behind it.
    bool mayBeTarget(const ProcessEntry& entry) override
    {
        const std::string path = std::to_string(entry.id) + "/status";
        const UniqueFd file(openat(dir_.get(), path.c_str(), O_RDONLY | O_CLOEXEC));
        std::array<char, 4096> text{};
        const ssize_t n = file ? read(file.get(), text.data(), text.size()) : -1;
        const auto status =
            n > 0 ? parseProcStatus(std::string_view(text.data(), static_cast<std::size_t>(n))) : std::nullopt;
        return status && status->uids[0] == getuid();
    }

private:
    bool nextPid(std::uint32_t& pid)
    {
        if (!listing_) {
            switch (walk_.next(pid)) {
            case KeptNames::Walk::Next::kept:
                return true;
            case KeptNames::Walk::Next::end:
                return false;
            case KeptNames::Walk::Next::list:
                listing_ = true;
                // After the kept list: nothing has joined the list since it
                // was read, so the directory goes on where it went then.
                if (walk_.listFrom() != 0 && lseek(dir_.get(), walk_.listFrom(), SEEK_SET) < 0) {
                    return false;
                }
                break;
            }
        }
        while (const dirent64* item = nextItem()) {
            if (parsePid(item->d_name, pid)) {
                walk_.listed(pid, item->d_off);
                return true;
            }
        }
        return false;
    }

    // The next entry, fetching more when these are used up; null at the end of
    // the directory or on an error. The kernel lists as many entries as the
    // buffer holds, each costing it about half a microsecond, and a lookup
    // stops at its match: so the first fetch asks for 2 KiB (/proc's own 55
    // entries and a dozen processes) and each next one for twice as much.
    const dirent64* nextItem()
    {
        if (offset_ >= filled_) {
            const ssize_t n = getdents64(dir_.get(), buffer_.data(), asked_);
            asked_ = std::min(2 * asked_, buffer_.size());
            if (n <= 0) {
                if (n == 0) {
                    walk_.listEnded();
                }
                return nullptr;
            }
            filled_ = static_cast<std::size_t>(n);
            offset_ = 0;
        }
        const auto* item = reinterpret_cast<const dirent64*>(buffer_.data() + offset_);
        offset_ += item->d_reclen;
        return item;
    }

    // The walk reads in the open directory, so it ends before the directory closes.
    UniqueFd dir_;
    KeptNames::Walk walk_;
    bool listing_ = false;
    alignas(dirent64) std::array<char, 32768> buffer_;
    std::size_t asked_ = 2048;
    std::size_t filled_ = 0;
    std::size_t offset_ = 0;
};

class LinuxProcessHandle final : public ProcessHandle {
public:
    LinuxProcessHandle(pid_t pid, LinuxProcessPlatform& platform) : pid_(pid), platform_(platform) {}

    bool read(std::uint32_t address, std::span<std::byte, 4> out) override
    {
        const iovec local{out.data(), out.size()};
        const iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), out.size()};
        if (process_vm_readv(pid_, &local, 1, &remote, 1, 0) == 4) {
            return true;
        }
        if (errno != EPERM) {
            return false;
        }
        const auto value = platform_.readThroughHelper(static_cast<std::uint32_t>(pid_), address);
        if (!value) {
            return false;
        }
        std::memcpy(out.data(), &*value, out.size());
        return true;
    }

    bool write(std::uint32_t address, std::span<const std::byte, 4> in) override
    {
        // The kernel takes the local buffer as non-const but only reads it.
        const iovec local{const_cast<std::byte*>(in.data()), in.size()};
        const iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), in.size()};
        if (process_vm_writev(pid_, &local, 1, &remote, 1, 0) == 4) {
            return true;
        }
        if (errno != EPERM) {
            return false;
        }
        std::int32_t value = 0;
        std::memcpy(&value, in.data(), in.size());
        return platform_.writeThroughHelper(static_cast<std::uint32_t>(pid_), address, value);
    }

private:
    pid_t pid_;
    LinuxProcessPlatform& platform_;
};

std::string ptraceScope()
{
    std::ifstream file("/proc/sys/kernel/yama/ptrace_scope");
    std::string scope;
    file >> scope;
    return scope.empty() ? "?" : scope;
}

} // namespace

LinuxProcessPlatform::LinuxProcessPlatform(std::string procRoot, std::FILE* hint, std::string helperPath)
    : LinuxProcessPlatform(std::move(procRoot), hint, std::move(helperPath), KeptNames::boundFromOpenFileLimit())
{
}

LinuxProcessPlatform::LinuxProcessPlatform(std::string procRoot, std::FILE* hint, std::string helperPath,
                                           std::size_t keptNamesBound)
    : procRoot_(std::move(procRoot)), hint_(hint), helperPath_(std::move(helperPath)), names_(keptNamesBound)
{
}

LinuxProcessPlatform::~LinuxProcessPlatform() = default;

std::optional<helper::Reply> LinuxProcessPlatform::askHelper(const helper::Request& request)
{
    if (!helper_) {
        helper_ = std::make_unique<HelperClient>(helperPath_);
    }
    std::optional<helper::Reply> reply = helper_->ask(request);
    // No answer, the kernel refusing the helper too, or the helper refusing
    // the emulator: each is the user's to fix, and the hint says which.
    if (!reply) {
        accessRefused(helper_->refusal().empty() ? "its helper " + helperPath_ + " did not answer"
                                                 : "its helper was not run: " + helper_->refusal());
    } else if (reply->outcome == helper::Outcome::refused) {
        accessRefused("its helper refused: that demul.exe is not a plain process of this user (it is set-id or "
                      "holds a capability)");
    } else if (reply->outcome == helper::Outcome::failed && reply->error == EPERM) {
        accessRefused("its helper " + helperPath_ + " has no capability");
    }
    return reply;
}

std::optional<std::int32_t> LinuxProcessPlatform::readThroughHelper(std::uint32_t pid, std::uint32_t address)
{
    const auto reply = askHelper({helper::Operation::read, pid, address, 0});
    if (!reply || reply->outcome != helper::Outcome::done) {
        return std::nullopt;
    }
    return reply->value;
}

bool LinuxProcessPlatform::writeThroughHelper(std::uint32_t pid, std::uint32_t address, std::int32_t value)
{
    const auto reply = askHelper({helper::Operation::write, pid, address, value});
    return reply && reply->outcome == helper::Outcome::done;
}

pid_t LinuxProcessPlatform::helperPid() const
{
    return helper_ ? helper_->helperPid() : -1;
}

std::unique_ptr<ProcessSnapshot> LinuxProcessPlatform::snapshotProcesses()
{
    int dir = open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (dir < 0 && errno == EMFILE && names_.makeRoom()) {
        dir = open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir < 0) {
        return nullptr;
    }
    return std::make_unique<ProcSnapshot>(dir, names_);
}

std::unique_ptr<ProcessHandle> LinuxProcessPlatform::openProcess(std::uint32_t id, std::uint32_t /*accessMask*/)
{
    if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) {
        return nullptr;
    }
    return std::make_unique<LinuxProcessHandle>(static_cast<pid_t>(id), *this);
}

void LinuxProcessPlatform::accessRefused(const std::string& cause)
{
    if (hintShown_.exchange(true) || hint_ == nullptr) {
        return;
    }
    // The trainer itself never gets a capability: a toolkit loads code from
    // wherever its user's environment says. Only the small helper does, and
    // only where no user could swap it: installed by root.
    std::fprintf(hint_,
                 "tarvolin: the system refused access to demul.exe's memory (kernel.yama.ptrace_scope=%s); %s; run "
                 "tarvolin as the emulator's user, installed by root into a root-owned prefix (sudo make install, or "
                 "the .deb), where its helper gets the capability it needs\n",
                 ptraceScope().c_str(), cause.c_str());
    std::fflush(hint_);
}

} // namespace tarvolin
