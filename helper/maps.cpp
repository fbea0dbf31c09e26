// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper/maps.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <string>

namespace tarvolin::helper {
namespace {

std::optional<std::uint64_t> hexNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "<low>-<high> <perms> ...", perms as "rw-p".
std::optional<Mapping> mappingOf(std::string_view line)
{
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash == std::string_view::npos || space == std::string_view::npos || dash > space || line.size() < space + 5) {
        return std::nullopt;
    }
    const auto low = hexNumber(line.substr(0, dash));
    const auto high = hexNumber(line.substr(dash + 1, space - dash - 1));
    if (!low || !high || *low >= *high) {
        return std::nullopt;
    }
    return Mapping{*low, *high, line[space + 1] == 'r', line[space + 2] == 'w'};
}

} // namespace

std::optional<std::vector<Mapping>> parseMaps(std::string_view text, std::uint64_t last)
{
    std::vector<Mapping> mappings;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto mapping = mappingOf(text.substr(at, end - at));
        if (!mapping) {
            return std::nullopt;
        }
        mappings.push_back(*mapping);
        if (mapping->low > last) {
            break;
        }
        at = end + 1;
    }
    return mappings;
}

// Wine's maps file lists a few hundred lines, most of them far above the
// table's addresses, and the kernel writes each line only when it is read, as
// many as the read asks for. Small reads stop soon after the table's pages
// (docs/performance.md).
std::optional<std::vector<Mapping>> readMaps(int maps, std::uint64_t last)
{
    std::vector<Mapping> mappings;
    std::string pending;
    std::array<char, 1024> chunk{};
    // From the start each time: the kernel writes the mappings as they are now.
    if (lseek(maps, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    for (ssize_t n = 0; (n = read(maps, chunk.data(), chunk.size())) > 0;) {
        pending.append(chunk.data(), static_cast<std::size_t>(n));
        const std::size_t whole = pending.rfind('\n') + 1; // 0: no whole line yet
        if (whole == 0) {
            continue;
        }
        const auto lines = parseMaps(std::string_view(pending).substr(0, whole - 1), last);
        if (!lines) {
            return std::nullopt;
        }
        mappings.insert(mappings.end(), lines->begin(), lines->end());
        if (!mappings.empty() && mappings.back().low > last) {
            break;
        }
        pending.erase(0, whole);
    }
    return mappings;
}

const Mapping* mappingHolding(std::span<const Mapping> mappings, std::uint32_t address)
{
    const std::uint64_t first = address;
    for (const Mapping& mapping : mappings) {
        if (mapping.low <= first && first + 4 <= mapping.high) {
            return &mapping;
        }
    }
    return nullptr;
}

} // namespace tarvolin::helper
