# SPDX-License-Identifier: GPL-3.0-or-later
"""`make install` and `make uninstall` of the Linux program, for real: cmake
--install of the build tree into temporary folders, as root and as a plain
user, staged and not, under any umask, into folders that root alone can
change and into folders a plain user could (where root stops before writing
anything), through links, over an earlier install a hard link points into,
and on a filesystem that cannot hold capabilities; the install tool on its
own, stopped by gdb; the icons and --version."""

import ctypes
import gzip
import json
import math
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

PREFIX = "/usr/local"


def expected_files():
    files = ["bin/tarvolin", "share/applications/%s.desktop" % support.APP_ID,
             "share/metainfo/%s.metainfo.xml" % support.APP_ID, "share/man/man1/tarvolin.1.gz"]
    files += ["share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, support.APP_ID) for s in support.ICON_SIZES]
    if support.HAS_HELPER:
        files.append(support.HELPER_IN_PREFIX)
    return sorted(files)


# The commands the install names when it gives the helper nothing, for the
# default prefix: the build for it as the user, then root's install.
FIX_COMMANDS = "make build-linux && sudo make install"
FIX = ": " + FIX_COMMANDS


def assert_one_line_says_why(test, output, cause):
    """The install said, in one line, why the helper has no capability and
    the command that would give it one, and named no setcap."""
    lines = support.hint_lines(output)
    test.assertEqual(len(lines), 1, output)
    test.assertIn("the helper has no capability", lines[0])
    test.assertIn(cause, lines[0])
    test.assertTrue(lines[0].endswith(FIX), lines[0])
    test.assertNotIn("setcap", lines[0])


def assert_stopped(test, result, cause, before, top):
    """Root's install or uninstall stopped: non-zero, one line naming
    `cause`, and nothing below `top` changed."""
    lines = support.hint_lines(result.stdout)
    test.assertNotEqual(result.returncode, 0, result.stdout)
    test.assertEqual(len(lines), 1, result.stdout)
    test.assertRegex(lines[0], r"^tarvolin: nothing (installed|removed): %s; " % re.escape(cause))
    test.assertEqual(support.snapshot(top), before, "written or removed before it stopped:\n" + result.stdout)


def assert_fixed_modes(test, root):
    """Programs and folders 0755, data 0644: nothing more, nothing less."""
    for f in support.files_below(root):
        want = 0o755 if re.search(r"(^|/)(bin|libexec)/", f) else 0o644
        test.assertEqual(os.lstat(os.path.join(root, f)).st_mode & 0o7777, want, f)
    for f in [""] + support.folders_below(root):
        test.assertEqual(os.lstat(os.path.join(root, f)).st_mode & 0o7777, 0o755, f or root)


def folder(path, mode=0o755, owner=(0, 0)):
    """A folder with this mode and owner; the folders above it made as root's."""
    os.makedirs(path, exist_ok=True)
    os.chown(path, *owner)
    os.chmod(path, mode)
    return path


class InstallTree(unittest.TestCase):
    """make install DESTDIR=... PREFIX=/usr/local."""

    @classmethod
    def setUpClass(cls):
        cls.temp = support.TempDir()
        cls.stage = cls.temp.__enter__()
        cls.result = support.install(PREFIX, destdir=cls.stage)
        cls.root = cls.stage + PREFIX

    @classmethod
    def tearDownClass(cls):
        cls.temp.__exit__(None, None, None)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout)

    def test_installs_the_program_and_its_data_and_nothing_else(self):
        self.assertEqual(support.files_below(self.stage), ["usr/local/" + f for f in expected_files()])
        assert_fixed_modes(self, self.stage)

    def test_nothing_staged_holds_a_capability_and_one_line_says_why(self):
        # Root or not: a package's postinst gives the helper its capabilities.
        self.assertEqual(support.getcap(self.stage), {})
        if support.HAS_HELPER:
            assert_one_line_says_why(self, self.result.stdout, "staged under DESTDIR " + self.stage)
        else:
            self.assertEqual(support.hint_lines(self.result.stdout), [])

    def test_menu_entry_validates_and_starts_the_installed_program(self):
        path = os.path.join(self.root, "share/applications/%s.desktop" % support.APP_ID)
        support.run(["desktop-file-validate", path])
        entry = support.desktop_entry(path)
        # The path the program has once installed, not the staging folder's.
        self.assertEqual(entry["Exec"], PREFIX + "/bin/tarvolin")
        self.assertEqual(entry["Type"], "Application")
        self.assertIn("Game", entry["Categories"].split(";"))
        for size in support.ICON_SIZES:
            icon = os.path.join(self.root, "share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, entry["Icon"]))
            self.assertEqual(support.png_size(icon), (size, size), icon)

    def test_the_window_belongs_to_its_menu_entry(self):
        # Docks and task bars find a window's menu entry by its WM_CLASS.
        entry = support.desktop_entry(os.path.join(self.root, "share/applications/%s.desktop" % support.APP_ID))
        trainer = os.path.join(self.root, "bin/tarvolin")
        with support.TempDir() as home:
            script = ('"$1" & pid=$!; for i in $(seq 120); do '
                      'w=$(xdotool search --onlyvisible --pid $pid 2>/dev/null | head -n 1); '
                      '[ -n "$w" ] && break; sleep 0.25; done; '
                      '[ -n "$w" ] && xprop -id "$w" WM_CLASS; kill $pid')
            out = support.run([os.path.join(support.SOURCE_DIR, "scripts/with-xvfb"), "sh", "-c", script, "sh",
                               trainer], env=dict(os.environ, HOME=home, XDG_DATA_HOME=home), timeout=120).stdout
        match = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"', out)
        self.assertIsNotNone(match, out)
        self.assertIn(entry["StartupWMClass"], match.groups())

    def test_metainfo_validates_and_names_this_version_the_licence_and_the_menu_entry(self):
        path = os.path.join(self.root, "share/metainfo/%s.metainfo.xml" % support.APP_ID)
        support.run(["appstreamcli", "validate", "--no-net", path])
        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.findtext("id"), support.APP_ID)
        self.assertEqual(support.LICENSE, "GPL-3.0-or-later")
        self.assertEqual(component.findtext("project_license"), support.LICENSE)
        self.assertEqual(component.find("launchable").text, support.APP_ID + ".desktop")
        self.assertEqual([r.get("version") for r in component.iter("release")], [support.VERSION])
        self.assertEqual(component.findtext("provides/binary"), "tarvolin")

    def test_manual_page_carries_the_version_and_no_time(self):
        path = os.path.join(self.root, "share/man/man1/tarvolin.1.gz")
        with open(path, "rb") as f:
            raw = f.read()
        self.assertEqual(raw[4:8], b"\0\0\0\0", "gzip header holds a time")
        self.assertEqual(raw[3] & 0x08, 0, "gzip header holds a file name")
        text = gzip.decompress(raw).decode("utf-8")
        self.assertRegex(text, r'^\.TH TARVOLIN 1 "[0-9-]+" "tarvolin %s"' % re.escape(support.VERSION))
        out = support.run(["man", "--warnings", "-l", "-P", "cat", path],
                          env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")).stdout
        self.assertIn("tarvolin - trainer for a game running in the Demul emulator", out)


class Strip(unittest.TestCase):
    """cmake --install --strip: both programs without their symbols, as the
    package has them; a plain install keeps them."""

    def test_strip_takes_the_symbols_off_both_programs(self):
        programs = ["bin/tarvolin"] + ([support.HELPER_IN_PREFIX] if support.HAS_HELPER else [])
        for strip in (False, True):
            with self.subTest(strip=strip), support.TempDir() as stage:
                env = dict(os.environ, DESTDIR=stage)
                args = ["cmake", "--install", support.BUILD_DIR, "--prefix", PREFIX] + (["--strip"] if strip else [])
                support.run(args, env=env)
                for program in programs:
                    sections = support.run(["readelf", "-S", os.path.join(stage + PREFIX, program)]).stdout
                    self.assertEqual(".symtab" not in sections, strip, program)


class Uninstall(unittest.TestCase):
    def test_uninstall_removes_all_of_it_and_spares_other_files(self):
        with support.TempDir() as stage:
            root = stage + PREFIX
            others = ["share/applications/other.desktop", "share/icons/hicolor/48x48/apps/other.png",
                      "libexec/other/other-helper", "bin/other"]
            for f in others:
                os.makedirs(os.path.dirname(os.path.join(root, f)), exist_ok=True)
                open(os.path.join(root, f), "w").close()
            result = support.install(PREFIX, destdir=stage)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(len(support.files_below(stage)), len(others) + len(expected_files()))

            result = support.uninstall(PREFIX, destdir=stage)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.files_below(root), sorted(others))
            folders = support.folders_below(root)
            self.assertNotIn("libexec/tarvolin", folders)
            self.assertNotIn("share/metainfo", folders)
            self.assertNotIn("share/icons/hicolor/256x256", folders)
            self.assertIn("share/icons/hicolor/48x48/apps", folders)

    def test_uninstall_of_a_fresh_tree_leaves_the_prefix_and_the_standard_folders(self):
        with support.TempDir() as stage:
            self.assertEqual(support.install(PREFIX, destdir=stage).returncode, 0)
            result = support.uninstall(PREFIX, destdir=stage)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.files_below(stage), [])
            # Exactly these: the prefix and the standard folders stay, even empty.
            self.assertEqual(support.folders_below(stage), ["usr", "usr/local", "usr/local/bin", "usr/local/libexec",
                                                            "usr/local/share", "usr/local/share/man"])
            # Again, with nothing left to remove: nothing more goes.
            result = support.uninstall(PREFIX, destdir=stage)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(len(support.folders_below(stage)), 6)


    def test_folders_it_took_nothing_from_stay_even_empty(self):
        # Another program's empty folders where tarvolin's files would be.
        with support.TempDir() as stage:
            root = stage + PREFIX
            theirs = sorted({os.path.dirname(f) for f in expected_files()})
            for f in theirs:
                os.makedirs(os.path.join(root, f), exist_ok=True)
            before = support.folders_below(root)
            result = support.uninstall(PREFIX, destdir=stage)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.folders_below(root), before, result.stdout)


class RootUninstall(unittest.TestCase):
    """sudo make uninstall of root's install, among files that are not
    tarvolin's; and of a prefix someone else could change, which it refuses."""

    def setUp(self):
        if not support.is_root():
            self.skipTest("plays root and a plain user (CI runs as root)")

    def test_other_files_and_folders_stay(self):
        others = ["libexec/tarvolin/other", "share/metainfo/other.xml", "share/icons/hicolor/256x256/apps/other.png"]
        # A name with glob characters as well: nothing may read it as a pattern.
        for name in ("prefix", "my[prefix]"):
            with self.subTest(prefix=name), support.TempDir() as top:
                prefix = folder(os.path.join(top, name))
                for f in others:
                    os.makedirs(os.path.dirname(os.path.join(prefix, f)), exist_ok=True)
                    open(os.path.join(prefix, f), "w").close()
                result = support.install(prefix)
                self.assertEqual(result.returncode, 0, result.stdout)
                # And one more while tarvolin is installed.
                open(os.path.join(prefix, "libexec/tarvolin/later"), "w").close()

                result = support.uninstall(prefix)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(support.files_below(prefix), sorted(others + ["libexec/tarvolin/later"]))
                self.assertNotIn("share/applications", support.folders_below(prefix))

    def test_a_prefix_someone_else_could_change_is_refused_and_nothing_goes(self):
        user = support.throwaway_uid()
        cases = [prefix_of_a_user, folder_above_of_a_user, folder_above_writable_by_its_group,
                 folder_above_writable_by_all, sticky_folder_of_a_user, users_prefix_in_a_sticky_folder,
                 prefix_linked_into_a_users_folder]
        for case in cases:
            with self.subTest(case=case.__name__), support.TempDir() as top:
                prefix, cause = case(top, user)
                # What the user installed there, as root would find it.
                for f in expected_files():
                    os.makedirs(os.path.dirname(os.path.join(prefix, f)), exist_ok=True)
                    open(os.path.join(prefix, f), "w").close()
                before = support.snapshot(top)
                assert_stopped(self, support.uninstall(prefix), cause, before, top)


class RootPrefix(unittest.TestCase):
    """sudo make install into a prefix that only root can change."""

    def setUp(self):
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build: no capability to set")
        if not support.is_root():
            self.skipTest("only root gives a capability (CI runs as root)")

    def install_and_check(self, prefix, top):
        result = support.install(prefix)
        self.assertEqual(result.returncode, 0, result.stdout)
        helper = os.path.join(prefix, support.HELPER_IN_PREFIX)
        # Exactly the bits cmake/Distribution.cmake names, permitted only.
        self.assertEqual(support.getcap(top), {helper: support.CAPABILITIES})
        self.assertEqual(support.hint_lines(result.stdout), [])
        self.assertIn("Capability: %s on %s" % (support.CAPABILITIES, helper), result.stdout)
        return result

    def test_the_helper_alone_gets_its_capabilities(self):
        with support.TempDir() as top:
            prefix = os.path.join(top, "usr")
            self.install_and_check(prefix, top)
            result = support.uninstall(prefix)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.files_below(top), [])

    def test_a_sticky_folder_of_roots_above_is_no_obstacle(self):
        # As /tmp is: others may add names there, but not take ours away.
        with support.TempDir() as top:
            shared = folder(os.path.join(top, "shared"), mode=0o1777)
            self.install_and_check(os.path.join(shared, "usr"), top)

    def test_the_helper_holds_exactly_the_configured_set_permitted_only(self):
        with support.TempDir() as top:
            prefix = os.path.join(top, "usr")
            self.install_and_check(prefix, top)
            helper = os.path.join(prefix, support.HELPER_IN_PREFIX)
            out = support.run(["getcap", helper]).stdout
            self.assertEqual(out, "%s %s\n" % (helper, support.CAPABILITIES))
            # The bytes themselves: revision 2, no effective flag, nothing
            # inheritable, the permitted bits of the names in the set alone.
            self.assertEqual(os.getxattr(helper, "security.capability"), capability_bytes(support.CAPABILITIES))


def capability_bytes(text):
    """security.capability as the kernel keeps `text` ("cap_a,cap_b=p")."""
    names, _, flags = text.partition("=")
    if flags != "p":
        raise AssertionError("%s is not a permitted-only set" % text)
    with open("/usr/include/linux/capability.h") as f:
        header = f.read()
    bits = 0
    for name in names.split(","):
        match = re.search(r"^#define %s\s+(\d+)$" % name.upper(), header, re.M)
        if match is None:
            raise AssertionError("no capability %s in <linux/capability.h>" % name)
        bits |= 1 << int(match.group(1))
    revision_2 = 0x02000000
    return struct.pack("<5I", revision_2, bits & 0xFFFFFFFF, 0, bits >> 32, 0)


def prefix_of_a_user(top, user):
    prefix = folder(os.path.join(top, "prefix"), owner=user)
    return prefix, "%s belongs to another user (uid %d)" % (prefix, user[0])


def folder_above_of_a_user(top, user):
    home = folder(os.path.join(top, "home"), owner=user)
    return folder(os.path.join(home, "usr")), "%s belongs to another user (uid %d)" % (home, user[0])


def folder_above_writable_by_its_group(top, user):
    group = folder(os.path.join(top, "group"), mode=0o775)
    return folder(os.path.join(group, "usr")), "%s can be written by others" % group


def folder_above_writable_by_all(top, user):
    open_to_all = folder(os.path.join(top, "open"), mode=0o777)
    return folder(os.path.join(open_to_all, "usr")), "%s can be written by others" % open_to_all


def sticky_folder_of_a_user(top, user):
    shared = folder(os.path.join(top, "shared"), mode=0o1777, owner=user)
    return folder(os.path.join(shared, "usr")), "%s belongs to another user (uid %d)" % (shared, user[0])


def helper_folder_made_by_a_user(top, user):
    prefix = folder(os.path.join(top, "usr"))
    theirs = folder(os.path.join(prefix, "libexec/tarvolin"), owner=user)
    return prefix, "%s belongs to another user (uid %d)" % (theirs, user[0])


def libexec_writable_by_its_group(top, user):
    prefix = folder(os.path.join(top, "usr"))
    libexec = folder(os.path.join(prefix, "libexec"), mode=0o775)
    return prefix, "%s can be written by others" % libexec


def helper_folder_linked_into_a_users_folder(top, user):
    prefix = folder(os.path.join(top, "usr"))
    home = folder(os.path.join(top, "home"), owner=user)
    folder(os.path.join(home, "tarvolin"), owner=user)
    folder(os.path.join(prefix, "libexec"))
    os.symlink(os.path.join(home, "tarvolin"), os.path.join(prefix, "libexec/tarvolin"))
    return prefix, "%s belongs to another user (uid %d)" % (home, user[0])


def users_prefix_in_a_sticky_folder(top, user):
    shared = folder(os.path.join(top, "shared"), mode=0o1777)
    prefix = folder(os.path.join(shared, "usr"), owner=user)
    return prefix, "%s belongs to another user (uid %d)" % (prefix, user[0])


def prefix_linked_into_a_users_folder(top, user):
    home = folder(os.path.join(top, "home"), owner=user)
    folder(os.path.join(home, "usr"))
    os.symlink(os.path.join(home, "usr"), os.path.join(top, "usr"))
    return os.path.join(top, "usr"), "%s belongs to another user (uid %d)" % (home, user[0])


def sticky_folder_below_the_prefix(top, user):
    # As /tmp is, but below the prefix: others could take a name the install makes there.
    prefix = folder(os.path.join(top, "usr"))
    share = folder(os.path.join(prefix, "share"), mode=0o1777)
    for below in ("applications", "icons", "man", "metainfo"):
        folder(os.path.join(share, below))
    return prefix, "%s can be written by others" % share


def applications_linked_to_a_sticky_folder_above(top, user):
    # Sticky above the prefix counts, but not as the folder the menu entry goes into.
    shared = folder(os.path.join(top, "shared"), mode=0o1777)
    prefix = folder(os.path.join(shared, "usr"))
    folder(os.path.join(prefix, "share"))
    os.symlink(shared, os.path.join(prefix, "share/applications"))
    return prefix, "%s can be written by others" % shared


def sticky_prefix(top, user):
    prefix = folder(os.path.join(top, "usr"), mode=0o1777)
    return prefix, "%s can be written by others" % prefix


def icons_linked_to_nowhere(top, user):
    # Whoever can make the missing target later would fill it.
    prefix = folder(os.path.join(top, "usr"))
    folder(os.path.join(prefix, "share"))
    os.symlink(os.path.join(top, "later"), os.path.join(prefix, "share/icons"))
    return prefix, "%s/share/icons is a link to a missing folder" % prefix


class UntrustedPath(unittest.TestCase):
    """sudo make install where a plain user could change the prefix, a
    folder above it or one the files go to, or under a umask that lets
    others write: it stops before it writes anything, with one line."""

    def test_root_stops_before_writing_anything(self):
        if not support.is_root():
            self.skipTest("only root's install stops (CI runs as root)")
        user = support.throwaway_uid()
        # The prefix or a folder above it, then the folders below it.
        above = [prefix_of_a_user, folder_above_of_a_user, folder_above_writable_by_its_group,
                 folder_above_writable_by_all, sticky_folder_of_a_user, users_prefix_in_a_sticky_folder,
                 prefix_linked_into_a_users_folder]
        below = [helper_folder_made_by_a_user, libexec_writable_by_its_group, helper_folder_linked_into_a_users_folder,
                 icons_linked_to_nowhere, sticky_folder_below_the_prefix, sticky_prefix,
                 applications_linked_to_a_sticky_folder_above]
        for case in above + below:
            with self.subTest(case=case.__name__), support.TempDir() as top:
                prefix, cause = case(top, user)
                before = support.snapshot(top)
                assert_stopped(self, support.install(prefix), cause, before, top)
                if case in above:
                    # Staged there the same: root writes into no folder of another user's.
                    assert_stopped(self, support.install("/usr", destdir=prefix), cause, before, top)

    def test_root_stops_under_a_umask_that_lets_others_write(self):
        if not support.is_root():
            self.skipTest("only root's install stops (CI runs as root)")
        for umask in (0o000, 0o002, 0o020):
            with self.subTest(umask="%03o" % umask), support.TempDir() as top:
                before = support.snapshot(top)
                result = support.install(os.path.join(top, "usr"), umask=umask)
                assert_stopped(self, result, "umask %04o lets others write what the install makes" % umask, before,
                               top)


def tool(*args, umask=None):
    """The install tool run as root; (exit status, stdout, stderr)."""
    command = [support.INSTALL_TOOL] + list(args)
    if umask is not None:
        command = ["sh", "-c", 'umask %03o && exec "$@"' % umask, "sh"] + command
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
    return result.returncode, result.stdout, result.stderr


def setcap(path):
    support.run(["setcap", support.CAPABILITIES, path])


def hidden_names(path):
    """Names beginning with a dot in a folder: a temporary file left behind."""
    return sorted(n for n in os.listdir(path) if n.startswith("."))


class InstallTool(unittest.TestCase):
    """tarvolin-install-tool install-helper on its own, as root."""

    def setUp(self):
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build: no capability to set")
        if not support.is_root():
            self.skipTest("only root gives a capability (CI runs as root)")
        if shutil.which("gdb") is None:
            self.fail("gdb is missing (scripts/install-deps installs it)")

    def test_the_helper_in_place_with_its_capability_or_nothing_changed(self):
        user = support.throwaway_uid()
        no_cap = "; it gets it only where no user can swap it, installed by root into a root-owned prefix: "
        staged = ("tarvolin: the helper has no capability (staged under DESTDIR /stage, where a package's postinst "
                  "gives it its capability)" + no_cap)
        with support.TempDir() as top:
            source = os.path.join(top, "built")
            shutil.copy("/bin/true", source)
            elsewhere = os.path.join(top, "elsewhere")
            shutil.copy("/bin/false", elsewhere)

            def fresh(t):
                return os.path.join(t, "fresh/libexec/tarvolin/helper")

            def over_an_old_helper(t):
                path = os.path.join(folder(os.path.join(t, "old")), "helper")
                shutil.copy("/bin/false", path)
                setcap(path)
                return path

            def theirs(t):
                return os.path.join(folder(os.path.join(t, "theirs"), owner=user), "helper")

            def a_folder_in_its_place(t):
                return folder(os.path.join(t, "folder/helper"))

            def a_fifo_in_its_place(t):
                path = os.path.join(folder(os.path.join(t, "fifo")), "helper")
                os.mkfifo(path)
                return path

            def a_link_in_its_place(t):
                path = os.path.join(folder(os.path.join(t, "link")), "helper")
                os.symlink(elsewhere, path)
                return path

            # (case, extra arguments, exit status, standard error, whether the helper is in place after)
            cases = [
                (fresh, [], 0, "", True),
                (over_an_old_helper, [], 0, "", True),
                (a_fifo_in_its_place, [], 0, "", True),
                (a_link_in_its_place, [], 0, "", True),
                (fresh, ["--staged", "/stage"], 3, staged + FIX_COMMANDS + "\n", True),
                # The commands name the prefix where root may install there, and only there.
                (fresh, ["--staged", "/stage", "--prefix", top + "/fresh"], 3, staged + "make build-linux "
                 "PREFIX=%s/fresh && sudo make install PREFIX=%s/fresh\n" % (top, top), True),
                (fresh, ["--prefix", "/usr/local/", "--staged", "/stage"], 3, staged + FIX_COMMANDS + "\n", True),
                (theirs, [], 1, "tarvolin: the helper is not installed: %s/theirs belongs to another user (uid %d)\n"
                 % (top, user[0]), False),
                # Below a folder of another user's (made by the case above): not for root.
                (fresh, ["--staged", "/stage", "--prefix", top + "/theirs/deeper"], 3,
                 staged + FIX_COMMANDS + "\n", True),
                (a_folder_in_its_place, [], 1, "tarvolin: the helper is not installed: %s/folder/helper: Is a "
                 "directory\n" % top, False),
            ]
            for case, extra, code, err, placed in cases:
                with self.subTest(case=case.__name__, extra=extra):
                    shutil.rmtree(os.path.join(top, "fresh"), ignore_errors=True)
                    path = case(top)
                    before = support.snapshot(top)
                    got = tool("install-helper", *extra, source, path)
                    self.assertEqual(got, (code, "", err))
                    self.assertEqual(hidden_names(os.path.dirname(path)), [])
                    if placed:
                        with open(path, "rb") as a, open(source, "rb") as b:
                            self.assertEqual(a.read(), b.read())
                        self.assertEqual(os.lstat(path).st_mode & 0o7777, 0o755)
                        self.assertEqual(support.getcap(os.path.dirname(path)),
                                         {} if extra else {path: support.CAPABILITIES})
                    else:
                        self.assertEqual(support.snapshot(top), before)
            # Where the link pointed, nothing was written.
            self.assertEqual(support.getcap(elsewhere), {})
            with open(elsewhere, "rb") as a, open("/bin/false", "rb") as b:
                self.assertEqual(a.read(), b.read())
            self.assertEqual(tool("install-helper", os.path.join(top, "missing"), fresh(top)),
                             (1, "", "tarvolin: the helper is not installed: %s/missing: No such file or directory\n"
                              % top))

    def stopped_at(self, syscalls, probe, source, destination, umask):
        """The tool stopped by gdb as it enters the first of `syscalls`;
        `probe`, a shell command, runs then. Its output, once the tool ends."""
        result = support.run(["gdb", "-nx", "-batch", "-ex", "set debuginfod enabled off", "-ex",
                              "catch syscall " + " ".join(syscalls), "-ex", "run", "-ex", "shell " + probe, "-ex",
                              "delete", "-ex", "continue", "--args", "sh", "-c",
                              'umask %03o && exec "$@"' % umask, "sh", support.INSTALL_TOOL, "install-helper", source,
                              destination], timeout=120)
        self.assertIn("exited normally", result.stdout)
        return result.stdout

    def test_the_temporary_file_is_roots_alone_until_its_bytes_are_written(self):
        # Stopped as it sets the file's mode, under umask 000: the file holds
        # every byte by then, yet is root's with mode 0700, and another user
        # cannot open it for writing.
        user = support.throwaway_uid()
        with support.TempDir() as top:
            source = os.path.join(top, "built")
            shutil.copy("/bin/true", source)
            place = folder(os.path.join(top, "libexec"))
            report = os.path.join(top, "report")
            probe = ("for f in %s/.helper.*; do stat -c 'temp %%a %%u %%s' \"$f\"; "
                     "if setpriv --reuid=%d --regid=%d --clear-groups -- sh -c ': >> \"$1\"' sh \"$f\" 2>/dev/null; "
                     "then echo opened; else echo refused; fi; done > %s" % (place, user[0], user[1], report))
            self.stopped_at(["fchmod"], probe, source, os.path.join(place, "helper"), 0o000)
            with open(report) as f:
                lines = f.read().splitlines()
            self.assertEqual(lines, ["temp 700 0 %d" % os.path.getsize(source), "refused"])
            self.assertEqual(support.getcap(place), {os.path.join(place, "helper"): support.CAPABILITIES})
            self.assertEqual(os.stat(os.path.join(place, "helper")).st_mode & 0o7777, 0o755)

    def test_the_old_helper_loses_its_capability_before_the_new_one_takes_its_name(self):
        # Stopped as it renames: the new file holds the capability, the old
        # one and a hard link to it none.
        with support.TempDir() as top:
            source = os.path.join(top, "built")
            shutil.copy("/bin/true", source)
            place = folder(os.path.join(top, "libexec"))
            helper = os.path.join(place, "helper")
            shutil.copy("/bin/false", helper)
            setcap(helper)
            kept = os.path.join(top, "kept")
            os.link(helper, kept)
            report = os.path.join(top, "report")
            probe = "getcap -r %s %s | sed 's|%s/.helper.[0-9a-f]*|TEMP|' | sort > %s" % (place, kept, place, report)
            self.stopped_at(["rename", "renameat", "renameat2"], probe, source, helper, 0o022)
            with open(report) as f:
                self.assertEqual(f.read(), "TEMP %s\n" % support.CAPABILITIES)
            self.assertEqual(support.getcap(top), {helper: support.CAPABILITIES})


def under_gdb(catch, probe, *args):
    """The install tool as root, stopped by gdb as it enters the first call
    that `catch` (gdb's commands) names; `probe`, a shell command, runs then.
    Its exit status and what gdb and the tool said."""
    result = support.run(["gdb", "-nx", "-batch", "-ex", "set debuginfod enabled off"] +
                         [word for command in catch for word in ("-ex", command)] +
                         ["-ex", "run", "-ex", "shell " + probe, "-ex", "delete", "-ex", "continue", "--args",
                          support.INSTALL_TOOL] + list(args), timeout=120)
    if "exited normally" in result.stdout:
        return 0, result.stdout
    code = re.search(r"exited with code (\d+)", result.stdout)
    if code is None:
        raise AssertionError("the tool did not end under gdb:\n" + result.stdout)
    return int(code.group(1)), result.stdout


# Where gdb finds an openat call's path as the call is entered.
OPENAT_PATH = {"x86_64": "(char *)$rsi", "aarch64": "(char *)$x1"}.get(os.uname().machine)


class ToolCommands(unittest.TestCase):
    """The install tool's commands on their own, as root: paths that would
    lead out of their folder, a folder that appears meanwhile, a file that
    takes the helper's name meanwhile, a filesystem without capabilities,
    and the command line itself."""

    def setUp(self):
        if not support.is_root():
            self.skipTest("root's rules (CI runs as root)")
        self.top = support.TempDir().__enter__()
        self.addCleanup(shutil.rmtree, self.top, True)

    def test_make_folders_refuses_a_missing_folders_dot_dot_and_makes_nothing(self):
        before = support.snapshot(self.top)
        for path, name in (("q/missing/../made", ".."), ("q/./made", ".")):
            with self.subTest(path=path):
                code, out, err = tool("make-folders", os.path.join(self.top, path))
                self.assertEqual((code, out), (1, ""), err)
                self.assertEqual(err, "tarvolin: the install stopped: %s/%s names a missing folder's %s\n"
                                 % (self.top, path, name))
                self.assertEqual(support.snapshot(self.top), before)

    def test_no_path_leads_out_of_the_prefix(self):
        prefix = folder(os.path.join(self.top, "usr"))
        outside = os.path.join(self.top, "x")
        open(outside, "w").close()
        before = support.snapshot(self.top)
        for path in ("../x", "bin/../../x", "/x", "./x", ""):
            with self.subTest(path=path):
                self.assertEqual(tool("uninstall", prefix, "--", "bin/ok", path),
                                 (2, "", "tarvolin: nothing removed: %s is not a path below the prefix\n" % path))
                self.assertEqual(tool("install-files", prefix, "data", outside, path),
                                 (2, "", "tarvolin: nothing installed: %s is not a path below the prefix\n" % path))
                self.assertEqual(support.snapshot(self.top), before)

    def test_a_folder_that_appears_before_it_is_made_must_be_roots_alone(self):
        # Stopped as it makes the first missing folder; the probe makes it first.
        for mode, code in ((0o777, 1), (0o1777, 1), (0o775, 1), (0o755, 0)):
            with self.subTest(mode="%o" % mode):
                made = os.path.join(self.top, "m%o" % mode)
                got, said = under_gdb(["catch syscall mkdirat mkdir"], "mkdir -m %o %s" % (mode, made), "make-folders",
                                      os.path.join(made, "below"))
                self.assertEqual(got, code, said)
                self.assertEqual(os.path.isdir(os.path.join(made, "below")), code == 0, said)
                if code:
                    self.assertIn("tarvolin: the install stopped: %s appeared meanwhile, and not as root's alone"
                                  % made, said)

    def test_the_uninstall_takes_nothing_off_a_file_that_took_the_helpers_name_meanwhile(self):
        if OPENAT_PATH is None:
            self.skipTest("knows where an openat call's path stands only on x86-64 and arm64")
        prefix = folder(os.path.join(self.top, "usr"))
        helper = os.path.join(folder(os.path.join(prefix, "libexec/tarvolin")), "tarvolin-helper")
        shutil.copy("/bin/false", helper)
        setcap(helper)
        other = os.path.join(self.top, "other")
        shutil.copy("/bin/true", other)
        setcap(other)
        # Stopped as it opens the helper it examined; the other file takes its name then.
        name = "libexec/tarvolin/tarvolin-helper"
        code, said = under_gdb(["catch syscall openat",
                                "condition 1 $_streq(%s, \"tarvolin-helper\")" % OPENAT_PATH],
                               "mv %s %s" % (other, helper), "uninstall", prefix, "--helper", name, "--", name)
        self.assertEqual(code, 0, said)
        self.assertIn("tarvolin: left %s: another file took its name meanwhile" % helper, said)
        self.assertEqual(support.getcap(prefix), {helper: support.CAPABILITIES})
        with open(helper, "rb") as a, open("/bin/true", "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_on_a_filesystem_without_capabilities_taking_one_off_counts_as_done(self):
        name = "libexec/tarvolin/tarvolin-helper"
        script = ('mount -t ramfs -o mode=0755 ramfs "$1" || exit 99; mkdir -p "$1/usr/libexec/tarvolin"; '
                  'cp /bin/true "$1/usr/%s"; "$2" uninstall "$1/usr" --helper %s -- %s; echo "status $?"; '
                  'find "$1" -type f' % (name, name, name))
        result = support.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", self.top,
                              support.INSTALL_TOOL], check=False)
        if result.returncode == 99:
            self.skipTest("cannot mount a ramfs here: " + result.stdout)
        self.assertEqual(result.stdout, "-- Removing: %s/usr/%s\n-- Removing: %s/usr/libexec/tarvolin/\n"
                         "-- Removing: %s/usr/libexec/\n-- Removed 1 files of tarvolin from %s/usr\nstatus 0\n"
                         % (self.top, name, self.top, self.top, self.top))

    def test_check_prefix_below_a_missing_folder_of_the_root_passes(self):
        # The nearest folder that exists is / itself, a case of the walk's own.
        missing = "/tarvolin-missing-%d" % os.getpid()
        self.assertFalse(os.path.lexists(missing))
        self.assertEqual(tool("check-prefix", missing + "/usr", missing + "/usr/bin"), (0, "", ""))
        self.assertEqual(tool("check-prefix", "/"), (0, "", ""))

    def test_install_helper_with_a_word_too_many_gives_the_usage_and_installs_nothing(self):
        source = os.path.join(self.top, "built")
        shutil.copy("/bin/true", source)
        before = support.snapshot(self.top)
        for extra in (["more"], ["--root"], ["--staged", "/stage", "more"]):
            with self.subTest(extra=extra):
                code, out, err = tool("install-helper", source, os.path.join(self.top, "helper"), *extra)
                self.assertEqual((code, out), (2, ""))
                self.assertTrue(err.startswith("usage: tarvolin-install-tool"), err)
                self.assertEqual(support.snapshot(self.top), before)

    def test_the_commands_name_a_prefix_with_a_quote_as_sh_reads_it_back(self):
        source = os.path.join(self.top, "built")
        shutil.copy("/bin/true", source)
        for prefix in ("/tarvolin-missing/it's", "/tarvolin-missing/a b'c\"d$e`f"):
            with self.subTest(prefix=prefix):
                code, out, err = tool("install-helper", "--staged", "/stage", "--prefix", prefix, source,
                                      os.path.join(self.top, "helper"))
                self.assertEqual(code, 3, err)
                commands = err.rstrip("\n").split(": ")[-1]
                # make and sudo stand-ins that print the words they get.
                said = support.run(["sh", "-c", 'make() { printf "%s\\n" "$@"; }; sudo() { "$@"; }; ' + commands]).stdout
                self.assertEqual(said.splitlines(), ["build-linux", "PREFIX=" + prefix, "install", "PREFIX=" + prefix])


class InstallDirs(unittest.TestCase):
    """A folder of the install that leads out of the prefix is refused when
    the build is configured: the checks and the uninstall walk down from it."""

    def test_a_dot_dot_in_an_install_folder_stops_the_configuration(self):
        with support.TempDir() as build:
            result = support.run(["cmake", "-S", support.SOURCE_DIR, "-B", build, "-G", "Ninja", "-DTARVOLIN_TESTS=OFF",
                                  "-DCMAKE_INSTALL_BINDIR=../bin"], check=False, timeout=300)
            self.assertNotEqual(result.returncode, 0, result.stdout)
            self.assertIn("CMAKE_INSTALL_BINDIR is ../bin: it must be a path below the prefix", result.stdout)


class HardLink(unittest.TestCase):
    """A hard link someone kept to the installed helper: it holds nothing
    once an install has replaced the helper, nor once it is uninstalled."""

    def test_after_an_install_over_it_and_after_the_uninstall(self):
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build: no capability to set")
        if not support.is_root():
            self.skipTest("only root gives a capability (CI runs as root)")
        with support.TempDir() as top:
            prefix = os.path.join(top, "usr")
            helper = os.path.join(prefix, support.HELPER_IN_PREFIX)
            self.assertEqual(support.install(prefix).returncode, 0)
            kept = os.path.join(top, "kept")
            os.link(helper, kept)
            self.assertEqual(support.getcap(kept), {kept: support.CAPABILITIES})

            result = support.install(prefix)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.getcap(top), {helper: support.CAPABILITIES})

            again = os.path.join(top, "kept-again")
            os.link(helper, again)
            result = support.uninstall(prefix)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertFalse(os.path.lexists(helper))
            self.assertTrue(os.path.isfile(again))
            self.assertEqual(support.getcap(top), {})


class AsPlainUser(unittest.TestCase):
    """What a test as a plain user needs: a uid, a build tree it can read,
    and cmake's list of installed files in that tree its own."""

    def setUp(self):
        if not support.is_root():
            self.skipTest("switching to a plain user needs root (CI runs as root)")
        self.user = support.throwaway_uid()
        readable = support.run(support.as_user(self.user, ["test", "-r", support.TRAINER, "-a", "-r",
                                                           os.path.join(support.BUILD_DIR, "cmake_install.cmake")]),
                               check=False)
        if readable.returncode != 0:
            self.skipTest("other users cannot read this build tree (its umask), so none can install from it")
        # cmake --install writes its list of installed files into the build
        # tree, which root owns here; a user installs from their own tree.
        self.manifest = os.path.join(support.BUILD_DIR, "install_manifest.txt")
        open(self.manifest, "a").close()
        os.chown(self.manifest, *self.user)

    def tearDown(self):
        if hasattr(self, "manifest"):
            os.chown(self.manifest, 0, 0)


class PlainUser(AsPlainUser):
    """make install PREFIX=~/.local as a user who is not root."""

    def test_installs_without_the_capability_and_names_the_install_that_gives_it(self):
        with support.TempDir(owner=self.user) as home:
            prefix = os.path.join(home, ".local")
            result = support.install(prefix, user=self.user)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.files_below(prefix), expected_files())
            for f in support.files_below(prefix):
                self.assertEqual(os.stat(os.path.join(prefix, f)).st_uid, self.user[0], f)
            self.assertEqual(support.getcap(home), {})
            entry = support.desktop_entry(os.path.join(prefix, "share/applications/%s.desktop" % support.APP_ID))
            self.assertEqual(entry["Exec"], prefix + "/bin/tarvolin")

            if support.HAS_HELPER:
                assert_one_line_says_why(self, result.stdout, "this install does not run as root")
            else:
                self.assertEqual(support.hint_lines(result.stdout), [])

            result = support.uninstall(prefix, user=self.user)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.files_below(home), [])


class FixedModes(AsPlainUser):
    """Programs and folders 0755, data 0644, whatever the umask: the modes
    are set, not left to the umask. Root's install under a umask that lets
    others write stops (UntrustedPath); a plain user's goes on."""

    def test_the_same_modes_under_every_umask(self):
        for umask in (0o000, 0o002, 0o077, 0o027):
            with self.subTest(umask="%03o" % umask), support.TempDir(owner=self.user) as home:
                prefix = os.path.join(home, ".local")
                result = support.install(prefix, user=self.user, umask=umask)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(support.files_below(prefix), expected_files())
                assert_fixed_modes(self, prefix)


class UninstallThroughLinks(AsPlainUser):
    """A user's prefix whose folders are links into root's install: the
    user's uninstall removes nothing through them, and says so; root's
    refuses that prefix outright."""

    def test_nothing_of_roots_install_goes(self):
        with support.TempDir() as top:
            roots = os.path.join(top, "usr")
            result = support.install(roots)
            self.assertEqual(result.returncode, 0, result.stdout)
            home = folder(os.path.join(top, "home"), owner=self.user)
            theirs = folder(os.path.join(home, "prefix"), owner=self.user)
            for name in ("bin", "libexec", "share"):
                os.symlink(os.path.join(roots, name), os.path.join(theirs, name))
                os.lchown(os.path.join(theirs, name), *self.user)
            before = support.snapshot(roots)

            result = support.uninstall(theirs, user=self.user)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.snapshot(roots), before)
            want = ["tarvolin: left %s/%s: %s/%s is a link" % (theirs, f, theirs, f.split("/")[0])
                    for f in expected_files()]
            self.assertEqual(sorted(support.hint_lines(result.stdout)), sorted(want))
            if support.HAS_HELPER:
                self.assertEqual(support.getcap(roots), {os.path.join(roots, support.HELPER_IN_PREFIX):
                                                         support.CAPABILITIES})

            assert_stopped(self, support.uninstall(theirs), "%s belongs to another user (uid %d)"
                           % (home, self.user[0]), support.snapshot(top), top)
            self.assertEqual(support.snapshot(roots), before)

    def test_a_link_deeper_down_leaves_the_files_below_it(self):
        with support.TempDir() as top:
            roots = os.path.join(top, "usr")
            self.assertEqual(support.install(roots).returncode, 0)
            home = os.path.join(folder(os.path.join(top, "home"), owner=self.user), ".local")
            result = support.install(home, user=self.user)
            self.assertEqual(result.returncode, 0, result.stdout)
            # The user swaps three of their folders and one file for links into root's install.
            linked = ["libexec/tarvolin", "share/icons/hicolor", "bin/tarvolin"]
            for name in linked:
                path = os.path.join(home, name)
                support.run(support.as_user(self.user, ["rm", "-rf", path]))
                support.run(support.as_user(self.user, ["ln", "-s", os.path.join(roots, name), path]))
            before = support.snapshot(roots)

            result = support.uninstall(home, user=self.user)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.snapshot(roots), before)
            left = [f for f in expected_files() if any(f == n or f.startswith(n + "/") for n in linked)]
            self.assertEqual(sorted(support.hint_lines(result.stdout)), sorted(
                "tarvolin: left %s/%s: %s" % (home, f, "a link" if f in linked else "%s/%s is a link" % (
                    home, next(n for n in linked if f.startswith(n + "/")))) for f in left))
            # The rest went; the links themselves stay.
            self.assertEqual([f for f in support.files_below(home) if not os.path.islink(os.path.join(home, f))], [])
            for name in linked:
                self.assertTrue(os.path.islink(os.path.join(home, name)), name)


class NoCapabilityFilesystem(unittest.TestCase):
    """Root's install onto a filesystem without extended attributes (ramfs):
    a helper without its capability would not do, so it stops there."""

    def test_install_stops_and_says_it_could_not_set_the_capability(self):
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build: no capability to set")
        if not support.is_root():
            self.skipTest("mounting a ramfs needs root (CI runs as root)")
        with support.TempDir() as mount_point:
            # A mount namespace of its own: the ramfs goes with the process.
            # Root's, 0755, as every folder above it: only the filesystem refuses.
            script = ('mount -t ramfs -o mode=0755 ramfs "$1" && cmake --install "$2" --prefix "$1/usr"; '
                      'echo "install-status $?"; echo "left: $(find "$1" -mindepth 1)"')
            result = support.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                  mount_point, support.BUILD_DIR], check=False)
            out = result.stdout
            if "mount:" in out and "install-status" not in out:
                self.skipTest("cannot mount a ramfs here: " + out)
            self.assertRegex(out, r"install-status [1-9]")
            # Nothing stays: not the helper, not its temporary file, not the folders made for it.
            self.assertIn("left: \n", out)
            lines = support.hint_lines(out)
            self.assertEqual(lines, ["tarvolin: the helper is not installed: %s/usr/%s: Operation not supported "
                                     "(this filesystem holds no capabilities)" % (mount_point, support.HELPER_IN_PREFIX)],
                             out)


class UmaskRace(unittest.TestCase):
    """sudo make install under umask 000 over an earlier install, while
    another user watches every folder of it (inotify) and tries to open each
    name that appears or changes there for writing: never once may it."""

    def setUp(self):
        if not support.is_root():
            self.skipTest("plays root and another user (CI runs as root)")
        if os.path.realpath(support.BUILD_DIR) != os.path.realpath(os.path.join(support.SOURCE_DIR, "build/linux")):
            self.skipTest("make install installs build/linux, and this build is elsewhere")

    def make_install(self, stage, umask):
        env = {"PATH": os.environ["PATH"], "HOME": "/root", "LC_ALL": "C.UTF-8"}
        return support.run(["sh", "-c", 'umask %03o && exec "$@"' % umask, "sh", "make", "--no-print-directory",
                            "-C", support.SOURCE_DIR, "install", "PREFIX=" + support.CONFIGURED_PREFIX,
                            "DESTDIR=" + stage], check=False, env=env, timeout=300)

    def test_no_file_is_ever_open_to_another_user_for_writing(self):
        user = support.throwaway_uid()
        with support.TempDir() as stage:
            result = self.make_install(stage, 0o022)
            self.assertEqual(result.returncode, 0, result.stdout)
            root = stage + support.CONFIGURED_PREFIX
            # Older than the build's: cmake copies every file again.
            for f in support.files_below(root):
                os.utime(os.path.join(root, f), (0, 0))
            folders = [stage] + [os.path.join(stage, f) for f in support.folders_below(stage)]

            with support.AlongsideAs(user, lambda ready, stop: json.dumps(watch(folders, ready, stop)),
                                     wait_ready=True) as watcher:
                result = self.make_install(stage, 0o000)
            report = json.loads(watcher.report or "{}")
            self.assertEqual(report.get("opened"), [], report)
            self.assertEqual(result.returncode, 0, result.stdout)
            # It watched the right folders at the right time: it saw the helper's
            # temporary file and the files cmake wrote again.
            seen = report.get("seen", [])
            if support.HAS_HELPER:
                self.assertTrue(any(n.startswith(".tarvolin-helper.") for n in seen), seen)
            self.assertIn("tarvolin", seen)
            self.assertEqual(support.files_below(root), expected_files())
            assert_fixed_modes(self, stage)


IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE = 0x2, 0x4, 0x8, 0x80, 0x100


def watch(folders, ready, stop):
    """Until `stop` is readable: every name that appears or changes in
    `folders`, and every name beside it, opened for writing if it can be.
    What it saw and what it could open."""
    libc = ctypes.CDLL(None, use_errno=True)
    inotify = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    if inotify < 0:
        raise OSError(ctypes.get_errno(), "inotify_init1")
    watched = {}
    for path in folders:
        wd = libc.inotify_add_watch(inotify, path.encode(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                    IN_CLOSE_WRITE)
        if wd < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch " + path)
        watched[wd] = path
    seen, opened = set(), set()

    def try_open(path):
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_NOFOLLOW | os.O_NOCTTY | os.O_CLOEXEC)
        except OSError:
            return
        os.close(fd)
        opened.add(path)

    ready()
    while True:
        readable, _, _ = select.select([inotify, stop], [], [])
        if stop in readable:
            break
        try:
            data = os.read(inotify, 65536)
        except BlockingIOError:
            continue
        at = 0
        while at + 16 <= len(data):
            wd, _, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            at += 16 + length
            if name and wd in watched:
                seen.add(name)
                try_open(os.path.join(watched[wd], name))
                for other in os.listdir(watched[wd]):
                    try_open(os.path.join(watched[wd], other))
    os.close(inotify)
    return {"seen": sorted(seen), "opened": sorted(opened)}


def rgba(args):
    return subprocess.run(["convert"] + args + ["rgba:-"], stdout=subprocess.PIPE, check=True).stdout


class Icons(unittest.TestCase):
    """Each hicolor PNG against ImageMagick's own rendering of the XPM: blown
    up without smoothing to a common multiple of both sizes, then averaged."""

    def test_every_size_shows_the_xpm(self):
        xpm = os.path.join(support.SOURCE_DIR, "resources/icon/chip.xpm")
        with open(xpm) as f:
            source = int(f.read().split('"')[1].split()[0])
        for size in support.ICON_SIZES:
            with self.subTest(size=size):
                png = os.path.join(support.BUILD_DIR, "packaging/icons/%d/%s.png" % (size, support.APP_ID))
                self.assertEqual(support.png_size(png), (size, size))
                common = source * size // math.gcd(source, size)
                want = rgba([xpm, "-filter", "point", "-resize", "%dx%d" % (common, common), "-filter", "box",
                             "-resize", "%dx%d" % (size, size)])
                got = rgba([png])
                self.assertEqual(len(got), len(want))
                worst = 0
                for i in range(0, len(got), 4):
                    a, b = got[i:i + 4], want[i:i + 4]
                    worst = max(worst, abs(a[3] - b[3]))
                    if a[3] and b[3]:
                        worst = max(worst, max(abs(a[k] - b[k]) for k in range(3)))
                self.assertLessEqual(worst, 2, "the %d px icon is not the XPM" % size)

    def test_the_same_xpm_gives_the_same_bytes(self):
        # Drawn again by the build from the same XPM: byte for byte what it
        # drew before, for every size (no time or date goes in).
        for size in support.ICON_SIZES:
            with self.subTest(size=size):
                relative = "packaging/icons/%d/%s.png" % (size, support.APP_ID)
                built = os.path.join(support.BUILD_DIR, relative)
                with open(built, "rb") as f:
                    before = f.read()
                os.remove(built)
                support.run(["ninja", "-C", support.BUILD_DIR, relative])
                with open(built, "rb") as f:
                    self.assertEqual(f.read(), before)


class Version(unittest.TestCase):
    """tarvolin --version, answered before Qt looks for a display."""

    def test_version_needs_no_display(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["QT_QPA_PLATFORM"] = "xcb"  # a start of Qt would fail here
        cases = [
            (["--version"], 0, "tarvolin %s\n" % support.VERSION),
            (["-platform", "xcb", "--version"], 0, "tarvolin %s\n" % support.VERSION),
        ]
        for args, code, out in cases:
            with self.subTest(args=args):
                result = subprocess.run([support.TRAINER] + args, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, timeout=30)
                self.assertEqual((result.returncode, result.stdout), (code, out), result.stderr)

    def test_other_words_start_the_window(self):
        # Which then fails for want of a display: no version is printed.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["QT_QPA_PLATFORM"] = "xcb"
        for args in (["--versions"], ["version"]):
            with self.subTest(args=args):
                result = subprocess.run([support.TRAINER] + args, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, timeout=30)
                self.assertNotEqual(result.returncode, 0)
                self.assertNotIn(support.VERSION, result.stdout)


if __name__ == "__main__":
    support.main()
