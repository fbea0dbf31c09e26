# SPDX-License-Identifier: GPL-3.0-or-later
"""What the install, package and release tests share: the build's facts from
CTest's environment, running commands, and reading PNG, gzip and PE files."""

import os
import re
import pwd
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import types
import unittest

SOURCE_DIR = os.environ.get("TARVOLIN_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("TARVOLIN_BUILD_DIR", "")
VERSION = os.environ.get("TARVOLIN_VERSION", "")
# The project's licence as SPDX names it (cmake/Distribution.cmake).
LICENSE = os.environ.get("TARVOLIN_LICENSE", "")
RPM_RECIPE = os.environ.get("TARVOLIN_RPM_RECIPE", "")
APP_ID = os.environ.get("TARVOLIN_APP_ID", "")
ICON_SIZES = [int(s) for s in os.environ.get("TARVOLIN_ICON_SIZES", "").split()]
HAS_HELPER = os.environ.get("TARVOLIN_HAS_HELPER", "0") == "1"
TRAINER = os.environ.get("TARVOLIN_TRAINER", "")
# What the install gives the helper, as getcap prints it (cmake/Distribution.cmake).
CAPABILITIES = os.environ.get("TARVOLIN_HELPER_CAPABILITIES", "")
# The prefix the build was configured for (make install's PREFIX).
CONFIGURED_PREFIX = os.environ.get("TARVOLIN_INSTALL_PREFIX", "")
# The program that checks the prefix, puts the helper in place and uninstalls
# (install/install_tool.cpp).
INSTALL_TOOL = os.environ.get("TARVOLIN_INSTALL_TOOL", "")

HELPER_IN_PREFIX = "libexec/tarvolin/tarvolin-helper"
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests


def is_root():
    return os.geteuid() == 0


def run(args, check=True, **kwargs):
    """Runs a command; its output comes back as text, stdout and stderr together."""
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError("%s exited with %d:\n%s" % (" ".join(args), result.returncode, result.stdout))
    return result


def _with_umask(umask, args):
    return args if umask is None else ["sh", "-c", 'umask %03o && exec "$@"' % umask, "sh"] + args


def install(prefix, destdir=None, user=None, umask=None):
    """cmake --install of the build tree, as root or as `user` (uid, gid),
    under `umask` when given."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = destdir
    args = _with_umask(umask, ["cmake", "--install", BUILD_DIR, "--prefix", prefix])
    if user is not None:
        args = as_user(user, args)
    return run(args, check=False, env=env)


def uninstall(prefix, destdir=None, user=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = destdir
    args = ["cmake", "-DPREFIX=" + prefix, "-P", os.path.join(BUILD_DIR, "tarvolin-uninstall.cmake")]
    if user is not None:
        args = as_user(user, args)
    return run(args, check=False, env=env)


def snapshot(tree):
    """Every path below `tree`, and the tree itself, with its kind, mode and
    owner, a file's size and time, a link's target: what an install that
    stopped may not have changed."""
    def entry(path):
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            return ("link", os.readlink(path), info.st_uid)
        if stat.S_ISDIR(info.st_mode):
            return ("folder", info.st_mode, info.st_uid)
        return ("file", info.st_mode, info.st_uid, info.st_size, info.st_mtime_ns)

    found = {".": entry(tree)}
    for folder, subfolders, files in os.walk(tree):
        for name in subfolders + files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, tree)] = entry(path)
    return found


def become(user):
    """This process is `user` (uid, gid) alone from here on, with no other group."""
    os.setgroups([])
    os.setresgid(user[1], user[1], user[1])
    os.setresuid(user[0], user[0], user[0])


class AlongsideAs:
    """function(ready, stop) runs in a forked child that is `user` alone while
    the with-block runs: it calls ready() once it is under way, and `stop`, a
    descriptor, becomes readable when the block ends. What it returns (a str)
    is `report` afterwards. With wait_ready the block starts only once the
    child called ready()."""

    def __init__(self, user, function, wait_ready=False):
        self.user, self.function, self.wait_ready = user, function, wait_ready
        self.report = ""

    def __enter__(self):
        ready_read, ready_write = os.pipe()
        stop_read, self.stop = os.pipe()
        report_read, report_write = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                for end in (ready_read, self.stop, report_read):
                    os.close(end)
                become(self.user)
                text = self.function(lambda: os.write(ready_write, b"r"), stop_read)
                os.write(report_write, text.encode())
            finally:
                os._exit(0)
        for end in (ready_write, stop_read, report_write):
            os.close(end)
        self.report_read, self.ready_read = report_read, ready_read
        if self.wait_ready and os.read(ready_read, 1) != b"r":
            self.__exit__(None, None, None)
            raise AssertionError("the other user's process did not start")
        return self

    def __exit__(self, *exc):
        os.write(self.stop, b"s")
        os.close(self.stop)
        os.close(self.ready_read)
        with os.fdopen(self.report_read) as f:
            self.report = f.read()
        os.waitpid(self.pid, 0)


def getcap(tree):
    """Every file below `tree` that holds a capability, as {path: text}."""
    out = run(["getcap", "-r", tree], check=False).stdout
    caps = {}
    for line in out.splitlines():
        if not line.strip() or "Operation not supported" in line:
            continue
        path, _, text = line.rpartition(" ")
        caps[path.rstrip()] = text
    return caps


def _below(tree, folders):
    found = []
    for folder, subfolders, files in os.walk(tree):
        for name in subfolders if folders else files:
            found.append(os.path.relpath(os.path.join(folder, name), tree))
    return sorted(found)


def files_below(tree):
    return _below(tree, folders=False)


def folders_below(tree):
    return _below(tree, folders=True)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError("%s is no PNG" % path)
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    """The [Desktop Entry] group as a dict (keys as written)."""
    values = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, _, value = line.partition("=")
                values[key] = value
    return values


def pe_version(path):
    """(fixed file version, fixed product version, FileVersion text, ProductVersion text) of a PE's VERSIONINFO."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        raise AssertionError("%s has no VS_FIXEDFILEINFO" % path)
    _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack("<6I", data[at:at + 24])

    def split(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    def string_value(key):
        needle = (key + "\0").encode("utf-16-le")
        start = data.find(needle)
        if start < 0:
            raise AssertionError("%s has no %s string" % (path, key))
        i = start + len(needle)
        while data[i:i + 2] == b"\0\0":  # padding to the value
            i += 2
        end = i
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[i:end].decode("utf-16-le")

    return split(file_ms, file_ls), split(product_ms, product_ls), string_value("FileVersion"), \
        string_value("ProductVersion")


class TempDir:
    """A temporary folder that a given uid may own; removed on exit. In
    /tmp unless told: only root may change the folders above it there."""

    def __init__(self, owner=None, parent="/tmp"):
        self.owner = owner
        self.parent = parent

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="tarvolin-install-", dir=self.parent)
        os.chmod(self.path, 0o755)
        if self.owner is not None:
            os.chown(self.path, self.owner[0], self.owner[1])
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def throwaway_uid():
    """A uid and gid no account uses: the plain user of these tests."""
    for uid in range(42000, 43000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid, uid
    raise AssertionError("no free uid")


def as_user(user, args):
    """args run as the plain `user` (uid, gid), with no other group."""
    return ["setpriv", "--reuid=%d" % user[0], "--regid=%d" % user[1], "--clear-groups", "--"] + args


def helper_swaps(user, helper):
    """What another user does to a package's helper once its folder is open to
    all, as shell commands root runs before the package's script (`swapped`:
    their own program at the helper's name; `moved`: the helper renamed away
    to `kept`), and the words a script refuses each state with."""
    them = " ".join(as_user(user, []))
    folder = os.path.dirname(helper)
    kept = os.path.join(folder, ".kept")
    return types.SimpleNamespace(
        folder=folder, kept=kept,
        theirs="%s belongs to another user (uid %d)" % (helper, user[0]),
        open_folder="%s can be written by others" % folder,
        swapped="chmod 777 %s; %s sh -c 'rm %s; cp /bin/true %s'" % (folder, them, helper, helper),
        moved="chmod 777 %s; %s mv %s %s" % (folder, them, helper, kept))


def run_in_fresh_libexec(test, command, filesystem, helper_source, helper, helper_present, capability_before,
                         path, then=""):
    """`command` (a program and its words) as a package's scripts run, in a
    mount namespace where /usr/libexec is a fresh `filesystem` (0755, as
    the system's) holding a copy of `helper_source` at `helper` when
    `helper_present` (with its capability when `capability_before`), on
    PATH `path`, once the shell commands `then` have run. Gives its status,
    its output and getcap's word after it; skips the test where that
    filesystem cannot be mounted."""
    shell = ('mount -t "$1" "$1" /usr/libexec || exit 99; chmod 755 /usr/libexec; mkdir -p "$(dirname "$3")"; '
             'if [ "$4" = 1 ]; then cp "$2" "$3"; fi; '
             'if [ "$5" = 1 ]; then setcap "$6" "$3" || exit 98; fi; '
             'eval "$then" || exit 97; '
             'shift 6; PATH=$path "$@"; echo "script-status $?"; '
             'getcap -r /usr/libexec; echo getcap-done')
    result = run(["unshare", "--mount", "--propagation", "private", "env", "path=" + path, "then=" + then, "sh",
                  "-c", shell, "sh", filesystem, helper_source, helper, "1" if helper_present else "0",
                  "1" if capability_before else "0", CAPABILITIES] + command, check=False)
    if result.returncode == 99:
        test.skipTest("cannot mount %s over /usr/libexec here: %s" % (filesystem, result.stdout))
    test.assertNotIn(result.returncode, (97, 98), result.stdout)
    status = re.search(r"script-status (\d+)", result.stdout)
    test.assertIsNotNone(status, result.stdout)
    before, _, after = result.stdout.partition("script-status")
    caps = after.split("\n", 1)[1].replace("getcap-done", "").strip()
    return int(status.group(1)), before.strip(), caps


def path_without(tree, names):
    """A folder below `tree` for PATH: every program of the system's PATH
    but `names`, as on a system without their package."""
    folder = os.path.join(tree, "path-without-" + "-".join(names))
    os.makedirs(folder, exist_ok=True)
    for where in ("/usr/sbin", "/usr/bin", "/sbin", "/bin"):
        for name in os.listdir(where):
            link = os.path.join(folder, name)
            if name not in names and not os.path.lexists(link):
                os.symlink(os.path.join(where, name), link)
    return folder


KERNEL_PROTECTIONS = ("protected_fifos", "protected_hardlinks", "protected_regular", "protected_symlinks")


class KernelProtectionsOff:
    """fs.protected_* at 0 for the length of a `with`, then as they were: a
    test then proves the program's own rule, not the kernel's. They are
    global, so the tests that use this run alone (RUN_SERIAL)."""

    def __enter__(self):
        self.before = {}
        for name in KERNEL_PROTECTIONS:
            path = "/proc/sys/fs/" + name
            with open(path) as f:
                self.before[path] = f.read().strip()
        for path in self.before:
            with open(path, "w") as f:
                f.write("0")
        return self

    def __exit__(self, *exc):
        for path, value in self.before.items():
            with open(path, "w") as f:
                f.write(value)


def hint_lines(output):
    """The install's own lines to the user."""
    return [line for line in output.splitlines() if line.startswith("tarvolin:")]


def main():
    if not BUILD_DIR or not VERSION:
        sys.stderr.write("run through ctest: the build's facts come from its environment\n")
        sys.exit(2)
    program = unittest.main(module="__main__", exit=False, verbosity=2)
    result = program.result
    if result.wasSuccessful() and result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0 if result.wasSuccessful() else 1)
