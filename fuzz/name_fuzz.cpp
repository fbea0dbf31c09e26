// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry: the lookup's matching rule on any two names. The input is
// the searched name, a newline, then a process's name; both may hold any byte,
// NULs included. The rule is checked against strncasecmp in the C locale,
// which folds only A to Z and, like the Windows comparison, stops at a NUL in
// either text, and against a few properties of its own.
#include "fuzz/require.h"
#include "memory/process_lookup.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using tarvolin::fuzz::require;

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view searched = input.substr(0, newline);
    const std::string_view exeFile = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    const bool matches = tarvolin::nameMatches(searched, exeFile);
    // c_str() ends both at their first NUL, as the platform's texts do.
    const std::string s(searched);
    const std::string e(exeFile);
    require(matches == (strncasecmp(s.c_str(), e.c_str(), std::strlen(s.c_str())) == 0));

    // Anything that begins with the searched name, in any case, matches.
    require(tarvolin::nameMatches(searched, searched));
    require(tarvolin::nameMatches(searched, upper(searched) + std::string(exeFile)));
    require(tarvolin::nameMatches(upper(searched), searched));
    // The empty name matches everything; nothing but the empty text matches
    // a name that is longer.
    require(tarvolin::nameMatches({}, exeFile));
    if (matches && std::strlen(s.c_str()) > 0) {
        require(!tarvolin::nameMatches(std::string(s.c_str()) + "\x01",
                                       std::string(e.c_str()).substr(0, std::strlen(s.c_str()))));
    }
    return 0;
}
