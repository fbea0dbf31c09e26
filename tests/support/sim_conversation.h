// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator's line protocol as a test speaks it, over whatever carries
// the lines: the ready line, a command and its answer, and the lines that are
// not answers (the status line once a second) kept for later. Portable: the
// POSIX and the Win32 process launchers both hand their pipes to it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace tarvolin::test {

// Eight upper-case hexadecimal digits, as the protocol writes an address.
std::string hexAddress(std::uint32_t address);

class SimConversation {
public:
    // Writes one line; the line end is added.
    using Send = std::function<void(const std::string& line)>;
    // The next line without its line end; throws when the deadline passes first.
    using Receive = std::function<std::string(std::chrono::milliseconds deadline)>;

    // Waits for the "ready" line; throws when a bad one or none comes.
    SimConversation(Send send, Receive receive, std::chrono::milliseconds deadline);

    // The identifier the program gave in its "ready" line.
    [[nodiscard]] std::uint32_t readyId() const { return readyId_; }

    // Sends one line and gives its answer without the "= " in front; an error
    // answer is given back, not thrown.
    std::string command(const std::string& line);
    // These throw std::runtime_error on an error answer or none.
    std::int32_t get(std::uint32_t address);
    void set(std::uint32_t address, std::int32_t value);
    void step(int n);
    void quit();

    // The next line that is not an answer.
    std::string nextLine(std::chrono::milliseconds deadline);
    // How many lines that are not answers came while a command waited for
    // its answer, and wait for nextLine.
    [[nodiscard]] std::size_t heldLines() const { return otherLines_.size(); }

private:
    void expectOk(const std::string& line);

    Send send_;
    Receive receive_;
    std::chrono::milliseconds deadline_;
    std::uint32_t readyId_ = 0;
    std::deque<std::string> otherLines_;
};

// Speaks over a started program's standard streams: anything with
// write(text) and readLine(deadline), as both platforms' launchers have.
template <typename Child> SimConversation conversationWith(Child& child, std::chrono::milliseconds deadline)
{
    return SimConversation([&child](const std::string& line) { child.write(line + "\n"); },
                           [&child](std::chrono::milliseconds wait) { return child.readLine(wait); }, deadline);
}

} // namespace tarvolin::test
