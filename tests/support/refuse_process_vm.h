// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stand-in for a hardened kernel. Yama at ptrace_scope 1 refuses a process
// the memory of any process that is not its descendant, and the trainer meets
// that as EPERM from process_vm_readv and process_vm_writev. A seccomp filter
// gives a process, and everything it starts, that very answer to those two
// calls and lets every other call through: /proc/<pid>/mem too, the helper's
// way in. Unlike Yama it refuses them whatever the caller holds, and it leaves
// /proc/<pid>/mem to the kernel's own rules (kernelRefusesUnrelatedTracers).

namespace tarvolin::test {

enum class VmRefusal {
    notInstalled, // errno says why
    // Installed with CAP_SYS_ADMIN, as root installs it: a program started
    // below still gains the capabilities its file carries.
    capabilitiesKept,
    // The kernel took the filter only once no_new_privs was set: nothing
    // started below gains a capability, so a helper there has none.
    noNewPrivileges,
};

// Installs the filter on every thread of this process, for the rest of its
// life; fork and exec keep it.
VmRefusal refuseProcessVm();

// Whether the kernel itself refuses a process without CAP_SYS_PTRACE the
// memory of one that is not its descendant, /proc/<pid>/mem included (Yama at
// ptrace_scope 1 or more). Where it does not, a helper without its capability
// still reaches its own user's dumpable emulator, filter or not.
bool kernelRefusesUnrelatedTracers();

} // namespace tarvolin::test
