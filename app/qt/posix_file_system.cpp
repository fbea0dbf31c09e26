// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt/posix_file_system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tarvolin {
namespace {

class PosixNewFile final : public NewFile {
public:
    explicit PosixNewFile(int fd) : fd_(fd) {}
    ~PosixNewFile() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PosixNewFile(const PosixNewFile&) = delete;
    PosixNewFile& operator=(const PosixNewFile&) = delete;

    bool write(std::span<const std::byte> bytes) override
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(written);
        }
        return true;
    }

    bool close() override
    {
        // On the disk before the rename: after a crash the name holds the old
        // file or the whole new one, not an empty one.
        const bool synced = ::fsync(fd_) == 0;
        const int fd = fd_;
        fd_ = -1;
        // Linux closes the descriptor even when close reports an error.
        return ::close(fd) == 0 && synced;
    }

private:
    int fd_;
};

} // namespace

PathKind PosixFileSystem::kindOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? PathKind::absent : PathKind::other;
    }
    if (S_ISREG(info.st_mode)) {
        return PathKind::regularFile;
    }
    if (S_ISLNK(info.st_mode)) {
        return PathKind::link;
    }
    return S_ISDIR(info.st_mode) ? PathKind::directory : PathKind::other;
}

CreateResult PosixFileSystem::createNew(const std::string& path, std::unique_ptr<NewFile>& file)
{
    // O_EXCL: never an existing file, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno == EEXIST ? CreateResult::exists : CreateResult::failed;
    }
    file = std::make_unique<PosixNewFile>(fd);
    return CreateResult::created;
}

bool PosixFileSystem::rename(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

std::string userDataFolder()
{
    // Only an absolute XDG_DATA_HOME counts; otherwise the default under $HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
        home = h;
    } else if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
        home = user->pw_dir;
    }
    return home + "/.local/share";
}

} // namespace tarvolin
