// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/refuse_process_vm.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace tarvolin::test {
namespace {

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k)
{
    return {code, 0, 0, k};
}

constexpr sock_filter jumpIfEqual(std::uint32_t k, std::uint8_t ifTrue, std::uint8_t ifFalse)
{
    return {BPF_JMP | BPF_JEQ | BPF_K, ifTrue, ifFalse, k};
}

// Call numbers belong to an architecture; on any other one this filter has
// nothing to say, and the trainer is a 64-bit x86 program.
constexpr sock_filter refusal[] = {
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    jumpIfEqual(AUDIT_ARCH_X86_64, 0, 3),
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    jumpIfEqual(__NR_process_vm_readv, 2, 0),
    jumpIfEqual(__NR_process_vm_writev, 1, 0),
    statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
};

bool install()
{
    sock_fprog program{static_cast<unsigned short>(std::size(refusal)), const_cast<sock_filter*>(refusal)};
    // Every thread, or a thread left out would still read.
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

} // namespace

VmRefusal refuseProcessVm()
{
    // The kernel takes a filter without no_new_privs only from a process
    // with CAP_SYS_ADMIN: a filter must not turn a set-id program against
    // whoever gave it its privilege.
    if (!install() && (errno != EACCES || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !install())) {
        return VmRefusal::notInstalled;
    }
    return prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? VmRefusal::noNewPrivileges : VmRefusal::capabilitiesKept;
}

bool kernelRefusesUnrelatedTracers()
{
    std::ifstream file("/proc/sys/kernel/yama/ptrace_scope");
    int scope = 0;
    return file >> scope && scope >= 1;
}

} // namespace tarvolin::test
