#include "memory/linux/kept_names.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace tarvolin {
namespace {

// Descriptors left for everything else: Qt, X11, fonts, D-Bus, the skin file,
// and the walk's own directory and fresh reads. The program uses about a dozen.
constexpr std::size_t reservedDescriptors = 256;
// Each kept name holds about 4.5 KiB of kernel memory (its open file and the
// page its reads go through), so 4096 of them hold at most 18 MiB, for a list
// of more than 4000 processes; a desktop has a few hundred.
constexpr std::size_t mostKept = 4096;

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

// Reading /proc/stat costs about what listing this many entries does (30 µs):
// a shorter list is listed afresh every walk.
constexpr std::size_t listWorthKeeping = 64;
// /proc/stat has a line a processor and one of every interrupt's count: 2 KiB
// on a small machine, far more on a large one, but not this.
constexpr std::size_t mostForkText = std::size_t{1} << 20;

// What a procfs mount shows of other users' processes, from its hidepid option.
enum class Hiding {
    none,   // every process is listed, and opens
    listed, // hidepid=2 or 4: only the processes one may trace are listed
    opened, // hidepid=1: every one is listed, only those one may trace open
};

// With hidepid=1 a process can become another user's after its name was kept
// (a setuid exec), and a kept descriptor would still read it: nothing is kept
// there, nor where the mount is not found. With 2 or 4 such a process leaves
// the list without ending: the list is not kept there.
Hiding hidingOf(dev_t device)
{
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string id = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string mountId, parentId, deviceId;
        fields >> mountId >> parentId >> deviceId;
        if (deviceId != id) {
            continue;
        }
        // The last field: the filesystem's own options.
        // Appended, not joined with +: GCC 12 at -O3 warns falsely on the latter (-Wrestrict).
        std::string options(1, ',');
        options.append(line, line.rfind(' ') + 1, std::string::npos);
        options.push_back(',');
        constexpr std::string_view key = ",hidepid=";
        const std::size_t at = options.find(key);
        if (at == std::string::npos) {
            return Hiding::none;
        }
        const std::size_t from = at + key.size();
        const std::string value = options.substr(from, options.find(',', from) - from);
        if (value == "0" || value == "off") {
            return Hiding::none;
        }
        return value == "1" || value == "noaccess" ? Hiding::opened : Hiding::listed;
    }
    return Hiding::opened;
}

bool isProcfs(int fd)
{
    struct statfs filesystem {};
    return fstatfs(fd, &filesystem) == 0 && filesystem.f_type == PROC_SUPER_MAGIC;
}

// The "processes" line of /proc/stat: forks since boot.
bool forksIn(std::string_view stat, std::uint64_t& forks)
{
    constexpr std::string_view key = "\nprocesses ";
    const std::size_t at = stat.find(key);
    if (at == std::string_view::npos) {
        return false;
    }
    const char* begin = stat.data() + at + key.size();
    const auto [end, error] = std::from_chars(begin, stat.data() + stat.size(), forks);
    return error == std::errc{} && end != begin;
}

} // namespace

std::size_t KeptNames::boundFromOpenFileLimit()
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

KeptNames::Walk::Walk(KeptNames& names, int dir) : dir_(dir)
{
    if (names.bound_ == 0 || names.walking_.exchange(true)) {
        return;
    }
    if (!names.isKernelList(dir)) {
        names.walking_ = false;
        return;
    }
    names_ = &names;
    onKeptList_ = names.startWalk(dir);
    recording_ = !onKeptList_;
}

KeptNames::Walk::~Walk()
{
    if (names_ != nullptr) {
        names_->finishWalk(reached_, listEnded_);
        names_->walking_ = false;
    }
}

KeptNames::Walk::Next KeptNames::Walk::next(std::uint32_t& pid)
{
    if (!onKeptList_) {
        return Next::list;
    }
    const List& list = names_->list_;
    if (keptListed_ < list.pids.size()) {
        pid = list.pids[keptListed_++];
        return Next::kept;
    }
    onKeptList_ = false;
    if (list.complete) {
        listEnded_ = true;
        return Next::end;
    }
    // The kept list stops short of the directory's end: go on from there.
    recording_ = true;
    return Next::list;
}

off_t KeptNames::Walk::listFrom() const noexcept
{
    return names_ != nullptr && keptListed_ > 0 ? names_->list_.after : 0;
}

void KeptNames::Walk::listed(std::uint32_t pid, off_t after)
{
    if (!recording_) {
        return;
    }
    List& list = names_->list_;
    if (list.pids.size() >= names_->bound_) {
        // The bound is reached: from here on every walk lists the directory.
        recording_ = false;
        return;
    }
    list.pids.push_back(pid);
    list.after = after;
}

void KeptNames::Walk::listEnded() noexcept
{
    listEnded_ = true;
    if (recording_) {
        names_->list_.complete = true;
    }
}

bool KeptNames::Walk::read(std::uint32_t pid, std::string& name)
{
    std::array<char, 64> text{};
    // Out of order the passed identifiers tell nothing: read as if nothing were kept.
    if (names_ == nullptr || pid <= lastPid_) {
        const UniqueFd fd = openAfresh(pid);
        return fd && takeName(text, ::read(fd.get(), text.data(), text.size()), name);
    }
    lastPid_ = pid;
    std::vector<Kept>& kept = names_->kept_;
    // Identifiers passed without being listed: those processes have ended.
    while (reached_ < kept.size() && kept[reached_].pid < pid) {
        names_->release(kept[reached_++]);
    }
    if (reached_ < kept.size() && kept[reached_].pid == pid) {
        Kept& known = kept[reached_++];
        if (known.fd && takeName(text, pread(known.fd.get(), text.data(), text.size(), 0), name)) {
            return true;
        }
        // That process has ended; the identifier may be another one's now.
        names_->release(known);
    }
    UniqueFd fd = openAfresh(pid);
    if (!fd || !takeName(text, ::read(fd.get(), text.data(), text.size()), name)) {
        // Ended, or out of reach for now: the next walk lists the directory.
        names_->list_.valid = false;
        return false;
    }
    names_->keep(pid, std::move(fd));
    return true;
}

// "<pid>/comm" relative to the walk. When the descriptors run out, the kept
// ones give way: keeping them must never cost a name.
UniqueFd KeptNames::Walk::openAfresh(std::uint32_t pid)
{
    std::array<char, 32> path{};
    char* end = std::to_chars(path.data(), path.data() + 16, pid).ptr;
    std::copy_n("/comm", 6, end);
    UniqueFd fd(openat(dir_, path.data(), O_RDONLY | O_CLOEXEC));
    while (!fd && errno == EMFILE && names_ != nullptr && names_->giveBackOne()) {
        fd = UniqueFd(openat(dir_, path.data(), O_RDONLY | O_CLOEXEC));
    }
    return fd;
}

bool KeptNames::isKernelList(int dir)
{
    struct stat status {};
    if (fstat(dir, &status) != 0) {
        return false;
    }
    if (!deviceKnown_ || status.st_dev != device_) {
        // Another list: what was kept belongs to the old one.
        for (Kept& known : kept_) {
            release(known);
        }
        kept_.clear();
        list_ = List{};
        const bool procfs = isProcfs(dir);
        const Hiding hiding = procfs ? hidingOf(status.st_dev) : Hiding::opened;
        kernelList_ = procfs && hiding != Hiding::opened;
        everyProcessListed_ = procfs && hiding == Hiding::none;
        forkCount_.reset();
        device_ = status.st_dev;
        deviceKnown_ = true;
    }
    return kernelList_;
}

bool KeptNames::readForks(int dir, std::uint64_t& forks)
{
    if (!forkCount_) {
        forkCount_ = UniqueFd(openat(dir, "stat", O_RDONLY | O_CLOEXEC));
        // The kernel's own count only: a file mounted over it (lxcfs in a
        // container) need not move with every fork.
        if (forkCount_ && !isProcfs(forkCount_.get())) {
            forkCount_.reset();
        }
        if (!forkCount_) {
            return false;
        }
    }
    if (forkText_.empty()) {
        forkText_.resize(16384);
    }
    for (;;) {
        const ssize_t n = pread(forkCount_.get(), forkText_.data(), forkText_.size(), 0);
        if (n < 0) {
            return false;
        }
        if (static_cast<std::size_t>(n) < forkText_.size()) {
            return forksIn({forkText_.data(), static_cast<std::size_t>(n)}, forks);
        }
        // Many processors and interrupts: the text did not fit.
        if (forkText_.size() >= mostForkText) {
            return false;
        }
        forkText_.resize(2 * forkText_.size());
    }
}

bool KeptNames::startWalk(int dir)
{
    std::uint64_t forks = 0;
    const bool counted = everyProcessListed_ && list_.pids.size() >= listWorthKeeping && readForks(dir, forks);
    if (counted && list_.valid && forks == list_.forks) {
        ++walksOnKeptList_;
        return true;
    }
    // Counted before the directory is listed: whatever starts after that moves the count.
    list_ = List{};
    list_.forks = forks;
    list_.valid = counted;
    return false;
}

void KeptNames::keep(std::uint32_t pid, UniqueFd fd)
{
    if (count_ < bound_) {
        added_.push_back({pid, std::move(fd)});
        ++count_;
    }
}

void KeptNames::release(Kept& kept) noexcept
{
    if (kept.fd) {
        kept.fd.reset();
        --count_;
    }
}

bool KeptNames::makeRoom() noexcept
{
    // A walk under way owns the descriptors; it makes room itself.
    if (walking_.exchange(true)) {
        return false;
    }
    const bool made = giveBackOne();
    walking_ = false;
    return made;
}

// Lets one kept descriptor go, and keeps no more than what is left from then on:
// the limit is nearer than it was.
bool KeptNames::giveBackOne() noexcept
{
    for (std::vector<Kept>* list : {&added_, &kept_}) {
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if (it->fd) {
                release(*it);
                bound_ = count_;
                return true;
            }
        }
    }
    return false;
}

void KeptNames::finishWalk(std::size_t reached, bool listEnded)
{
    if (listEnded) {
        for (std::size_t i = reached; i < kept_.size(); ++i) {
            release(kept_[i]);
        }
    }
    const auto released = [](const Kept& kept) { return !kept.fd; };
    std::erase_if(kept_, released);
    std::erase_if(added_, released);
    const auto middle = static_cast<std::ptrdiff_t>(kept_.size());
    std::move(added_.begin(), added_.end(), std::back_inserter(kept_));
    added_.clear();
    std::inplace_merge(kept_.begin(), kept_.begin() + middle, kept_.end(),
                       [](const Kept& a, const Kept& b) { return a.pid < b.pid; });
}

} // namespace tarvolin
