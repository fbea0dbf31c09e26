// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/process_lookup.h"

namespace tarvolin {
namespace {

// Finds a process by the start of its file name: both texts are cut at their first NUL and
// compared byte by byte, ASCII letters folded to lower case. The platform is asked whether an
// entry may be the target only once its name has matched, and the first entry to pass both tests
// ends the walk.
constexpr unsigned char foldAsciiCase(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

std::string_view untilNul(std::string_view text) noexcept
{
    return text.substr(0, text.find('\0'));
}

} // namespace

bool nameMatches(std::string_view searched, std::string_view exeFile) noexcept
{
    searched = untilNul(searched);
    exeFile = untilNul(exeFile);
    // An empty searched name gets past this test and the loop, so it matches every entry.
    if (exeFile.size() < searched.size()) {
        return false;
    }
    for (std::size_t i = 0; i < searched.size(); ++i) {
        if (foldAsciiCase(static_cast<unsigned char>(searched[i])) !=
            foldAsciiCase(static_cast<unsigned char>(exeFile[i]))) {
            return false;
        }
    }
    return true;
}

std::uint32_t findProcessByName(ProcessPlatform& platform, std::string_view name)
{
    const auto snapshot = platform.snapshotProcesses();
    if (!snapshot) {
        return 0;
    }
    ProcessEntry entry;
    while (snapshot->next(entry)) {
        if (nameMatches(name, entry.exeFile) && snapshot->mayBeTarget(entry)) {
            return entry.id;
        }
    }
    return 0;
}

} // namespace tarvolin
