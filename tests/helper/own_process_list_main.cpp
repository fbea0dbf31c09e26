// main() of the test programs that start simulators named demul.exe. As root,
// the program first moves into a process namespace of its own, with its own
// /proc, so that the only demul.exe it and its trainers can see are its own,
// and no trainer of a test running beside it can write into them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (getuid() == 0 && std::getenv("TARVOLIN_OWN_PROCESS_LIST") == nullptr) {
        setenv("TARVOLIN_OWN_PROCESS_LIST", "1", 1);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> words{"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", self};
        words.insert(words.end(), argv + 1, argv + argc);
        std::vector<char*> args;
        for (std::string& word : words) {
            args.push_back(word.data());
        }
        args.push_back(nullptr);
        execvp("unshare", args.data());
        std::perror("unshare");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
