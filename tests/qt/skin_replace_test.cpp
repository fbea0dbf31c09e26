// SPDX-License-Identifier: GPL-3.0-or-later
// The skin file as the window's creation replaces it: a link in its place is
// replaced and what it pointed to is left alone, programs writing and reading
// it at once only ever see a whole skin, and no temporary file is left on any
// way the write can fail.

#include "tests/qt/trainer_window.h"
#include "tests/qt/x11_windows.h"
#include "tests/skin/expected_look.h"
#include "tests/support/poll.h"

#include "app/embedded_skin.h"
#include "app/skin_file.h"
#include "tests/support/bytes.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "ui/window_description.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarvolin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string othersWords = "the user's own words, not a skin";

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// --- A link where the skin goes ---------------------------------------------

struct LinkCase {
    const char* name;
    // Lays the link at `skin`; `other` is a file of the user's beside the folder.
    void (*layOut)(const fs::path& skin, const fs::path& other);
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class SkinLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(SkinLinkTest, TheLinkIsReplacedAndWhatItPointedToIsLeftAlone)
{
    const ProcRoot nothing;
    const TempDir data;
    const fs::path folder = data.path() / "tarvolin";
    const fs::path skin = folder / "1.skn";
    const fs::path other = data.path() / "notes.txt";
    fs::create_directories(folder);
    writeText(other, othersWords);
    GetParam().layOut(skin, other);

    TrainerWindow trainer(nothing.path(), data.path().string());
    trainer.open();

    EXPECT_EQ(fs::symlink_status(skin).type(), fs::file_type::regular);
    EXPECT_EQ(fileText(skin), textOf(embeddedSkin()));
    EXPECT_EQ(fs::hard_link_count(skin), 1u);
    EXPECT_EQ(fileText(other), othersWords) << "written through the link";
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"1.skn"});
    EXPECT_EQ(namesIn(data.path()), (std::set<std::string>{"notes.txt", "tarvolin"}));
    // And applied from there.
    const QImage image = trainer.window().grab().toImage();
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFFu, packed(nightBlue));
}

INSTANTIATE_TEST_SUITE_P(
    Links, SkinLinkTest,
    testing::Values(LinkCase{"SymbolicLinkToAFile",
                             [](const fs::path& skin, const fs::path& other) { fs::create_symlink(other, skin); }},
                    LinkCase{"HardLinkToAFile",
                             [](const fs::path& skin, const fs::path& other) { fs::create_hard_link(other, skin); }},
                    // Followed, it would make a file where the link points.
                    LinkCase{"DanglingSymbolicLink",
                             [](const fs::path& skin, const fs::path& other) {
                                 fs::create_symlink(other.parent_path() / "nowhere.txt", skin);
                             }},
                    LinkCase{"SymbolicLinkToAFolder",
                             [](const fs::path& skin, const fs::path& other) {
                                 fs::create_symlink(other.parent_path(), skin);
                             }}),
    [](const testing::TestParamInfo<LinkCase>& p) { return std::string(p.param.name); });

// --- Writers and readers at once --------------------------------------------

TEST(SkinFileTogether, ReadersSeeOnlyWholeSkinsWhileOthersWriteThem)
{
    const TempDir data;
    const std::string path = QtRuntime(data.path().string()).runtimeFolder() + "1.skn";
    // Two skins of different lengths, so that a part of one, or one over the
    // other, shows.
    const std::string first = textOf(embeddedSkin());
    const std::string second = "TARVOLIN-SKIN 1\nwindow.background = #102030\n" + std::string(3000, '#') + "\n";
    const auto bytes = [](const std::string& text) { return std::as_bytes(std::span(text.data(), text.size())); };
    QtRuntime seed(data.path().string());
    ASSERT_TRUE(seed.writeBytesToFile(path, bytes(first)));

    constexpr int writesEach = 150;
    std::atomic<int> writersLeft{2};
    std::atomic<int> failedWrites{0};
    const auto writer = [&](const std::string& text) {
        QtRuntime runtime(data.path().string());
        for (int i = 0; i < writesEach; ++i) {
            failedWrites += runtime.writeBytesToFile(path, bytes(text)) ? 0 : 1;
        }
        --writersLeft;
    };
    std::jthread one(writer, first);
    std::jthread two(writer, second);

    int reads = 0;
    int broken = 0;
    std::string example;
    while (writersLeft > 0) {
        const auto got = readFileCapped(path, maxSkinFileSize);
        ++reads;
        const std::string text = got ? std::string(reinterpret_cast<const char*>(got->data()), got->size()) : "";
        if (text != first && text != second) {
            ++broken;
            example = text.substr(0, 40);
        }
    }
    one.join();
    two.join();
    EXPECT_EQ(broken, 0) << "of " << reads << " reads; one began: '" << example << "'";
    EXPECT_EQ(failedWrites, 0);
    EXPECT_GT(reads, writesEach) << "the reads did not overlap the writes";
    EXPECT_EQ(namesIn(data.path() / "tarvolin"), std::set<std::string>{"1.skn"});
}

// Raises the window and waits until the screen shows `colour` at x, y in it.
bool showsAt(X11Connection& x11, unsigned long window, int x, int y, std::uint32_t colour)
{
    x11.raise(window);
    return pollUntil([&] { return x11.pixelOnScreen(window, x, y) == colour; }, 10s, 20ms);
}

TEST(SkinFileTogether, TrainersStartedTogetherEachShowTheWholeSkin)
{
    const TempDir data;
    const ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    // An old skin of another length lies there, which the starts replace.
    fs::create_directories(data.path() / "tarvolin");
    writeText(data.path() / "tarvolin" / "1.skn", std::string(20'000, 'o'));
    constexpr int count = 4;
    std::vector<std::unique_ptr<ChildProcess>> trainers;
    for (int i = 0; i < count; ++i) {
        trainers.push_back(std::make_unique<ChildProcess>(TARVOLIN_PROGRAM, std::vector<std::string>{}));
    }

    const ControlDescriptor* edit = findControl("编辑框22");
    ASSERT_NE(edit, nullptr);
    // The right end of the first edit box: its well, clear of text and cursor.
    const int editX = edit->left + edit->width - 4;
    const int editY = edit->top + edit->height / 2;
    X11Connection x11;
    std::vector<unsigned long> windows;
    for (auto& trainer : trainers) {
        const std::optional<TopLevelWindow> window = x11.waitForWindowOfProcess(trainer->pid(), 15s);
        ASSERT_TRUE(window.has_value()) << "no window; stderr: " << trainer->errorOutput();
        windows.push_back(window->id);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE("trainer " + std::to_string(i));
        EXPECT_TRUE(showsAt(x11, windows[i], 0, 0, packed(nightBlue))) << "no skinned window";
        EXPECT_TRUE(showsAt(x11, windows[i], editX, editY, packed(shippedEditWell))) << "the skin's end is missing";
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        x11.sendDeleteRequest(windows[i]);
        EXPECT_EQ(trainers[i]->waitForExit(), 0) << trainers[i]->errorOutput();
    }
    EXPECT_EQ(fileText(data.path() / "tarvolin" / "1.skn"), textOf(embeddedSkin()));
    EXPECT_EQ(namesIn(data.path() / "tarvolin"), std::set<std::string>{"1.skn"});
}

// --- Every way the write fails ------------------------------------------------

const std::string oldSkin = "TARVOLIN-SKIN 1\nwindow.background = #203040\n";

struct FailingWrite {
    const char* name;
    bool needsRoot;
    // Lays out <data>/tarvolin and gives the command that starts the trainer
    // with XDG_DATA_HOME=<data>.
    std::vector<std::string> (*layOut)(const fs::path& data);
    std::set<std::string> namesAfter;
    std::optional<std::string> skinAfter; // none: 1.skn is no file
};

void PrintTo(const FailingWrite& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<std::string> plainStart(const fs::path& data)
{
    return {"sh", "-c", "export XDG_DATA_HOME=\"$0\" && exec \"$1\"", data.string(), TARVOLIN_PROGRAM};
}

// The program started by `mounts` and then like plainStart, in a mount
// namespace of its own so that what the script mounts stays there. The
// script sees the data folder as $0.
std::vector<std::string> startBehindMounts(const fs::path& data, const std::string& mounts)
{
    return {"unshare",
            "--mount",
            "--propagation",
            "private",
            "sh",
            "-c",
            mounts + " && export XDG_DATA_HOME=\"$0\" && exec \"$1\"",
            data.string(),
            TARVOLIN_PROGRAM};
}

class SkinWriteFails : public testing::TestWithParam<FailingWrite> {};

TEST_P(SkinWriteFails, ProgramRunsAndLeavesNoTemporaryFile)
{
    if (GetParam().needsRoot && geteuid() != 0) {
        GTEST_SKIP() << "needs root for a mount of its own";
    }
    const TempDir data;
    fs::create_directories(data.path() / "tarvolin");
    std::vector<std::string> command = GetParam().layOut(data.path());
    const std::string program = command.front();
    command.erase(command.begin());
    ChildProcess trainer(program, command);

    X11Connection x11;
    // Written, failed and applied before the first cycle; two cycles more.
    ASSERT_NO_FATAL_FAILURE(closeAfterACoupleOfCycles(x11, trainer, 15s));

    const fs::path folder = data.path() / "tarvolin";
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(namesIn(folder), GetParam().namesAfter);
    if (GetParam().skinAfter) {
        EXPECT_EQ(fileText(folder / "1.skn"), *GetParam().skinAfter);
    } else {
        EXPECT_FALSE(fs::is_regular_file(folder / "1.skn"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SkinWriteFails,
    testing::Values(
        // No temporary file can even be made: a folder mounted read-only (as
        // root), or one without write permission.
        FailingWrite{"ReadOnlyFolder",
                     false,
                     [](const fs::path& data) -> std::vector<std::string> {
                         writeText(data / "tarvolin" / "1.skn", oldSkin);
                         if (geteuid() != 0) {
                             fs::permissions(data / "tarvolin",
                                             fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                             fs::perm_options::remove);
                             return plainStart(data);
                         }
                         return startBehindMounts(data, "mount --bind \"$0/tarvolin\" \"$0/tarvolin\" && "
                                                        "mount -o remount,bind,ro \"$0/tarvolin\"");
                     },
                     {"1.skn"},
                     oldSkin},
        // The bytes do not fit: a file size limit below the skin's size.
        FailingWrite{"FileSizeLimit",
                     false,
                     [](const fs::path& data) -> std::vector<std::string> {
                         writeText(data / "tarvolin" / "1.skn", oldSkin);
                         return {"sh", "-c",
                                 "trap '' XFSZ && export XDG_DATA_HOME=\"$0\" && exec prlimit --fsize=100 -- \"$1\"",
                                 data.string(), TARVOLIN_PROGRAM};
                     },
                     {"1.skn"},
                     oldSkin},
        // Written whole, but what is in the way may not be replaced.
        FailingWrite{"FolderInTheWay",
                     false,
                     [](const fs::path& data) {
                         fs::create_directory(data / "tarvolin" / "1.skn");
                         return plainStart(data);
                     },
                     {"1.skn"},
                     std::nullopt},
        FailingWrite{"FifoInTheWay",
                     false,
                     [](const fs::path& data) {
                         if (mkfifo((data / "tarvolin" / "1.skn").c_str(), 0644) != 0) {
                             ADD_FAILURE() << "mkfifo";
                         }
                         return plainStart(data);
                     },
                     {"1.skn"},
                     std::nullopt},
        // Written whole, and the rename refused: a mount point is busy.
        FailingWrite{"RenameRefused",
                     true,
                     [](const fs::path& data) -> std::vector<std::string> {
                         writeText(data / "tarvolin" / "1.skn", oldSkin);
                         writeText(data / "mounted.skn", oldSkin);
                         return startBehindMounts(data, "mount --bind \"$0/mounted.skn\" \"$0/tarvolin/1.skn\"");
                     },
                     {"1.skn"},
                     oldSkin}),
    [](const testing::TestParamInfo<FailingWrite>& p) { return std::string(p.param.name); });

} // namespace
} // namespace tarvolin::test
