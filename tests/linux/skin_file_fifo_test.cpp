// Reading a skin from something that is not a regular file must neither block
// nor succeed: the window's creation waits on it.
#include "app/skin_file.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>

namespace tarvolin {
namespace {

TEST(SkinFileOnLinux, FifoAndDirectoryGiveNothingAtOnce)
{
    test::TempDir dir;
    const std::string fifo = (dir.path() / "1.skn").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Run on a thread: if the read blocked, the test fails on time instead of hanging.
    auto read = std::async(std::launch::async, [&] { return readFileCapped(fifo, maxSkinFileSize); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "blocked on a FIFO";
    EXPECT_FALSE(read.get().has_value());
    EXPECT_FALSE(loadSkinFile(dir.path().string()).has_value());
    EXPECT_FALSE(readFileCapped("/dev/zero", maxSkinFileSize).has_value());
}

} // namespace
} // namespace tarvolin
