// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/place.h"

#include "install/paths.h"
#include "install/tool.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace tarvolin::install {
namespace {

// A name beside the destination, open for writing by root alone, gone again
// unless it was renamed into place.
class TempFile {
public:
    // Tries up to 16 random names, going on only when the name is already taken (EEXIST). Any
    // other failure leaves file_ empty, which callers detect through operator bool.
    TempFile(int folder, const std::string& beside) : folder_(folder)
    {
        for (int tries = 0; tries < 16 && !file_; ++tries) {
            std::array<unsigned char, 6> random{};
            if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
                return;
            }
            name_ = "." + beside + ".";
            for (const unsigned char byte : random) {
                constexpr const char* hex = "0123456789abcdef";
                // Two digits a byte, high half first: 0xa3 adds "a3", so six bytes make twelve
                // digits.
                name_ += hex[byte >> 4];
                name_ += hex[byte & 15];
            }
            // 0700 whatever the umask: nobody but its owner can open it for writing.
            file_ = UniqueFd(openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
            if (!file_ && errno != EEXIST) {
                return;
            }
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        // Covers every early return in place(). After a rename the temporary name is gone, so
        // there is nothing to unlink.
        if (file_ && !renamed_) {
            unlinkat(folder_, name_.c_str(), 0);
        }
    }
    [[nodiscard]] int get() const { return file_.get(); }
    explicit operator bool() const { return static_cast<bool>(file_); }
    [[nodiscard]] const std::string& name() const { return name_; }
    void renamed() { renamed_ = true; }

private:
    // Borrowed, not closed here: it must stay open until the destructor has run, which unlinks
    // relative to it.
    int folder_;
    std::string name_;
    UniqueFd file_;
    bool renamed_ = false;
};

bool writeAll(int to, const char* bytes, std::size_t size)
{
    // write may take only part of the bytes, so each round goes on from what is done.
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = write(to, bytes + done, size - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

// Keeps only the descriptor's number, so the source must stay open until the content is written.
// Reading starts at its current offset: a second call would find the end and write nothing.
Content copyOf(int source)
{
    return [source](int to) {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = read(source, buffer.data(), buffer.size());
            if (got == 0) {
                return true;
            }
            // An interrupted read passes this test and the next, and the loop reads again.
            if (got < 0 && errno != EINTR) {
                return false;
            }
            if (got > 0 && !writeAll(to, buffer.data(), static_cast<std::size_t>(got))) {
                return false;
            }
        }
    };
}

Content textOf(const std::string& text)
{
    // Captures a copy of the text, so the caller's string may go before the content is written.
    return [text](int to) { return writeAll(to, text.data(), text.size()); };
}

// Fills a temporary file beside the target and renames it over the name last, so a failure at any
// earlier step leaves what was there untouched.
Outcome place(const Folder& folder, const std::string& name, mode_t mode, const Content& content,
              const BeforeRename& beforeRename)
{
    const int dir = folder.dir.get();
    const std::string target = joined(folder.path, name);
    TempFile temp(dir, name);
    if (!temp) {
        return failure(joined(folder.path, "." + name + ".*"));
    }
    const std::string tempPath = joined(folder.path, temp.name());
    // The mode is set on the open descriptor, where the umask has no say, and replaces the 0700
    // from creation.
    if (!content(temp.get()) || fchmod(temp.get(), mode) != 0) {
        return failure(tempPath);
    }
    if (beforeRename) {
        // Runs after the last write because Linux drops a file's capabilities when its content is
        // written.
        if (Outcome ready = beforeRename(temp.get()); !ready) {
            return ready;
        }
    }
    // Flushed before the rename, or a crash could leave the final name on incomplete content.
    if (fsync(temp.get()) != 0) {
        return failure(tempPath);
    }
    // Both names are in one folder, so the swap is atomic. A link at the target is itself
    // replaced, not followed.
    if (renameat(dir, temp.name().c_str(), dir, name.c_str()) != 0) {
        return failure(target);
    }
    temp.renamed();
    // Flushes the folder entry so the rename survives a crash. The file is already in place, so
    // the result does not change the outcome.
    fsync(dir);
    return {};
}

} // namespace tarvolin::install
