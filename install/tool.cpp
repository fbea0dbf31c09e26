// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/tool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvolin::install {

bool asRoot()
{
    // The effective uid decides, whoever started the process.
    return geteuid() == 0;
}

// Reads errno, so call it before anything else can overwrite it.
Refusal failure(const std::string& path)
{
    return refuse(path + ": " + std::strerror(errno));
}

void say(const std::string& line)
{
    std::fprintf(stderr, "tarvolin: %s\n", line.c_str());
}

void progress(const std::string& line)
{
    // Passed as an argument, a % in a path prints unchanged.
    std::printf("-- %s\n", line.c_str());
}

} // namespace tarvolin::install
