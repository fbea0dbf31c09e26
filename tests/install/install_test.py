"""`make install` and `make uninstall` of the Linux program, for real: cmake
--install of the build tree into temporary folders, as root and as a plain
user, staged and not, into folders that root alone can change and into
folders a plain user could, and on a filesystem that cannot hold
capabilities; the icons and --version."""

import gzip
import math
import os
import re
import shutil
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


# The one command the install names when it gives the helper nothing.
FIX = ": sudo make install"


def assert_one_line_says_why(test, output, cause):
    """The install said, in one line, why the helper has no capability and
    the command that would give it one, and named no setcap."""
    lines = support.hint_lines(output)
    test.assertEqual(len(lines), 1, output)
    test.assertIn("the helper has no capability", lines[0])
    test.assertIn(cause, lines[0])
    test.assertTrue(lines[0].endswith(FIX), lines[0])
    test.assertNotIn("setcap", lines[0])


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
        modes = {f: os.stat(os.path.join(self.root, f)).st_mode & 0o7777 for f in expected_files()}
        for f, mode in modes.items():
            want = 0o755 if f.startswith(("bin/", "libexec/")) else 0o644
            self.assertEqual(mode, want, "%s has mode %o" % (f, mode))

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

    def test_metainfo_validates_and_names_this_version_and_the_menu_entry(self):
        path = os.path.join(self.root, "share/metainfo/%s.metainfo.xml" % support.APP_ID)
        support.run(["appstreamcli", "validate", "--no-net", path])
        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.findtext("id"), support.APP_ID)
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

    def test_uninstall_of_a_fresh_tree_leaves_only_the_standard_folders(self):
        with support.TempDir() as stage:
            self.assertEqual(support.install(PREFIX, destdir=stage).returncode, 0)
            result = support.uninstall(PREFIX, destdir=stage)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(support.files_below(stage), [])
            left = set(support.folders_below(stage + PREFIX))
            self.assertTrue(left <= {"bin", "libexec", "share", "share/man"}, left)


class RootUninstall(unittest.TestCase):
    """sudo make uninstall of an install into a plain user's prefix, whose
    folders that user filled with files of their own."""

    def test_the_users_files_and_folders_stay(self):
        if not support.is_root():
            self.skipTest("needs root to install into another user's folder (CI runs as root)")
        user = support.throwaway_uid()
        mine = ["libexec/tarvolin/mine", "share/metainfo/mine.xml", "share/icons/hicolor/256x256/apps/mine.png"]
        # A name with glob characters as well: nothing may read it as a pattern.
        for name in ("prefix", "my[prefix]"):
            with self.subTest(prefix=name), support.TempDir() as top:
                prefix = folder(os.path.join(top, name), owner=user)
                for f in mine:
                    support.run(support.as_user(user, ["mkdir", "-p", os.path.dirname(os.path.join(prefix, f))]))
                    support.run(support.as_user(user, ["touch", os.path.join(prefix, f)]))
                result = support.install(prefix)
                self.assertEqual(result.returncode, 0, result.stdout)
                # And one more while tarvolin is installed.
                support.run(support.as_user(user, ["touch", os.path.join(prefix, "libexec/tarvolin/later")]))

                result = support.uninstall(prefix)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(support.files_below(prefix), sorted(mine + ["libexec/tarvolin/later"]))
                for f in mine:
                    self.assertEqual(os.stat(os.path.join(prefix, f)).st_uid, user[0], f)
                self.assertNotIn("share/applications", support.folders_below(prefix))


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


class UntrustedPath(unittest.TestCase):
    """sudo make install where a plain user could swap the helper: the file
    or a folder above it is another user's, or others may write it. The
    install goes on; the helper gets nothing, and one line says why."""

    def test_no_capability_where_a_user_could_swap_the_helper(self):
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build: no capability to set")
        if not support.is_root():
            self.skipTest("only root gives a capability (CI runs as root)")
        user = support.throwaway_uid()
        cases = [prefix_of_a_user, folder_above_of_a_user, folder_above_writable_by_its_group,
                 folder_above_writable_by_all, sticky_folder_of_a_user, helper_folder_made_by_a_user,
                 libexec_writable_by_its_group, helper_folder_linked_into_a_users_folder]
        for case in cases:
            with self.subTest(case=case.__name__), support.TempDir() as top:
                prefix, cause = case(top, user)
                result = support.install(prefix)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertTrue(os.path.isfile(os.path.join(prefix, support.HELPER_IN_PREFIX)), result.stdout)
                self.assertEqual(support.getcap(top), {})
                assert_one_line_says_why(self, result.stdout, cause)


class SetCapability(unittest.TestCase):
    """The program the install sets the capabilities with, on its own."""

    def setUp(self):
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build: no capability to set")
        if not support.is_root():
            self.skipTest("only root gives a capability (CI runs as root)")

    def test_only_a_regular_file_in_roots_folders(self):
        user = support.throwaway_uid()
        with support.TempDir() as top:
            plain = os.path.join(folder(os.path.join(top, "root")), "helper")
            theirs = os.path.join(folder(os.path.join(top, "theirs"), owner=user), "helper")
            for path in (plain, theirs):
                shutil.copy("/bin/true", path)
            fifo = os.path.join(top, "root/fifo")
            os.mkfifo(fifo)
            cases = [
                (plain, 0, ""),
                (theirs, 1, "%s belongs to another user (uid %d)\n" % (os.path.dirname(theirs), user[0])),
                (os.path.join(top, "root"), 1, "%s/root is not a regular file\n" % top),
                (fifo, 1, "%s is not a regular file\n" % fifo),
                (os.path.join(top, "missing"), 1, "%s/missing: No such file or directory\n" % top),
            ]
            for path, code, err in cases:
                with self.subTest(path=path):
                    result = subprocess.run([support.SET_CAPABILITY, path], stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True, timeout=30)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (code, "", err))
            self.assertEqual(support.getcap(top), {plain: support.CAPABILITIES})

    def test_the_capabilities_land_on_the_file_that_was_checked(self):
        # Stopped between the check and the write, the file at the path is
        # swapped: the file that passed gets the capabilities, the new one
        # nothing. (Only root can swap a file there; the stop shows that the
        # write goes through the descriptor and not the path.)
        if shutil.which("gdb") is None:
            self.fail("gdb is missing (scripts/install-deps installs it)")
        with support.TempDir() as top:
            path = os.path.join(top, "helper")
            checked = os.path.join(top, "checked")
            shutil.copy("/bin/true", path)
            swap = "shell mv '%s' '%s' && cp /bin/true '%s'" % (path, checked, path)
            # Caught as the system call begins, whichever of the three it is:
            # a path is only looked up once it goes on.
            result = support.run(["gdb", "-nx", "-batch", "-ex", "set debuginfod enabled off", "-ex",
                                  "catch syscall setxattr lsetxattr fsetxattr", "-ex", "run", "-ex", swap, "-ex",
                                  "delete", "-ex", "continue", "--args", support.SET_CAPABILITY, path], timeout=120)
            self.assertIn("exited normally", result.stdout)
            self.assertTrue(os.path.isfile(checked), "never stopped at the write:\n" + result.stdout)
            self.assertEqual(support.getcap(top), {checked: support.CAPABILITIES})


class PlainUser(unittest.TestCase):
    """make install PREFIX=~/.local as a user who is not root."""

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


class NoCapabilityFilesystem(unittest.TestCase):
    """An install onto a filesystem without extended attributes (ramfs)."""

    def test_install_goes_on_and_says_it_could_not_set_the_capability(self):
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build: no capability to set")
        if not support.is_root():
            self.skipTest("mounting a ramfs needs root (CI runs as root)")
        with support.TempDir() as mount_point:
            # A mount namespace of its own: the ramfs goes with the process.
            # Root's, 0755, as every folder above it: only the filesystem refuses.
            script = ('mount -t ramfs -o mode=0755 ramfs "$1" && cmake --install "$2" --prefix "$1/usr"; '
                      'echo "install-status $?"; getcap -r "$1"; echo "helper $(ls "$1/usr/%s")"'
                      % support.HELPER_IN_PREFIX)
            result = support.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                  mount_point, support.BUILD_DIR], check=False)
            out = result.stdout
            if "mount:" in out and "install-status" not in out:
                self.skipTest("cannot mount a ramfs here: " + out)
            self.assertIn("install-status 0", out)
            self.assertIn("helper %s/usr/%s" % (mount_point, support.HELPER_IN_PREFIX), out)
            self.assertNotIn("cap_", out)
            assert_one_line_says_why(self, out, "%s/usr/%s: Operation not supported (this filesystem holds no "
                                     "capabilities)" % (mount_point, support.HELPER_IN_PREFIX))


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
        xpm = os.path.join(support.SOURCE_DIR, "resources/icon/chip.xpm")
        tool = os.path.join(support.SOURCE_DIR, "scripts/xpm-to-png")
        with support.TempDir() as temp:
            out = os.path.join(temp, "again.png")
            support.run([sys.executable, tool, xpm, "48", out])
            built = os.path.join(support.BUILD_DIR, "packaging/icons/48/%s.png" % support.APP_ID)
            with open(out, "rb") as a, open(built, "rb") as b:
                self.assertEqual(a.read(), b.read())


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
