// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bytes and text as tests hand them to the program and compare what comes
// back; portable.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {

// The bytes of `text` where they stand: the span lives as long as `text`.
inline std::span<const std::byte> bytesOf(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// A copy of `bytes`, to keep or to compare with bytes a call gave back.
inline std::vector<std::byte> copyOf(std::span<const std::byte> bytes)
{
    return {bytes.begin(), bytes.end()};
}

// `bytes` as text, to compare with a file's text.
inline std::string textOf(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace tarvolin::test
