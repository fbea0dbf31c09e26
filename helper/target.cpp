#include "helper/target.h"

#include "helper/capabilities.h"
#include "helper/policy.h"
#include "memory/linux/proc_status.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin::helper {
namespace {

// CAP_SYS_PTRACE passes Yama's check on a process that is not our child. It
// stays effective only while the target's files are opened.
static_assert(heldCapabilityBits == (std::uint64_t{1} << CAP_SYS_PTRACE),
              "the helper holds what it needs to open a target, and nothing more");

// Raises the helper's capabilities for one scope.
class Raised {
public:
    Raised() { holdCapabilities(true); }
    ~Raised() { holdCapabilities(false); }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;
};

std::string readSmallFile(int folder, const char* name)
{
    const UniqueFd file(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::array<char, 4096> text{};
    const ssize_t n = file ? read(file.get(), text.data(), text.size()) : -1;
    return n > 0 ? std::string(text.data(), static_cast<std::size_t>(n)) : std::string();
}

// The kernel refusing the helper itself is EPERM to the trainer, whichever
// check said no: that is what a capability fixes.
int transferError(int error)
{
    return error == EACCES ? EPERM : error == ENOENT ? ESRCH : error;
}

bool allowed(int folder, std::uint32_t pid)
{
    std::string comm = readSmallFile(folder, "comm");
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    const UniqueFd file(openat(folder, "status", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const auto status = readProcStatus(file.get());
    return !comm.empty() && targetNameAllowed(comm) && status && isPlainProcessOf(*status, pid, getuid(), getgid());
}

std::uint64_t hexNumber(std::string_view text, bool& ok)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    ok = ok && error == std::errc{} && end == text.data() + text.size() && !text.empty();
    return value;
}

// The permissions ("rw-p") of the mapping that holds all of [address,
// address + 4), from lines "<start>-<end> <perms> ...", which the kernel lists
// in address order; none when no one mapping does.
std::optional<std::string> permissionsAt(int maps, std::uint32_t address)
{
    const std::uint64_t first = address;
    const std::uint64_t end = first + 4;
    std::string pending;
    std::array<char, 65536> chunk{};
    for (ssize_t n = 0; (n = read(maps, chunk.data(), chunk.size())) > 0;) {
        pending.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t lineStart = 0;
        for (std::size_t newline = 0; (newline = pending.find('\n', lineStart)) != std::string::npos;
             lineStart = newline + 1) {
            const std::string_view line(pending.data() + lineStart, newline - lineStart);
            const std::size_t dash = line.find('-');
            const std::size_t space = line.find(' ');
            bool ok = dash != std::string_view::npos && space != std::string_view::npos && dash < space &&
                      line.size() >= space + 5;
            if (!ok) {
                return std::nullopt;
            }
            const std::uint64_t low = hexNumber(line.substr(0, dash), ok);
            const std::uint64_t high = hexNumber(line.substr(dash + 1, space - dash - 1), ok);
            if (!ok || low > first) {
                return std::nullopt; // past it: nothing holds the address
            }
            if (end <= high) {
                return std::string(line.substr(space + 1, 4));
            }
        }
        pending.erase(0, lineStart);
    }
    return std::nullopt;
}

} // namespace

bool holdCapabilities(bool effective)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (syscall(SYS_capget, &header, data.data()) != 0) {
        return false;
    }
    // It is in the first word (CAP_SYS_PTRACE is 19).
    const std::uint32_t permitted = data[0].permitted & static_cast<std::uint32_t>(heldCapabilityBits);
    data = {};
    data[0].permitted = permitted;
    data[0].effective = effective ? permitted : 0;
    return syscall(SYS_capset, &header, data.data()) == 0;
}

Target::Target(UniqueFd memory, UniqueFd maps) : memory_(std::move(memory)), maps_(std::move(maps)) {}

std::variant<Target, Reply> Target::open(const Request& request)
{
    const std::string path = "/proc/" + std::to_string(request.pid);
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return Reply{Outcome::failed, 0, ESRCH};
    }
    UniqueFd memory;
    UniqueFd maps;
    int error = 0;
    {
        const Raised raised;
        const int mode = request.operation == Operation::read ? O_RDONLY : O_RDWR;
        memory = UniqueFd(openat(folder.get(), "mem", mode | O_CLOEXEC | O_NOFOLLOW));
        error = errno;
        if (memory) {
            maps = UniqueFd(openat(folder.get(), "maps", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            error = errno;
        }
    }
    if (!memory || !maps) {
        return Reply{Outcome::failed, 0, transferError(error)};
    }
    // Checked through the same folder, after the memory is held: whatever
    // the process turns into from here on has other memory.
    if (!allowed(folder.get(), request.pid)) {
        return Reply{Outcome::refused};
    }
    return Target(std::move(memory), std::move(maps));
}

Reply Target::transfer(const Request& request) const
{
    // The memory file moves bytes even where the process may not (it
    // writes through read-only pages); the page's own rights decide here.
    const std::optional<std::string> rights = permissionsAt(maps_.get(), request.address);
    const bool read = request.operation == Operation::read;
    if (!rights || (*rights)[read ? 0 : 1] != (read ? 'r' : 'w')) {
        return {Outcome::failed, 0, EFAULT};
    }
    std::int32_t value = request.value;
    const auto offset = static_cast<off_t>(request.address);
    const ssize_t moved =
        read ? pread(memory_.get(), &value, sizeof value, offset) : pwrite(memory_.get(), &value, sizeof value, offset);
    if (moved != sizeof value) {
        // 0: the memory is gone (the process ended or runs another program).
        return {Outcome::failed, 0, moved < 0 ? errno : ESRCH};
    }
    return {Outcome::done, read ? value : 0, 0};
}

Reply serve(const Request& request)
{
    std::variant<Target, Reply> target = Target::open(request);
    if (const Reply* refusal = std::get_if<Reply>(&target)) {
        return *refusal;
    }
    return std::get<Target>(target).transfer(request);
}

} // namespace tarvolin::helper
