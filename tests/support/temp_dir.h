// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder for one test or benchmark, under the system's temporary
// folder or one it names, removed with everything in it when it is done;
// portable.

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace tarvolin::test {

class TempDir {
public:
    // `base`: where it is made (a benchmark's build folder, for the figures
    // of that file system).
    explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path())
    {
        std::random_device random;
        // create_directory fails on a name that exists, so no two tests share one.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate =
                base / ("tarvolin-" + std::to_string(random()) + "-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = std::move(candidate);
                // Only ours, as mkdtemp makes it; a test that wants more opens it up.
                std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
                return;
            }
        }
        throw std::runtime_error("no fresh folder in " + base.string());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace tarvolin::test
