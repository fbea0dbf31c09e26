// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/sim_conversation.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace tarvolin::test {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left(Clock::time_point end)
{
    // Once `end` has passed this gives 0 rather than a negative wait.
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()),
                    std::chrono::milliseconds{0});
}

template <typename Number> bool parseWhole(std::string_view text, Number& number)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The number must fill the text: "12" passes, while "", "12x" and a value too large for Number
    // do not.
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

} // namespace

std::string hexAddress(std::uint32_t address)
{
    char text[16];
    // Padded with zeros: 0x1A2B becomes "00001A2B".
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(address));
    return text;
}

SimConversation::SimConversation(Send send, Receive receive, std::chrono::milliseconds deadline)
    : send_(std::move(send)), receive_(std::move(receive)), deadline_(deadline)
{
    // One end for the whole wait, so other lines coming in do not prolong it. The loop is left
    // only by a ready line or by a throw, receive_'s own at the deadline included.
    const auto end = Clock::now() + deadline_;
    for (;;) {
        std::string line = receive_(left(end));
        if (line.starts_with("ready ")) {
            if (!parseWhole(std::string_view(line).substr(6), readyId_)) {
                throw std::runtime_error("bad ready line: " + line);
            }
            return;
        }
        otherLines_.push_back(std::move(line));
    }
}

std::string SimConversation::command(const std::string& line)
{
    send_(line);
    const auto end = Clock::now() + deadline_;
    for (;;) {
        std::string reply = receive_(left(end));
        // The first "= " line is taken as this command's answer, as nothing in the protocol ties
        // the two together: "= 42" gives "42". Lines before it are queued in order for nextLine().
        if (reply.starts_with("= ")) {
            return reply.substr(2);
        }
        otherLines_.push_back(std::move(reply));
    }
}

std::int32_t SimConversation::get(std::uint32_t address)
{
    const std::string reply = command("get " + hexAddress(address));
    std::int32_t value = 0;
    // An error answer is no number, so it ends up here and is thrown with its text.
    if (!parseWhole(reply, value)) {
        throw std::runtime_error("get " + hexAddress(address) + " answered: " + reply);
    }
    return value;
}

void SimConversation::expectOk(const std::string& line)
{
    if (const std::string reply = command(line); reply != "ok") {
        throw std::runtime_error(line + " answered: " + reply);
    }
}

void SimConversation::set(std::uint32_t address, std::int32_t value)
{
    expectOk("set " + hexAddress(address) + " " + std::to_string(value));
}

void SimConversation::step(int n)
{
    expectOk("step " + std::to_string(n));
}

void SimConversation::quit()
{
    expectOk("quit");
}

std::string SimConversation::nextLine(std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    for (;;) {
        // Kept lines came before anything still unread, so they go first, and without waiting.
        if (!otherLines_.empty()) {
            std::string line = std::move(otherLines_.front());
            otherLines_.pop_front();
            return line;
        }
        std::string line = receive_(left(end));
        // No command is waiting here, so an answer, such as one that came after its command's
        // deadline, is dropped.
        if (!line.starts_with("= ")) {
            return line;
        }
    }
}

} // namespace tarvolin::test
