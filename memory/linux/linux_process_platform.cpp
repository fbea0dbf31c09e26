// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/linux/linux_process_platform.h"

#include "memory/linux/linux_process_handle.h"
#include "platform/linux/proc/proc_status.h"
#include "platform/posix/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string_view>

namespace tarvolin {
namespace {

// Descriptors left for everything else: Qt, X11, fonts, D-Bus, the skin file,
// and the walk's own. The program uses about a dozen.
constexpr std::size_t reservedDescriptors = 256;
// Each kept name holds about 4.4 KiB of kernel memory, so 4096 hold 18 MiB at
// most, for a list of more than 4000 processes; a desktop has a few hundred.
constexpr std::size_t mostKept = 4096;

std::size_t boundFromOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    const rlim_t wanted = reservedDescriptors + mostKept;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted && limit.rlim_max > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = std::min(limit.rlim_max, wanted);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return mostKept;
    }
    if (limit.rlim_cur <= reservedDescriptors) {
        return 0;
    }
    return std::min(static_cast<std::size_t>(limit.rlim_cur - reservedDescriptors), mostKept);
}

bool parsePid(const char* name, std::uint32_t& pid) noexcept
{
    const std::string_view text(name);
    if (text.empty() || text.front() < '1' || text.front() > '9') {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    return error == std::errc{} && end == text.data() + text.size();
}

// A name as comm gives it: one line, at most 15 bytes on Linux.
bool takeName(const std::array<char, 64>& text, ssize_t n, std::string& name)
{
    if (n <= 0) {
        return false;
    }
    auto length = static_cast<std::size_t>(n);
    if (text[length - 1] == '\n') {
        --length;
    }
    name.assign(text.data(), length);
    return true;
}

// Linux's flag for a kernel thread (PF_KTHREAD), the seventh field of
// <pid>/stat after the name, which is in parentheses and may hold anything.
bool isKernelThread(int procDir, std::uint32_t pid)
{
    constexpr unsigned long kernelThreadFlag = 0x00200000;
    std::array<char, 32> path{};
    const std::string_view file = "/stat";
    file.copy(std::to_chars(path.data(), path.data() + 16, pid).ptr, file.size());
    const UniqueFd stat(openat(procDir, path.data(), O_RDONLY | O_CLOEXEC));
    std::array<char, 512> text{};
    const ssize_t n = stat ? read(stat.get(), text.data(), text.size() - 1) : -1;
    if (n <= 0) {
        return false;
    }
    const std::string_view fields(text.data(), static_cast<std::size_t>(n));
    std::size_t at = fields.rfind(')');
    for (int field = 0; field < 7 && at != std::string_view::npos; ++field) {
        at = fields.find(' ', at + 1);
    }
    if (at == std::string_view::npos) {
        return false;
    }
    unsigned long flags = 0;
    const auto [end, error] = std::from_chars(fields.data() + at + 1, fields.data() + fields.size(), flags);
    return error == std::errc{} && (flags & kernelThreadFlag) != 0;
}

} // namespace

// One walk of the process list: the directory's entries in the order the
// kernel lists them, each process's name read only when the lookup asks for
// the next entry, so a lookup stops at its first match. A process that ends
// during the walk has no name any more and is passed over, and so is a kernel
// thread, which is never the emulator.
//
// On the kernel's own list the walk keeps what it met for the next one: the
// comm descriptor of each process, read again with one pread (a fresh open
// costs three times as much; it fails once the process has ended, whoever has
// the identifier since), and a mark on each kernel thread, whose name it then
// never reads again while the entry stays. Entries are told apart by inode:
// procfs gives a reused identifier a new one. What a walk did not meet goes
// when it ends. Elsewhere (a stand-in for /proc) nothing is kept: a file
// there is not bound to a process. docs/performance.md has the figures.
class LinuxProcessPlatform::Walk final : public ProcessSnapshot {
public:
    Walk(LinuxProcessPlatform& platform, UniqueFd dir)
        : platform_(platform), dir_(std::move(dir)), walk_(++platform.walks_)
    {
        struct stat list {};
        struct statfs filesystem {};
        keeping_ = fstat(dir_.get(), &list) == 0 && fstatfs(dir_.get(), &filesystem) == 0 &&
                   filesystem.f_type == PROC_SUPER_MAGIC;
        // Kept from another list (another procfs mounted here): they name other processes.
        if (!keeping_ || list.st_dev != platform_.knownDevice_) {
            platform_.known_.clear();
            platform_.cachedComms_ = 0;
            platform_.knownDevice_ = list.st_dev;
        }
    }
    ~Walk() override
    {
        std::erase_if(platform_.known_, [this](const auto& known) { return known.second.walk != walk_; });
        platform_.cachedComms_ =
            static_cast<std::size_t>(std::count_if(platform_.known_.begin(), platform_.known_.end(),
                                                   [](const auto& known) { return bool(known.second.comm); }));
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    bool next(ProcessEntry& entry) override
    {
        while (const dirent64* item = nextItem()) {
            if (parsePid(item->d_name, entry.id) && readName(entry.id, item->d_ino, entry.exeFile)) {
                return true;
            }
        }
        return false;
    }

    // Another user's emulator is none of ours to touch, and listed first it
    // would hide the user's own behind it.
    bool mayBeTarget(const ProcessEntry& entry) override
    {
        const auto status = readProcStatus(openOf(entry.id, "/status").get());
        return status && status->uids[0] == getuid();
    }

private:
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
                return nullptr;
            }
            filled_ = static_cast<std::size_t>(n);
            offset_ = 0;
        }
        const auto* item = reinterpret_cast<const dirent64*>(buffer_.data() + offset_);
        offset_ += item->d_reclen;
        return item;
    }

    // The name of the listed process `pid`, whose entry has inode `entry`,
    // without its newline; false when it has none any more or is a kernel thread.
    bool readName(std::uint32_t pid, ino_t entry, std::string& name)
    {
        std::array<char, 64> text{};
        auto& known = platform_.known_;
        if (const auto met = known.find(pid); met != known.end()) {
            Known& process = met->second;
            if (process.entry == entry) {
                if (process.kernelThread) {
                    process.walk = walk_;
                    return false;
                }
                if (!process.comm) {
                    // Beyond the cache's bound: known, but read afresh.
                    process.walk = walk_;
                    return readAfresh(pid, process, name);
                }
                if (takeName(text, pread(process.comm.get(), text.data(), text.size(), 0), name)) {
                    process.walk = walk_;
                    return true;
                }
            }
            // That process has ended; the identifier may be another one's now.
            platform_.forget(pid);
        }
        if (!keeping_) {
            Known unkept;
            return readAfresh(pid, unkept, name);
        }
        Known& process = known[pid];
        process.entry = entry;
        process.walk = walk_;
        process.kernelThread = platform_.kernelThread_(dir_.get(), pid);
        return !process.kernelThread && readAfresh(pid, process, name);
    }

    // Opens and reads <pid>/comm, caching the descriptor in `process` where
    // the walk keeps it and the cache has room.
    bool readAfresh(std::uint32_t pid, Known& process, std::string& name)
    {
        std::array<char, 64> text{};
        UniqueFd comm = openOf(pid, "/comm");
        if (!comm || !takeName(text, read(comm.get(), text.data(), text.size()), name)) {
            return false;
        }
        if (keeping_ && platform_.cachedComms_ < platform_.commBound_) {
            process.comm = std::move(comm);
            ++platform_.cachedComms_;
        }
        return true;
    }

    // "<pid>/comm" or "<pid>/status" in the walk's directory. When the
    // descriptors run out, the cache is dropped: it must never cost a name,
    // nor the target.
    UniqueFd openOf(std::uint32_t pid, std::string_view file)
    {
        std::array<char, 32> path{};
        char* end = std::to_chars(path.data(), path.data() + 16, pid).ptr;
        file.copy(end, file.size());
        UniqueFd opened(openat(dir_.get(), path.data(), O_RDONLY | O_CLOEXEC));
        if (!opened && errno == EMFILE && platform_.dropCommCache()) {
            opened = UniqueFd(openat(dir_.get(), path.data(), O_RDONLY | O_CLOEXEC));
        }
        return opened;
    }

    LinuxProcessPlatform& platform_;
    UniqueFd dir_;
    std::uint64_t walk_;
    bool keeping_ = false;
    alignas(dirent64) std::array<char, 32768> buffer_;
    std::size_t asked_ = 2048;
    std::size_t filled_ = 0;
    std::size_t offset_ = 0;
};

LinuxProcessPlatform::LinuxProcessPlatform(std::string procRoot, std::FILE* hint, std::string helperPath)
    : LinuxProcessPlatform(std::move(procRoot), hint, std::move(helperPath), boundFromOpenFileLimit())
{
}

LinuxProcessPlatform::LinuxProcessPlatform(std::string procRoot, std::FILE* hint, std::string helperPath,
                                           std::size_t commCacheBound, KernelThreadRule kernelThread)
    : procRoot_(std::move(procRoot)), hint_(hint, procRoot_), route_(hint_, std::move(helperPath)),
      kernelThread_(kernelThread ? std::move(kernelThread) : KernelThreadRule(isKernelThread)),
      commBound_(commCacheBound)
{
}

LinuxProcessPlatform::~LinuxProcessPlatform() = default;

std::unique_ptr<ProcessSnapshot> LinuxProcessPlatform::snapshotProcesses()
{
    UniqueFd dir(open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == EMFILE && dropCommCache()) {
        dir = UniqueFd(open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir) {
        return nullptr;
    }
    return std::make_unique<Walk>(*this, std::move(dir));
}

std::size_t LinuxProcessPlatform::markedKernelThreads() const
{
    return static_cast<std::size_t>(
        std::count_if(known_.begin(), known_.end(), [](const auto& known) { return known.second.kernelThread; }));
}

bool LinuxProcessPlatform::dropCommCache() noexcept
{
    if (cachedComms_ == 0) {
        return false;
    }
    commBound_ = cachedComms_ / 2;
    for (auto& [pid, process] : known_) {
        process.comm = UniqueFd();
    }
    cachedComms_ = 0;
    return true;
}

void LinuxProcessPlatform::forget(std::uint32_t pid)
{
    if (const auto met = known_.find(pid); met != known_.end()) {
        if (met->second.comm) {
            --cachedComms_;
        }
        known_.erase(met);
    }
}

std::unique_ptr<ProcessHandle> LinuxProcessPlatform::openProcess(std::uint32_t id, std::uint32_t /*accessMask*/)
{
    if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) {
        return nullptr;
    }
    return std::make_unique<LinuxProcessHandle>(static_cast<pid_t>(id), route_);
}

} // namespace tarvolin
