"""`make install` and `make uninstall` of the Linux program, for real: cmake
--install of the build tree into temporary folders, as root and as a plain
user, and on a filesystem that cannot hold capabilities; the icons and
--version."""

import gzip
import math
import os
import pwd
import re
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


def hint_lines(output):
    return [line for line in output.splitlines() if line.startswith("tarvolin:")]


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

    def test_the_helper_alone_holds_a_capability(self):
        caps = support.getcap(self.stage)
        helper = os.path.join(self.root, support.HELPER_IN_PREFIX)
        if not support.HAS_HELPER:
            self.assertEqual(caps, {}, "nothing but the helper may hold a capability")
        elif support.is_root():
            self.assertEqual(caps, {helper: "cap_sys_ptrace=p"})
            self.assertEqual(hint_lines(self.result.stdout), [])
        else:
            self.assertEqual(caps, {})
            lines = hint_lines(self.result.stdout)
            self.assertEqual(len(lines), 1, self.result.stdout)
            self.assertIn("setcap cap_sys_ptrace=p '%s'" % helper, lines[0])
        self.assertNotIn(os.path.join(self.root, "bin/tarvolin"), caps)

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


def throwaway_uid():
    """A uid and gid no account uses: the plain user of these tests."""
    for uid in range(42000, 43000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid, uid
    raise AssertionError("no free uid")


class PlainUser(unittest.TestCase):
    """make install PREFIX=~/.local as a user who is not root."""

    def setUp(self):
        if not support.is_root():
            self.skipTest("switching to a plain user needs root (CI runs as root)")
        self.user = throwaway_uid()
        readable = support.run(["setpriv", "--reuid=%d" % self.user[0], "--regid=%d" % self.user[1], "--clear-groups",
                                "--", "test", "-r", support.TRAINER, "-a", "-r",
                                os.path.join(support.BUILD_DIR, "cmake_install.cmake")], check=False)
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

    def test_installs_without_the_capability_and_says_how_to_add_it(self):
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

            lines = hint_lines(result.stdout)
            if support.HAS_HELPER:
                self.assertEqual(len(lines), 1, result.stdout)
                helper = os.path.join(prefix, support.HELPER_IN_PREFIX)
                self.assertIn("not run as root", lines[0])
                self.assertTrue(lines[0].endswith("sudo setcap cap_sys_ptrace=p '%s'" % helper), lines[0])
                self.assertNotIn("bin/tarvolin", lines[0])
            else:
                self.assertEqual(lines, [])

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
            script = ('mount -t ramfs ramfs "$1" && DESTDIR="$1" cmake --install "$2" --prefix /usr; '
                      'echo "install-status $?"; getcap -r "$1"; echo "helper $(ls "$1/usr/%s")"'
                      % support.HELPER_IN_PREFIX)
            result = support.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                  mount_point, support.BUILD_DIR], check=False)
            out = result.stdout
            if "mount:" in out and "install-status" not in out:
                self.skipTest("cannot mount a ramfs here: " + out)
            self.assertIn("install-status 0", out)
            self.assertIn("helper %s/usr/%s" % (mount_point, support.HELPER_IN_PREFIX), out)
            self.assertNotIn("cap_sys_ptrace", out.replace("setcap cap_sys_ptrace=p", ""))
            lines = hint_lines(out)
            self.assertEqual(len(lines), 1, out)
            self.assertIn("may not hold capabilities", lines[0])
            self.assertIn("setcap cap_sys_ptrace=p '%s/usr/%s'" % (mount_point, support.HELPER_IN_PREFIX), lines[0])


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
