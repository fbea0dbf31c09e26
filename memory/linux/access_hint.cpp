// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/linux/access_hint.h"

#include <fstream>
#include <utility>

namespace tarvolin {

void AccessHint::refused(const std::string& cause, const std::string& fix)
{
    // The flag is set even when out_ is null, so only the first call can print, whatever cause
    // later calls bring.
    if (std::exchange(shown_, true) || out_ == nullptr) {
        return;
    }
    std::ifstream file(procRoot_ + "/sys/kernel/yama/ptrace_scope");
    std::string scope;
    // If the file cannot be read, scope stays empty and the message shows "?".
    file >> scope;
    std::fprintf(out_,
                 "tarvolin: the system refused access to demul.exe's memory (kernel.yama.ptrace_scope=%s); %s%s%s\n",
                 scope.empty() ? "?" : scope.c_str(), cause.c_str(), fix.empty() ? "" : "; ", fix.c_str());
    std::fflush(out_);
}

} // namespace tarvolin
