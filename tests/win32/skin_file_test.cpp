// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolin.exe and the skin file it replaces beside itself: a link in its
// place is replaced and what it pointed to is left alone, several started
// together each show the whole skin, and a file that cannot be replaced
// leaves no temporary file behind.

#include "app/embedded_skin.h"
#include "platform/win32/wide_text.h"
#include "tests/skin/expected_look.h"
#include "tests/support/bytes.h"
#include "tests/win32/win32_test_support.h"
#include "ui/window_description.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvolin {
namespace {

using test::bytesOf;
using test::copyOf;
using wintest::waitFor;

// Written to a link's target before the start and compared afterwards, so one changed byte shows
// that the program wrote through the link.
const std::vector<std::byte> othersWords = copyOf(bytesOf("the user's own words, not a skin"));

// The folder must end in a backslash, because the search pattern is made by appending "*"
// directly. The sorted set makes comparisons independent of the order in which the file system
// lists names.
std::set<std::wstring> namesIn(const std::wstring& folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    // A failed search is reported by this value, not by null, and leaves nothing to close; the
    // caller gets an empty set.
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    // FindFirstFileW has already filled in the first entry, so it is handled before FindNextFileW
    // overwrites it.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.insert(name);
        }
    } while (FindNextFileW(search, &found) != FALSE);
    FindClose(search);
    return names;
}

// Joins the names for failure messages: 1.skn and tarvolin.exe become "1.skn tarvolin.exe " with a
// trailing space.
std::string narrow(const std::set<std::wstring>& names)
{
    std::string text;
    for (const std::wstring& name : names) {
        text += win32::toUtf8(name) + " ";
    }
    return text;
}

// True for folders as well as files; a path whose attributes cannot be read counts as absent.
bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A symbolic link at `link` to the file `target`. Wine takes the call and
// makes nothing; there the link is the host's own, made by the host's ln,
// which Wine starts like any program.
bool makeSymbolicLink(const std::wstring& link, const std::wstring& target)
{
    // Success alone is not enough, since Wine can report it without making a link, so the link
    // itself is looked for too.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != FALSE &&
        exists(link)) {
        return true;
    }
    using UnixName = char*(CDECL*)(LPCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Only Wine's kernel32 exports this function. On Windows itself the lookup gives null, and a
    // link that could not be made above is then a plain failure.
    const auto unixName =
        reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        return false;
    }
    // The name comes back in memory from the process heap that the caller must free, so it is
    // copied first. A null name becomes an empty string, as std::string cannot be built from null.
    const auto hostPath = [&](const std::wstring& path) {
        char* name = unixName(path.c_str());
        const std::string copy = name != nullptr ? name : "";
        HeapFree(GetProcessHeap(), 0, name);
        return copy;
    };
    // Not const, because CreateProcessW may write into its command line. ln takes the target first
    // and the link second, the reverse of CreateSymbolicLinkW; the quotes keep paths with spaces
    // whole.
    std::wstring command =
        L"Z:\\bin\\ln -s \"" + win32::toWide(hostPath(target)) + L"\" \"" + win32::toWide(hostPath(link)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started) ==
        FALSE) {
        return false;
    }
    const win32::UniqueHandle process(started.hProcess);
    const win32::UniqueHandle thread(started.hThread);
    // The result of this wait is not used: what counts is whether the link appears, which is
    // polled for up to five seconds more.
    WaitForSingleObject(process.get(), 10'000);
    return waitFor([&] { return exists(link); }, std::chrono::milliseconds(5000));
}

// The window stays null until findWindow fills it in. The process is held by pointer, so a Started
// can be moved into a vector.
struct Started {
    std::unique_ptr<wintest::ChildProcess> process;
    HWND window = nullptr;
};

// Returns without looking for the window, so that several trainers can be launched before the
// first is waited on.
Started start(const wintest::TrainerCopy& folder)
{
    Started trainer;
    trainer.process =
        std::make_unique<wintest::ChildProcess>(folder.program(), std::vector<std::wstring>{}, folder.folder());
    return trainer;
}

bool findWindow(Started& trainer)
{
    trainer.window = wintest::findProcessWindow(trainer.process->id(), win32::toWide(windowTitle));
    return trainer.window != nullptr;
}

// The first cycle shows in the clock; the skin was written and applied before it.
bool firstCycleRan(HWND window)
{
    const HWND clock = wintest::controlOf(window, clockLabelName);
    // A missing clock fails at once instead of waiting. Finding the prefix at position 0 means the
    // text starts with it, whatever time follows.
    return clock != nullptr &&
           waitFor([&] { return wintest::otherProcessWindowText(clock).rfind("北京时间：", 0) == 0; });
}

// What the screen shows at `spot` of another process's window, near enough:
// the screen may round a colour by a few steps.
bool showsNear(HWND window, test::Spot spot, Rgb colour)
{
    // Takes a fresh capture on each call, so waitFor can repeat it until the window has been
    // painted.
    return test::closeTo(wintest::grabOtherClient(window).at(spot), colour, 8);
}

// Needs a window already found: posting to a null handle would reach this thread's own queue. It
// returns void because ASSERT_NE requires that, and a failed post ends only this helper, not the
// calling test.
void closeAndWait(Started& trainer)
{
    ASSERT_NE(PostMessageW(trainer.window, WM_CLOSE, 0, 0), FALSE);
    EXPECT_EQ(trainer.process->waitForExit(), 0u);
}

// --- A link where the skin goes ---------------------------------------------

enum class Link { hard, symbolic };

class SkinLink : public testing::TestWithParam<test::Named<Link>> {};

TEST_P(SkinLink, IsReplacedAndWhatItPointedToIsLeftAlone)
{
    const wintest::TrainerCopy folder;
    const wintest::TempFolder elsewhere;
    const std::wstring other = elsewhere.path() + L"notes.txt";
    ASSERT_TRUE(wintest::writeFile(other, othersWords));
    if (GetParam().value == Link::hard) {
        // The new name comes first and the existing file second; both must lie on the same volume.
        ASSERT_NE(CreateHardLinkW(folder.skin().c_str(), other.c_str(), nullptr), FALSE);
    } else {
        ASSERT_TRUE(makeSymbolicLink(folder.skin(), other)) << "no symbolic link could be made";
    }
    // Checked before the start: without a working link, the later check that the target is
    // unchanged would prove nothing.
    ASSERT_EQ(wintest::fileBytes(folder.skin()), othersWords) << "the link does not lead to the file";

    Started trainer = start(folder);
    ASSERT_TRUE(findWindow(trainer)) << "no window titled " << windowTitle;
    ASSERT_TRUE(firstCycleRan(trainer.window));
    EXPECT_EQ(wintest::fileBytes(folder.skin()), copyOf(embeddedSkin()));
    EXPECT_EQ(wintest::fileBytes(other), othersWords) << "written through the link";
    // Comparing the exact set also catches a leftover temporary file. The parentheses keep the
    // macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(namesIn(folder.folder()), (std::set<std::wstring>{L"1.skn", L"tarvolin.exe"}))
        << narrow(namesIn(folder.folder()));
    EXPECT_EQ(namesIn(elsewhere.path()), std::set<std::wstring>{L"notes.txt"});
    EXPECT_TRUE(waitFor([&] { return showsNear(trainer.window, {2, 2}, test::nightBlue); })) << "not drawn in the skin";
    closeAndWait(trainer);
}

INSTANTIATE_TEST_SUITE_P(Links, SkinLink,
                         testing::Values(test::Named<Link>{"HardLink", Link::hard},
                                         test::Named<Link>{"SymbolicLink", Link::symbolic}),
                         test::caseName);

// --- Several started together -----------------------------------------------

TEST(SkinFileTogether, TrainersStartedTogetherEachShowTheWholeSkin)
{
    const wintest::TrainerCopy folder;
    // Old content that differs from the embedded skin, so the final comparison cannot pass unless
    // a trainer replaced the file.
    ASSERT_TRUE(wintest::writeFile(folder.skin(), std::vector<std::byte>(20'000, std::byte{'o'})));
    constexpr int count = 4;
    std::vector<Started> trainers;
    for (int i = 0; i < count; ++i) {
        // All are launched before any window is looked for, which gives their writes to the one
        // skin file a chance to overlap.
        trainers.push_back(start(folder));
    }
    const test::Box edit = test::placeOf(test::firstEdit);
    ASSERT_GT(edit.area(), 0);
    // The right end of the first edit box: its well, clear of text and caret.
    const test::Spot well{edit.right - 5, edit.top + edit.height() / 2};
    for (Started& trainer : trainers) {
        ASSERT_TRUE(findWindow(trainer)) << "no window titled " << windowTitle;
    }
    for (std::size_t i = 0; i < trainers.size(); ++i) {
        SCOPED_TRACE("trainer " + std::to_string(i));
        const HWND window = trainers[i].window;
        // The windows may cover one another and the colours are read from the screen, so each is
        // raised before its turn. The zero position and size are ignored because of the flags.
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        EXPECT_TRUE(waitFor([&] { return showsNear(window, {2, 2}, test::nightBlue); })) << "no skinned window";
        // The first spot alone could pass with a skin cut short; this colour comes from its end.
        EXPECT_TRUE(waitFor([&] { return showsNear(window, well, test::shippedEditWell); }))
            << "the skin's end is missing";
    }
    for (Started& trainer : trainers) {
        closeAndWait(trainer);
    }
    // Read only after every trainer has exited, when none can still be writing.
    EXPECT_EQ(wintest::fileBytes(folder.skin()), copyOf(embeddedSkin()));
    EXPECT_EQ(namesIn(folder.folder()), (std::set<std::wstring>{L"1.skn", L"tarvolin.exe"}))
        << narrow(namesIn(folder.folder()));
}

// --- What cannot be replaced ----------------------------------------------

using wintest::SkinObstacle;

class SkinInTheWayLeavesNoTemporaryFile : public testing::TestWithParam<test::Named<SkinObstacle>> {};

TEST_P(SkinInTheWayLeavesNoTemporaryFile, WindowOpensAndTheFolderHoldsWhatItHeld)
{
    const wintest::TrainerCopy folder;
    const std::vector<std::byte> old = copyOf(bytesOf("TARVOLIN-SKIN 1\nwindow.background = #203040\n"));
    // Outlives the branch below so that the file stays held while the trainer runs; it remains
    // empty in the folder case.
    win32::UniqueHandle holder;
    if (GetParam().value == SkinObstacle::folder) {
        ASSERT_NE(CreateDirectoryW(folder.skin().c_str(), nullptr), FALSE);
    } else {
        ASSERT_TRUE(wintest::writeFile(folder.skin(), old));
        // With FILE_SHARE_READ others may still open the file to read, provided they share writing
        // with the holder, but cannot write or delete it. With 0 they can do none of these.
        const DWORD share = GetParam().value == SkinObstacle::heldSharingReads ? FILE_SHARE_READ : 0;
        holder = win32::UniqueHandle(CreateFileW(folder.skin().c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
    }

    Started trainer = start(folder);
    ASSERT_TRUE(findWindow(trainer)) << "no window titled " << windowTitle;
    ASSERT_TRUE(firstCycleRan(trainer.window));
    EXPECT_EQ(namesIn(folder.folder()), (std::set<std::wstring>{L"1.skn", L"tarvolin.exe"}))
        << narrow(namesIn(folder.folder()));
    closeAndWait(trainer);
    // The hold must end before the file is read back: a share mode of 0 also shuts out further
    // opens from this same process.
    holder.reset();
    if (GetParam().value == SkinObstacle::folder) {
        EXPECT_NE(GetFileAttributesW(folder.skin().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    } else {
        EXPECT_EQ(wintest::fileBytes(folder.skin()), old);
    }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, SkinInTheWayLeavesNoTemporaryFile, testing::ValuesIn(wintest::skinObstacles()),
                         test::caseName);

} // namespace
} // namespace tarvolin
