// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One file descriptor, closed when its owner goes.

#include <unistd.h>

#include <utility>

namespace tarvolin {

// Owns one descriptor, with -1 standing for none. A move leaves -1 in the source, and copying is
// deleted, so two owners never close the same descriptor.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset(int fd = -1) noexcept
    {
        // 0 is a valid descriptor. The old one is closed first, so the new one must be a different
        // descriptor.
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace tarvolin
