// SPDX-License-Identifier: GPL-3.0-or-later
// What the privileged helper costs a refresh cycle: the real helper, started
// from the file it is given (a copy holding its capability), asked for what
// the trainer asks a cycle with every lock on, twelve reads and twelve writes,
// over and over, against two emulators of this user:
//   - the simulator as it is, a short maps file;
//   - a stand-in with a maps file the size of Wine's, a few hundred lines,
//     most of them above the cheat table's pages and some below.
// It speaks whichever wire the helper speaks: one request a cycle holding all
// twenty-four items (platform/linux/wire/helper_protocol.h), or, to a helper built
// before that, one request an item ("R <pid> <ADDR>", "W <pid> <ADDR> <value>",
// each answered "OK <value>", "NO" or "ERR <errno>").
//
//   helper_bench HELPER [--batches B] [--cycles C]
//
// Run it as the emulator's user, not as root: the helper serves only the user
// who started it. It prints "key value" lines: per emulator the maps file's
// lines, the requests a cycle, the median wall time of one cycle (sent to
// answered) and the median of the helper's own CPU time a cycle, taken from
// its scheduler's count over each batch of C cycles (B batches).

#include "bench/statistics.h"
#include "memory/cheat_table.h"
#include "memory/hex_text.h"
#include "platform/linux/wire/helper_protocol.h"
#include "platform/posix/unique_fd.h"
#include "sim/game.h"
#include "tests/support/child_process.h"
#include "tests/support/helper_on_socket.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Wine's maps for a 32-bit program: a few dozen lines below the table's pages
// (its own heaps and the .nls files), the rest above (the DLLs, the Unix
// libraries); most name a file. This one gets 50 below and 350 above, one page
// each, a file's page and an anonymous one in turn so that none merge.
constexpr std::uintptr_t belowTable = 0x10000000;
constexpr std::uintptr_t aboveTable = 0x60000000;
constexpr int linesBelow = 50;
constexpr int linesAbove = 350;

[[noreturn]] void fail(const std::string& why)
{
    throw std::runtime_error(why);
}

// A process named demul.exe holding the table's pages and Wine's share of
// other mappings; forked before this program starts any thread.
class WineSizedStandIn {
public:
    WineSizedStandIn()
    {
        std::array<int, 2> ready{-1, -1};
        if (pipe2(ready.data(), O_CLOEXEC) != 0) {
            fail("no pipe");
        }
        UniqueFd readEnd(ready[0]);
        UniqueFd writeEnd(ready[1]);
        pid_ = fork();
        if (pid_ == 0) {
            readEnd.reset();
            const char done = mapAll() ? 'y' : 'n';
            (void)!write(writeEnd.get(), &done, 1);
            writeEnd.reset();
            for (;;) {
                pause();
            }
        }
        if (pid_ < 0) {
            fail("no fork");
        }
        writeEnd.reset();
        char done = 'n';
        if (read(readEnd.get(), &done, 1) != 1 || done != 'y') {
            fail("the Wine-sized stand-in could not lay out its mappings");
        }
    }
    ~WineSizedStandIn()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    WineSizedStandIn(const WineSizedStandIn&) = delete;
    WineSizedStandIn& operator=(const WineSizedStandIn&) = delete;

    [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

private:
    // In the child, which never returns from the fork's side.
    static bool mapAll()
    {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || prctl(PR_SET_NAME, "demul.exe") != 0) {
            return false;
        }
        const UniqueFd file(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
        const auto place = [&](std::uintptr_t at, std::size_t size, bool named) {
            void* wanted = reinterpret_cast<void*>(at);
            void* got = named ? mmap(wanted, size, PROT_READ, MAP_PRIVATE | MAP_FIXED_NOREPLACE, file.get(), 0)
                              : mmap(wanted, size, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            return got == wanted;
        };
        bool placed = static_cast<bool>(file) && place(sim::reservedBegin, sim::reservedSize, false);
        for (int i = 0; placed && i < linesBelow; ++i) {
            placed = place(belowTable + static_cast<std::uintptr_t>(i) * sim::pageSize, sim::pageSize, i % 2 == 0);
        }
        for (int i = 0; placed && i < linesAbove; ++i) {
            placed = place(aboveTable + static_cast<std::uintptr_t>(i) * sim::pageSize, sim::pageSize, i % 2 == 0);
        }
        return placed;
    }

    pid_t pid_ = -1;
};

// The helper as the trainer starts it (tests/support/helper_on_socket.h),
// with nothing in its environment; a benchmark stops at its first failure.
class Helper {
public:
    explicit Helper(const std::string& program) : helper_(program) {}

    // The answer to one datagram.
    std::string ask(const std::string& message)
    {
        if (!helper_.send(message)) {
            fail("the helper is gone (did it start? is it built for this machine?)");
        }
        std::string answer = helper_.reply(std::chrono::seconds(2));
        if (answer == test::noReply) {
            fail("the helper hung up or did not answer within 2 s");
        }
        return answer;
    }

    // The scheduler's count of the helper's CPU time, in µs.
    [[nodiscard]] double cpuUs() const
    {
        std::ifstream stat("/proc/" + std::to_string(helper_.pid()) + "/schedstat");
        double ns = 0;
        if (!(stat >> ns)) {
            fail("no schedstat for the helper");
        }
        return ns / 1000;
    }

private:
    test::HelperOnSocket helper_;
};

enum class Wire { requestACycle, requestAnItem };

// The trainer's cycle with every lock on: the twelve readouts, then the twelve locks.
std::vector<helper::Item> cycleItems()
{
    std::vector<helper::Item> items;
    for (const CheatEntry& entry : cheatTable) {
        items.push_back({helper::Operation::read, hexTextToInt(entry.readoutAddress), 0});
    }
    for (const CheatEntry& entry : cheatTable) {
        items.push_back({helper::Operation::write, hexTextToInt(entry.lockAddress), entry.lockValue});
    }
    return items;
}

std::string itemMessage(std::uint32_t pid, const helper::Item& item)
{
    std::array<char, 64> text{};
    const int n = item.operation == helper::Operation::read
                      ? std::snprintf(text.data(), text.size(), "R %u %08X", pid, item.address)
                      : std::snprintf(text.data(), text.size(), "W %u %08X %d", pid, item.address, item.value);
    return {text.data(), static_cast<std::size_t>(n)};
}

std::vector<std::string> cycleMessages(Wire wire, std::uint32_t pid)
{
    const std::vector<helper::Item> items = cycleItems();
    if (wire == Wire::requestACycle) {
        return {helper::formatRequest({pid, items})};
    }
    std::vector<std::string> messages;
    for (const helper::Item& item : items) {
        messages.push_back(itemMessage(pid, item));
    }
    return messages;
}

// Every item moved, or why not.
bool allDone(Wire wire, const std::string& answer)
{
    if (wire == Wire::requestAnItem) {
        return answer.rfind("OK ", 0) == 0;
    }
    const auto replies = helper::parseReplies(answer, cycleItems().size());
    if (!replies) {
        return false;
    }
    for (const helper::Reply& reply : *replies) {
        if (reply.outcome != helper::ItemOutcome::done) {
            return false;
        }
    }
    return true;
}

// A helper that takes the whole cycle answers it item by item; one built
// before refuses it as a whole and answers a single item.
Wire wireOf(Helper& helper, std::uint32_t pid)
{
    const std::string whole = helper.ask(cycleMessages(Wire::requestACycle, pid).front());
    if (allDone(Wire::requestACycle, whole)) {
        return Wire::requestACycle;
    }
    const std::string one = helper.ask(cycleMessages(Wire::requestAnItem, pid).front());
    if (allDone(Wire::requestAnItem, one)) {
        return Wire::requestAnItem;
    }
    fail("the helper moved nothing; to the whole cycle it said \"" + whole + "\", to one item \"" + one +
         "\" (ERR 1: it has no capability)");
}

std::size_t mapsLines(std::uint32_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::size_t lines = 0;
    for (std::string line; std::getline(maps, line);) {
        ++lines;
    }
    return lines;
}

struct Figures {
    std::size_t requests = 0;
    double wallUs = 0;
    double helperCpuUs = 0;
};

Figures measure(Helper& helper, Wire wire, std::uint32_t pid, int batches, int cycles)
{
    const std::vector<std::string> messages = cycleMessages(wire, pid);
    const auto cycle = [&] {
        for (const std::string& message : messages) {
            const std::string answer = helper.ask(message);
            if (!allDone(wire, answer)) {
                fail("the helper did not move everything: \"" + answer + "\" to \"" + message + "\"");
            }
        }
    };
    for (int i = 0; i < 100; ++i) {
        cycle();
    }
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int batch = 0; batch < batches; ++batch) {
        const double cpuBefore = helper.cpuUs();
        for (int i = 0; i < cycles; ++i) {
            const auto start = Clock::now();
            cycle();
            wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        cpu.push_back((helper.cpuUs() - cpuBefore) / cycles);
    }
    return {messages.size(), median(wall), median(cpu)};
}

void report(const char* key, std::uint32_t pid, const Figures& figures)
{
    std::printf("%s-maps-lines %zu\n", key, mapsLines(pid));
    std::printf("%s-requests-per-cycle %zu\n", key, figures.requests);
    std::printf("%s-wall-median-us %.1f\n", key, figures.wallUs);
    std::printf("%s-helper-cpu-median-us %.1f\n", key, figures.helperCpuUs);
}

int positive(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value <= 0 || value > 100000) {
        fail(std::string("not a count: ") + text);
    }
    return static_cast<int>(value);
}

int run(int argc, char** argv)
{
    if (argc < 2 || argc % 2 != 0) {
        std::fputs("usage: helper_bench HELPER [--batches B] [--cycles C]\n", stderr);
        return 2;
    }
    const std::string program = argv[1];
    int batches = 31;
    int cycles = 100;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--batches") {
            batches = positive(argv[i + 1]);
        } else if (option == "--cycles") {
            cycles = positive(argv[i + 1]);
        } else {
            fail("unknown option " + std::string(option));
        }
    }
    if (getuid() == 0) {
        fail("run it as the emulator's user, not as root");
    }
    const WineSizedStandIn wineSized;
    test::SimProcess simulator;
    Helper helper(program);
    const Wire wire = wireOf(helper, simulator.pid());
    std::printf("wire %s\n", wire == Wire::requestACycle ? "one-request-a-cycle" : "one-request-an-item");
    report("simulator", simulator.pid(), measure(helper, wire, simulator.pid(), batches, cycles));
    report("wine-sized", wineSized.pid(), measure(helper, wire, wineSized.pid(), batches, cycles));
    // The locks landed where the simulator keeps its values.
    for (const CheatEntry& entry : cheatTable) {
        if (simulator.get(hexTextToInt(entry.lockAddress)) != entry.lockValue) {
            fail("the simulator does not hold the lock value at " + std::string(entry.lockAddress));
        }
    }
    return 0;
}

} // namespace
} // namespace tarvolin::bench

int main(int argc, char** argv)
{
    try {
        return tarvolin::bench::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "helper_bench: %s\n", error.what());
        return 1;
    }
}
