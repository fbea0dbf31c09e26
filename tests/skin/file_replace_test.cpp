// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file through a temporary one beside it, on a file system in
// memory that can fail at every step: the target ends up complete or as it
// was, and no temporary file outlives the call.

#include "app/file_replace.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {
namespace {

using test::bytesOf;

// Runs replaceFile against a disk kept in a map, where an entry is a kind and its bytes. A case
// lays out the disk, the call runs, and the whole map is compared with the one expected, so a
// changed bystander or a forgotten temporary file shows up as plainly as a wrong target.
// FakeFileSystem and its File share the map and the set of open paths; queued tokens decide which
// temporary names are tried, and the fail flags decide which step breaks. The last tests check
// temporary names and tokens on their own.
struct Entry {
    PathKind kind = PathKind::regularFile;
    std::string bytes;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// A File keeps a reference to this object and writes straight into its entries, so it must be gone
// before the fake is. Parent folders are not modelled: a path can be created without an entry for
// its folder.
class FakeFileSystem final : public FileSystem {
public:
    std::map<std::string, Entry> entries;
    bool createFails = false;
    bool writeFails = false;
    bool closeFails = false;
    bool renameFails = false;
    // Tokens handed out first; then 1000, 1001...
    std::deque<std::uint64_t> tokens;
    // Runs in the middle of every write.
    std::function<void()> duringWrite;
    // Paths renamed or removed while still open: Windows refuses both.
    std::vector<std::string> touchedWhileOpen;
    // Paths whose File is neither closed nor destroyed yet: createNew adds them, close or the
    // destructor takes them out.
    std::set<std::string> open;

    PathKind kindOf(const std::string& path) override
    {
        const auto found = entries.find(path);
        return found == entries.end() ? PathKind::absent : found->second.kind;
    }

    // The taken name is checked before createFails, so a name in use gives exists, after which
    // another name is worth trying, and not failed.
    CreateResult createNew(const std::string& path, std::unique_ptr<NewFile>& file) override
    {
        if (entries.contains(path)) {
            return CreateResult::exists;
        }
        if (createFails) {
            return CreateResult::failed;
        }
        // The empty file is on the disk at once, before the first write, so a caller that gives up
        // later has to remove it.
        entries[path] = Entry{};
        open.insert(path);
        file = std::make_unique<File>(*this, path);
        return CreateResult::created;
    }

    // Replaces an entry of any kind, a folder too, so refusing a folder in the way is left to the
    // code under test.
    bool rename(const std::string& from, const std::string& to) override
    {
        // Noted before anything can fail: even a refused rename counts as touching an open file.
        noteIfOpen(from);
        if (renameFails || !entries.contains(from)) {
            return false;
        }
        // The name is replaced, whatever it was: a link is not followed.
        entries[to] = entries[from];
        entries.erase(from);
        return true;
    }

    bool remove(const std::string& path) override
    {
        noteIfOpen(path);
        return entries.erase(path) == 1;
    }

    // Queued tokens let a test choose the temporary names, even the same one again and again;
    // after them the counter gives names that do not repeat.
    std::uint64_t freshToken() override
    {
        if (tokens.empty()) {
            return nextToken_++;
        }
        const std::uint64_t token = tokens.front();
        tokens.pop_front();
        return token;
    }

private:
    class File final : public NewFile {
    public:
        File(FakeFileSystem& system, std::string path) : system_(system), path_(std::move(path)) {}
        // Covers a File dropped without close; after a close the path is already out of the set
        // and this does nothing.
        ~File() override { system_.open.erase(path_); }
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        bool write(std::span<const std::byte> bytes) override
        {
            // A std::map keeps references valid while other keys are added or assigned, so the
            // hook below may change the target, but it must not erase this file's own entry.
            std::string& content = system_.entries.at(path_).bytes;
            const auto* text = reinterpret_cast<const char*>(bytes.data());
            // Half of it lands either way, as on a full disk.
            content.append(text, bytes.size() / 2);
            // Called before writeFails is looked at, so it runs in a failing write too.
            if (system_.duringWrite) {
                system_.duringWrite();
            }
            if (system_.writeFails) {
                return false;
            }
            // The rest is taken as a difference so that odd sizes lose nothing: 5 bytes land as 2
            // and then 3.
            content.append(text + bytes.size() / 2, bytes.size() - bytes.size() / 2);
            return true;
        }

        bool close() override
        {
            // The path leaves the set even when close reports failure, so the caller may then
            // remove the file without being noted.
            system_.open.erase(path_);
            return !system_.closeFails;
        }

    private:
        FakeFileSystem& system_;
        std::string path_;
    };

    void noteIfOpen(const std::string& path)
    {
        if (open.contains(path)) {
            touchedWhileOpen.push_back(path);
        }
    }

    std::uint64_t nextToken_ = 1000;
};

const std::string target = "/data/tarvolin/1.skn";
const std::string other = "/data/notes.txt";
constexpr std::string_view newBytes = "TARVOLIN-SKIN 1\nwindow.background = #102030\n";

// The flag replaced is both what replaceFile must return and whether the target must hold the new
// bytes afterwards.
struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> layOut;
    bool replaced;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ReplaceFile : public testing::TestWithParam<Case> {};

TEST_P(ReplaceFile, TargetIsCompleteOrAsItWasAndNoTemporaryFileIsLeft)
{
    FakeFileSystem files;
    // Someone else's file, which nothing may change.
    files.entries[other] = Entry{PathKind::regularFile, "the user's own words"};
    GetParam().layOut(files);
    // Taken after layOut, so temporary names that a case has occupied are also expected to stay as
    // they are.
    const std::map<std::string, Entry> before = files.entries;

    EXPECT_EQ(replaceFile(files, target, bytesOf(newBytes)), GetParam().replaced);

    std::map<std::string, Entry> expected = before;
    if (GetParam().replaced) {
        expected[target] = Entry{PathKind::regularFile, std::string(newBytes)};
    }
    EXPECT_EQ(files.entries, expected);
    // gtest builds the message only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(files.touchedWhileOpen.empty()) << "renamed or removed while open: " << files.touchedWhileOpen.front();
    EXPECT_TRUE(files.open.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFile,
    testing::Values(
        Case{"NothingThere", [](FakeFileSystem&) {}, true},
        Case{"AnOlderLongerFile",
             [](FakeFileSystem& f) {
                 // Far longer than the 44 new bytes, so a tail left by overwriting in place would
                 // show.
                 f.entries[target] = Entry{PathKind::regularFile, std::string(5000, 'x')};
             },
             true},
        // The fake's rename puts the new file in the link's place: what the
        // link pointed to stays as it was.
        Case{"ALinkToAnotherFile",
             [](FakeFileSystem& f) {
                 // The fake keeps a link's destination in its bytes; the user's file there is part
                 // of the comparison.
                 f.entries[target] = Entry{PathKind::link, other};
             },
             true},
        Case{"AFolderInTheWay",
             [](FakeFileSystem& f) {
                 f.entries[target] = Entry{PathKind::directory, ""};
             },
             false},
        Case{"AFifoInTheWay",
             [](FakeFileSystem& f) {
                 f.entries[target] = Entry{PathKind::other, ""};
             },
             false},
        Case{"FolderTakesNoNewFile", [](FakeFileSystem& f) { f.createFails = true; }, false},
        Case{"TheFirstNamesAreTaken",
             [](FakeFileSystem& f) {
                 // The names for 7, 8 and 9 are taken, so the fourth try gets the counter's 1000
                 // and succeeds.
                 for (const std::uint64_t token : {7u, 8u, 9u}) {
                     f.entries[temporaryPathBeside(target, token)] = Entry{PathKind::regularFile, "another's"};
                     f.tokens.push_back(token);
                 }
             },
             true},
        Case{"EveryNameIsTaken",
             [](FakeFileSystem& f) {
                 f.entries[temporaryPathBeside(target, 7)] = Entry{PathKind::link, "another's"};
                 // One more 7 than there may be tries, so the queue cannot run dry and let the
                 // counter offer a free name.
                 f.tokens.assign(temporaryNameAttempts + 1, 7);
             },
             false},
        Case{"WriteFails", [](FakeFileSystem& f) { f.writeFails = true; }, false},
        Case{"CloseFails", [](FakeFileSystem& f) { f.closeFails = true; }, false},
        Case{"RenameFails", [](FakeFileSystem& f) { f.renameFails = true; }, false}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(ReplaceFile, WhatLiesThereIsLookedAtAfterTheBytesAreWritten)
{
    FakeFileSystem files;
    files.entries[target] = Entry{PathKind::regularFile, "old"};
    // The target is a regular file when the call starts and a folder halfway through the write. A
    // check made only beforehand would let the fake's rename replace the folder.
    files.duringWrite = [&files] { files.entries[target] = Entry{PathKind::directory, ""}; };
    EXPECT_FALSE(replaceFile(files, target, bytesOf(newBytes)));
    const std::map<std::string, Entry> expected{{target, Entry{PathKind::directory, ""}}};
    EXPECT_EQ(files.entries, expected);
}

TEST(ReplaceFile, TriesAFreshNameForEveryTakenOneAndThenGivesUp)
{
    FakeFileSystem files;
    files.entries[temporaryPathBeside(target, 5)] = Entry{};
    // Every permitted try meets the taken name for 5, so the 6 must still be queued after the
    // call.
    files.tokens.assign(temporaryNameAttempts, 5);
    files.tokens.push_back(6);
    EXPECT_FALSE(replaceFile(files, target, bytesOf(newBytes))) << "one name more than it may try";
    EXPECT_EQ(files.tokens.size(), 1u);

    // This also drops the 6 left from the first call. One 5 fewer puts the free name on the last
    // permitted try.
    files.tokens.assign(temporaryNameAttempts - 1, 5);
    files.tokens.push_back(6);
    EXPECT_TRUE(replaceFile(files, target, bytesOf(newBytes))) << "the last name it may try is free";
    EXPECT_EQ(files.entries.at(target).bytes, newBytes);
}

TEST(ReplaceFile, OnlyFilesAndLinksGiveWay)
{
    EXPECT_TRUE(mayReplace(PathKind::absent));
    EXPECT_TRUE(mayReplace(PathKind::regularFile));
    EXPECT_TRUE(mayReplace(PathKind::link));
    EXPECT_FALSE(mayReplace(PathKind::directory));
    EXPECT_FALSE(mayReplace(PathKind::other));
}

TEST(TemporaryPath, LiesBesideTheTargetAndDiffersByToken)
{
    // The token becomes sixteen lower-case hex digits, with its leading zero kept.
    EXPECT_EQ(temporaryPathBeside("/home/u/.local/share/tarvolin/1.skn", 0x0123456789ABCDEFu),
              "/home/u/.local/share/tarvolin/1.skn.0123456789abcdef.tmp");
    EXPECT_EQ(temporaryPathBeside("C:\\Games\\1.skn", 0), "C:\\Games\\1.skn.0000000000000000.tmp");
    EXPECT_NE(temporaryPathBeside("1.skn", 1), temporaryPathBeside("1.skn", 1ull << 63));
}

TEST(TemporaryPath, FreshTokensDiffer)
{
    // The platforms' own token: a generator that starts alike in every
    // process would have two starts race for the same names.
    class Plain final : public FileSystem {
    public:
        // These stubs only complete the class; freshToken is not overridden, so the base class's
        // own version runs.
        PathKind kindOf(const std::string&) override { return PathKind::other; }
        CreateResult createNew(const std::string&, std::unique_ptr<NewFile>&) override { return CreateResult::failed; }
        bool rename(const std::string&, const std::string&) override { return false; }
        bool remove(const std::string&) override { return false; }
    } plain;
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 16; ++i) {
        seen.insert(plain.freshToken());
    }
    EXPECT_EQ(seen.size(), 16u);
}

} // namespace
} // namespace tarvolin
