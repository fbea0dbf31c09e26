// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A process's maps file, read as far as a request's addresses need: which
// pages the process itself may read and write.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarvolin::helper {

// One line of a maps file: [low, high) and whether the process may read and
// write there.
struct Mapping {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool readable = false;
    bool writable = false;
};

// The lines of a maps text up to the first that starts beyond `last`, which
// the kernel lists in address order; none when a line is malformed.
std::optional<std::vector<Mapping>> parseMaps(std::string_view text, std::uint64_t last);
// The same read from an open maps file, from its start.
std::optional<std::vector<Mapping>> readMaps(int maps, std::uint64_t last);
// The mapping that holds all of [address, address + 4), if one does.
const Mapping* mappingHolding(std::span<const Mapping> mappings, std::uint32_t address);

} // namespace tarvolin::helper
