// SPDX-License-Identifier: GPL-3.0-or-later
// refuse-process-vm [--] PROGRAM [ARGUMENT...]: runs PROGRAM where the kernel
// answers process_vm_readv and process_vm_writev with EPERM, as a kernel with
// Yama answers a trainer (tests/support/refuse_process_vm.h). Started by root,
// the programs below it still gain their files' capabilities; started by
// anyone else it must set no_new_privs first, says so, and none does.
// Exit codes as env's: 125 when the filter did not take, 126 when PROGRAM
// cannot run, 127 when there is no PROGRAM.

#include "tests/support/refuse_process_vm.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char** argv)
{
    using tarvolin::test::VmRefusal;
    int first = 1;
    if (first < argc && std::string_view(argv[first]) == "--") {
        ++first;
    }
    if (first >= argc) {
        std::fputs("usage: refuse-process-vm [--] PROGRAM [ARGUMENT...]\n", stderr);
        return 125;
    }
    switch (tarvolin::test::refuseProcessVm()) {
    case VmRefusal::notInstalled:
        std::fprintf(stderr, "refuse-process-vm: the kernel did not take the filter: %s\n", std::strerror(errno));
        return 125;
    case VmRefusal::noNewPrivileges:
        std::fputs("refuse-process-vm: without CAP_SYS_ADMIN no_new_privs is set: nothing below gains a capability\n",
                   stderr);
        break;
    case VmRefusal::capabilitiesKept:
        break;
    }
    execvp(argv[first], argv + first);
    const int error = errno;
    std::fprintf(stderr, "refuse-process-vm: %s: %s\n", argv[first], std::strerror(error));
    return error == ENOENT ? 127 : 126;
}
