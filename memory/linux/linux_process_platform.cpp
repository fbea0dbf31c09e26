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

} // namespace

// One walk of the process list: the directory's entries in the order the
// kernel lists them, each process's name read only when the lookup asks for
// the next entry, so a lookup stops at its first match. A process that ends
// during the walk has no name any more and is passed over.
//
// On the kernel's own list the walk keeps the descriptor of every name it reads
// for the next one. Opening <pid>/comm costs a path lookup and a new open file:
// with its read and close, 6 to 9 µs a name; a pread on the kept descriptor
// costs 1.5 to 3 (docs/performance.md). That read gives the name the process
// has at that moment (a rename or an exec shows at once), and it fails once the
// process has ended, even when its identifier belongs to another process
// since, whose name is then opened afresh: every name is the one a fresh open
// would show. The descriptors this walk did not read through, of processes
// that ended or come after its match, go when it ends. In any other folder (a
// stand-in for /proc) every name is opened afresh: a file there is not bound
// to a process.
//
// One difference is left: on a procfs mounted with hidepid=1 a process that
// turned into another user's (a set-id exec) can no longer be opened, and a
// descriptor kept from before still reads its name. Such a process is never
// the target: mayBeTarget reads its status afresh through its folder, and
// that open is refused just as a fresh open of its name would be.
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
        if (!keeping_ || list.st_dev != platform_.keptDevice_) {
            platform_.kept_.clear();
            platform_.keptDevice_ = list.st_dev;
        }
    }
    ~Walk() override
    {
        std::erase_if(platform_.kept_, [this](const auto& kept) { return kept.second.walk != walk_; });
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    bool next(ProcessEntry& entry) override
    {
        while (const dirent64* item = nextItem()) {
            if (parsePid(item->d_name, entry.id) && readName(entry.id, entry.exeFile)) {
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

    // The name of the listed process `pid` without its newline; false when it
    // has none any more.
    bool readName(std::uint32_t pid, std::string& name)
    {
        std::array<char, 64> text{};
        auto& kept = platform_.kept_;
        if (const auto known = kept.find(pid); known != kept.end()) {
            if (takeName(text, pread(known->second.comm.get(), text.data(), text.size(), 0), name)) {
                known->second.walk = walk_;
                return true;
            }
            // That process has ended; the identifier may be another one's now.
            kept.erase(known);
        }
        UniqueFd comm = openOf(pid, "/comm");
        if (!comm || !takeName(text, read(comm.get(), text.data(), text.size()), name)) {
            return false;
        }
        if (keeping_ && kept.size() < platform_.keptBound_) {
            kept.emplace(pid, KeptName{std::move(comm), walk_});
        }
        return true;
    }

    // "<pid>/comm" or "<pid>/status" in the walk's directory. When the
    // descriptors run out, the kept ones give way: keeping them must never
    // cost a name, nor the target.
    UniqueFd openOf(std::uint32_t pid, std::string_view file)
    {
        std::array<char, 32> path{};
        char* end = std::to_chars(path.data(), path.data() + 16, pid).ptr;
        file.copy(end, file.size());
        UniqueFd opened(openat(dir_.get(), path.data(), O_RDONLY | O_CLOEXEC));
        if (!opened && errno == EMFILE && platform_.giveWay()) {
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
                                           std::size_t keptNamesBound)
    : procRoot_(std::move(procRoot)), hint_(hint, procRoot_), route_(hint_, std::move(helperPath)),
      keptBound_(keptNamesBound)
{
}

LinuxProcessPlatform::~LinuxProcessPlatform() = default;

std::unique_ptr<ProcessSnapshot> LinuxProcessPlatform::snapshotProcesses()
{
    UniqueFd dir(open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == EMFILE && giveWay()) {
        dir = UniqueFd(open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir) {
        return nullptr;
    }
    return std::make_unique<Walk>(*this, std::move(dir));
}

bool LinuxProcessPlatform::giveWay() noexcept
{
    if (kept_.empty()) {
        return false;
    }
    keptBound_ = kept_.size() / 2;
    kept_.clear();
    return true;
}

std::unique_ptr<ProcessHandle> LinuxProcessPlatform::openProcess(std::uint32_t id, std::uint32_t /*accessMask*/)
{
    if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) {
        return nullptr;
    }
    return std::make_unique<LinuxProcessHandle>(static_cast<pid_t>(id), route_);
}

} // namespace tarvolin
