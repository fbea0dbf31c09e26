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
#include <fstream>
#include <iterator>
#include <sstream>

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

// Mounted with hidepid=1 ("noaccess"), procfs lists every process but opens
// only the files of the processes one may trace, and a process can become
// another user's after its name was kept (a setuid exec); the kept descriptor
// would still read. Nothing is kept there, nor where the mount is not found.
bool deniesListedProcesses(dev_t device)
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
        return options.find(",hidepid=1,") != std::string::npos ||
               options.find(",hidepid=noaccess,") != std::string::npos;
    }
    return true;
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
}

KeptNames::Walk::~Walk()
{
    if (names_ != nullptr) {
        names_->finishWalk(reached_, listEnded_);
        names_->walking_ = false;
    }
}

bool KeptNames::Walk::read(std::uint32_t pid, const char* entry, std::string& name)
{
    std::array<char, 64> text{};
    // Out of order the passed identifiers tell nothing: read as if nothing were kept.
    if (names_ == nullptr || pid <= lastPid_) {
        const UniqueFd fd = openAfresh(entry);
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
    UniqueFd fd = openAfresh(entry);
    if (!fd || !takeName(text, ::read(fd.get(), text.data(), text.size()), name)) {
        return false;
    }
    names_->keep(pid, std::move(fd));
    return true;
}

// "<entry>/comm" relative to the walk. When the descriptors run out, the kept
// ones give way: keeping them must never cost a name.
UniqueFd KeptNames::Walk::openAfresh(const char* entry)
{
    std::array<char, 32> path{};
    const std::size_t digits = std::char_traits<char>::length(entry);
    if (digits + 6 > path.size()) {
        return UniqueFd();
    }
    std::copy_n(entry, digits, path.data());
    std::copy_n("/comm", 6, path.data() + digits);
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
        struct statfs filesystem {};
        kernelList_ = fstatfs(dir, &filesystem) == 0 && filesystem.f_type == PROC_SUPER_MAGIC &&
                      !deniesListedProcesses(status.st_dev);
        device_ = status.st_dev;
        deviceKnown_ = true;
    }
    return kernelList_;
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
