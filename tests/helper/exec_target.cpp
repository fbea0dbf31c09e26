// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in emulator for the race between the helper's checks and its
// transfer. It keeps a value in the cheat table's health cell, names itself
// demul.exe, closes itself to tracing when its argument is "closed" (made
// non-dumpable, which nobody may then reach), and says "ready". Then, one command a line on standard input:
//   peek        answers the value in the cell
//   thread      answers the id of its second thread, which only waits
//   protect     makes the cell's page read-only, answers "protected"
//   close       makes itself non-dumpable, answers "closed"
//   exec PATH   runs PATH (a set-uid copy of itself, say), which starts over
// It ends when its input does.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <atomic>

namespace {

constexpr std::uintptr_t healthAddress = 0x2C335FAC;
constexpr std::int32_t keptValue = 1234;

} // namespace

int main(int argc, char** argv)
{
    const bool closed = argc == 2 && std::string(argv[1]) == "closed";
    constexpr std::uintptr_t page = healthAddress & ~std::uintptr_t{4095};
    void* mapped = mmap(reinterpret_cast<void*>(page), 4096, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped == MAP_FAILED || prctl(PR_SET_NAME, "demul.exe", 0, 0, 0) != 0 ||
        (closed && prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)) {
        std::perror("exec_target");
        return 1;
    }
    auto* cell = reinterpret_cast<volatile std::int32_t*>(healthAddress);
    *cell = keptValue;
    std::atomic<long> waiterId{0};
    std::thread waiter([&waiterId] {
        waiterId = syscall(SYS_gettid);
        pause();
    });
    waiter.detach();
    while (waiterId == 0) {
        std::this_thread::yield();
    }
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "peek") {
            std::cout << *cell << std::endl;
        } else if (line == "protect") {
            std::cout << (mprotect(mapped, 4096, PROT_READ) == 0 ? "protected" : "not protected") << std::endl;
        } else if (line == "close") {
            std::cout << (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 ? "closed" : "not closed") << std::endl;
        } else if (line == "thread") {
            std::cout << waiterId << std::endl;
        } else if (line.rfind("exec ", 0) == 0) {
            std::string path = line.substr(5);
            char* const args[] = {path.data(), nullptr};
            execv(path.c_str(), args);
            std::perror("execv");
            return 127;
        } else {
            std::cout << "unknown command" << std::endl;
        }
    }
    return 0;
}
