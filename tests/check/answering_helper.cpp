// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for tarvolin-helper that answers every item of every request
// with the one answer it is given, until its socket closes: "ERR 1" is what
// a helper without its capability gets from a kernel whose Yama refuses it,
// which this machine need not have.
// Usage: tarvolin-answering-helper ANSWER   (the socket is standard input)

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string answer = argv[1];
    std::array<char, 1024> message{};
    for (;;) {
        const ssize_t n = recv(STDIN_FILENO, message.data(), message.size(), 0);
        if (n <= 0) {
            return n == 0 ? 0 : 1;
        }
        // One answer an item: the items follow the pid, each after a ';'.
        const std::string_view request(message.data(), static_cast<std::size_t>(n));
        const auto items = std::count(request.begin(), request.end(), ';');
        std::string reply;
        for (long i = 0; i < items; ++i) {
            reply += (i == 0 ? "" : ";") + answer;
        }
        if (send(STDIN_FILENO, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
            return 1;
        }
    }
}
