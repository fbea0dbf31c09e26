// SPDX-License-Identifier: GPL-3.0-or-later
// A process that changes its own name when told to, for tests of the process
// list. Reads commands on standard input, one a line, and answers each on
// standard output:
//   rename NAME        prctl(PR_SET_NAME), answers "renamed"
//   exec PATH          execs PATH (a link to this program: the new name is the
//                      link's file name), which says "ready" again
//   thread-exec PATH   the same from a second thread, which takes over the
//                      process's identifier as the first thread goes
//   exit               ends at once
// It says "ready" when it starts, and ends when its input does.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

[[noreturn]] void execSelf(const std::string& path)
{
    const std::string copy = path;
    char* const argv[] = {const_cast<char*>(copy.c_str()), nullptr};
    execv(copy.c_str(), argv);
    std::perror("execv");
    std::_Exit(127);
}

} // namespace

int main()
{
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (command == "rename") {
            prctl(PR_SET_NAME, argument.c_str(), 0, 0, 0);
            std::cout << "renamed" << std::endl;
        } else if (command == "exec") {
            execSelf(argument);
        } else if (command == "thread-exec") {
            std::thread([argument] { execSelf(argument); }).join();
        } else if (command == "exit") {
            std::_Exit(0);
        } else {
            std::cout << "unknown command" << std::endl;
        }
    }
    return 0;
}
