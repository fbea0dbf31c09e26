# SPDX-License-Identifier: GPL-3.0-or-later
"""The source tarball (scripts/dist) and the recipes other distributions build
it with (cmake/Recipes.cmake): two runs give the same bytes, the tarball is
the commit and nothing else, the RPM recipe lists what the install puts down
with the capability on the helper alone, the PKGBUILD carries the tarball's
sum and makepkg refuses a tarball that does not match it, rpmlint finds no
error in the RPM recipe, and the Arch install script gives and takes the
capability only where root alone can change the helper's folders, saying so
where it cannot, run for real in a mount namespace. Building the packages
themselves is scripts/check-packages, in `make check-release`."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

HELPER = "/usr/" + support.HELPER_IN_PREFIX
DIST = os.path.join(support.SOURCE_DIR, "scripts/dist")
TOP = "tarvolin-%s" % support.VERSION


def git(*args):
    return support.run(["git", "-C", support.SOURCE_DIR] + list(args)).stdout


def in_git():
    return subprocess.run(["git", "-C", support.SOURCE_DIR, "rev-parse", "--git-dir"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def make_dist(out, env=None, umask=None):
    args = support._with_umask(umask, [DIST, "--out", out])
    result = support.run(args, check=False, env=env)
    if result.returncode != 0:
        raise AssertionError("scripts/dist failed:\n" + result.stdout)
    path = os.path.join(out, TOP + ".tar.gz")
    if not os.path.isfile(path):
        raise AssertionError("scripts/dist wrote no %s:\n%s" % (path, result.stdout))
    return path


def make_recipes(tarball, out):
    return support.run(["cmake", "-DTARBALL=" + tarball, "-DOUT=" + out, "-P",
                        os.path.join(support.BUILD_DIR, "tarvolin-recipes.cmake")], check=False)


def makepkg(folder, args):
    """makepkg in folder as a plain user: makepkg refuses root, so root hands
    the folder to a throwaway uid first."""
    command = ["env", "HOME=" + folder, "makepkg"] + args
    if support.is_root():
        user = support.throwaway_uid()
        for name in [""] + os.listdir(folder):
            os.chown(os.path.join(folder, name), *user)
        command = support.as_user(user, command)
    return support.run(command, check=False, cwd=folder)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


class SourceTarball(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = support.TempDir()
        cls.dir = cls.temp.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.temp.__exit__(None, None, None)

    def setUp(self):
        if not in_git():
            self.skipTest("the tarball is made from a commit; this tree has no git history")

    def test_two_runs_give_the_same_bytes_whatever_the_umask_zone_and_git_settings(self):
        first = make_dist(os.path.join(self.dir, "a"))
        # Settings of the user that would change what git archive writes.
        config = os.path.join(self.dir, "gitconfig")
        with open(config, "w") as f:
            f.write("[tar]\n\tumask = 0077\n[core]\n\tautocrlf = true\n\teol = crlf\n")
        # gzip and tar times have whole seconds: the second run is later.
        time.sleep(1.1)
        env = dict(os.environ, TZ="Pacific/Auckland", GIT_CONFIG_GLOBAL=config, LC_ALL="C")
        second = make_dist(os.path.join(self.dir, "b"), env=env, umask=0o077)
        self.assertEqual(read(first), read(second), "two runs of scripts/dist differ")
        self.assertEqual(os.stat(second).st_mode & 0o777, 0o644)

    def test_the_tarball_is_the_commit_owned_by_root_and_dated_by_it(self):
        path = make_dist(os.path.join(self.dir, "c"))
        commit_time = int(git("log", "-1", "--format=%ct", "HEAD").strip())
        # The tree of HEAD: path -> git's mode.
        tree = {}
        for line in git("ls-tree", "-r", "-z", "HEAD").split("\0"):
            if line:
                meta, name = line.split("\t", 1)
                tree[name] = meta.split()[0]
        raw = read(path)
        # No file name in the gzip header (FNAME) and no time in it.
        self.assertEqual(raw[:3], b"\x1f\x8b\x08")
        self.assertEqual(raw[3] & 0x08, 0, "the gzip header names a file")
        self.assertEqual(raw[4:8], b"\0\0\0\0", "the gzip header carries a time")
        with tarfile.open(path) as tar:
            members = tar.getmembers()
            files = {}
            for m in members:
                self.assertTrue(m.name == TOP or m.name.startswith(TOP + "/"), m.name)
                with self.subTest(member=m.name):
                    self.assertEqual((m.uid, m.gid, m.mtime), (0, 0, commit_time))
                    if m.isdir():
                        self.assertEqual(m.mode, 0o755)
                    else:
                        files[m.name[len(TOP) + 1:]] = m
            # The commit's files, and the licences' texts copied from the system's.
            added = {"GPL-3": "/usr/share/common-licenses/GPL-3",
                     "Apache-2.0": "/usr/share/common-licenses/Apache-2.0"}
            self.assertEqual(sorted(files), sorted(list(tree) + list(added)))
            for name, system_copy in added.items():
                self.assertEqual(tar.extractfile(TOP + "/" + name).read(), read(system_copy))
                self.assertEqual(files.pop(name).mode, 0o644)
            for name, m in files.items():
                with self.subTest(file=name):
                    mode = tree[name]
                    if mode == "120000":
                        self.assertTrue(m.issym())
                    else:
                        self.assertEqual(m.mode, 0o755 if mode == "100755" else 0o644)
            epoch = tar.extractfile(TOP + "/cmake/source-date-epoch").read().decode().strip()
            self.assertEqual(epoch, str(commit_time), "a build of the tarball would not be dated by the commit")
            committed = git("show", "HEAD:CMakeLists.txt").encode()
            self.assertEqual(tar.extractfile(TOP + "/CMakeLists.txt").read(), committed)


class Recipes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = support.TempDir()
        cls.dir = cls.temp.__enter__()
        cls.tarball = None
        if in_git():
            cls.tarball = make_dist(os.path.join(cls.dir, "dist"))
            cls.made = make_recipes(cls.tarball, os.path.join(cls.dir, "dist"))
            cls.rpm_recipe = os.path.join(cls.dir, "dist", support.RPM_RECIPE)
            cls.pkgbuild = os.path.join(cls.dir, "dist", "PKGBUILD")
            cls.install_script = os.path.join(cls.dir, "dist", "tarvolin.install")

    @classmethod
    def tearDownClass(cls):
        cls.temp.__exit__(None, None, None)

    def setUp(self):
        if self.tarball is None:
            self.skipTest("the tarball is made from a commit; this tree has no git history")
        self.assertEqual(self.made.returncode, 0, self.made.stdout)

    def rpmspec(self, *args):
        macros = []
        if support.run(["rpm", "--eval", "%cmake"]).stdout.strip() == "%cmake":
            macros = ["--load", os.path.join(support.SOURCE_DIR, "scripts/lib/fedora-cmake.macros")]
        return support.run(["rpmspec"] + macros + list(args) + [self.rpm_recipe]).stdout

    def test_a_tarball_of_another_name_gets_no_recipes(self):
        other = os.path.join(self.dir, "other", "tarvolin-0.0.1.tar.gz")
        os.makedirs(os.path.dirname(other), exist_ok=True)
        shutil.copy(self.tarball, other)
        result = make_recipes(other, os.path.dirname(other))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("is not %s.tar.gz" % TOP, " ".join(result.stdout.split()))
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(other), "PKGBUILD")))

    def test_rpm_recipe_names_the_version_the_licence_and_fedoras_build_dependencies(self):
        fields = self.rpmspec("-q", "--srpm", "--qf", "%{NAME}|%{VERSION}|%{LICENSE}|%{SOURCE}\n").strip()
        self.assertEqual(fields, "tarvolin|%s|GPL-3.0-or-later AND Apache-2.0|%s.tar.gz" % (support.VERSION, TOP))
        needs = {re.split(r"\s", line)[0] for line in self.rpmspec("-q", "--buildrequires").splitlines()}
        # Fedora's names: the compiler, cmake and make, Qt 6, the Python that draws the icons, the validators.
        # And the font the carried glyphs are cut from, with the tool that cuts them.
        self.assertTrue({"gcc-c++", "cmake", "make", "qt6-qtbase-devel", "python3", "desktop-file-utils",
                         "appstream", "wqy-microhei-fonts", "python3-fonttools"} <= needs, needs)
        self.assertIn("hicolor-icon-theme", self.rpmspec("-q", "--requires").split())

    def test_rpm_recipe_files_are_the_install_and_only_the_helper_gets_a_capability(self):
        parsed = self.rpmspec("--parse")
        files_section = parsed.split("\n%files\n", 1)[1].split("\n%changelog", 1)[0]
        entries, caps, folders = [], {}, []
        for line in files_section.splitlines():
            line = line.strip()
            if not line or line.startswith("#") or line.startswith("%license"):
                continue
            m = re.match(r"^%caps\(([^)]*)\)\s+(\S+)$", line)
            if m:
                caps[m.group(2)] = m.group(1)
                entries.append(m.group(2))
            elif line.startswith("%dir "):
                folders.append(line.split()[1])
            else:
                self.assertNotIn("%", line, "an attribute the check does not know: " + line)
                entries.append(line)
        self.assertEqual(caps, {HELPER: support.CAPABILITIES} if support.HAS_HELPER else {})
        self.assertEqual(folders, ["/usr/libexec/tarvolin"] if support.HAS_HELPER else [])

        with support.TempDir() as stage:
            result = support.install("/usr", destdir=stage)
            self.assertEqual(result.returncode, 0, result.stdout)
            installed = ["/" + f for f in support.files_below(stage)]
        # A pattern of the RPM recipe (the manual page, whatever rpm compresses it
        # with) stands for exactly one file.
        matched = []
        for entry in entries:
            pattern = "^" + re.escape(entry).replace(r"\*", "[^/]*") + "$"
            hits = [f for f in installed if re.match(pattern, f)]
            self.assertEqual(len(hits), 1, "%s in the RPM recipe matches %s of the install" % (entry, hits))
            matched += hits
        self.assertEqual(sorted(matched), sorted(installed))

    def srcinfo(self, folder):
        result = makepkg(folder, ["--printsrcinfo"])
        self.assertEqual(result.returncode, 0, result.stdout)
        info = {}
        for line in result.stdout.splitlines():
            key, _, value = line.strip().partition(" = ")
            info.setdefault(key, []).append(value)
        return info

    def test_pkgbuild_carries_the_version_the_licence_and_the_tarballs_sum(self):
        with support.TempDir() as folder:
            shutil.copy(self.pkgbuild, folder)
            shutil.copy(self.install_script, folder)
            info = self.srcinfo(folder)
        self.assertEqual(info["pkgver"], [support.VERSION])
        self.assertEqual(info["license"], ["GPL-3.0-or-later", "Apache-2.0"])
        self.assertTrue({"python-fonttools", "wqy-microhei"} <= set(info["makedepends"]), info["makedepends"])
        self.assertEqual(info["source"], [TOP + ".tar.gz"])
        self.assertEqual(info["sha256sums"], [sha256(self.tarball)])
        self.assertEqual(info["install"], ["tarvolin.install"])
        # setcap, for the install script; Qt 6 for the window.
        self.assertTrue({"libcap", "qt6-base"} <= set(info["depends"]), info["depends"])

    def test_makepkg_refuses_a_tarball_that_does_not_match_the_sum(self):
        changed = bytearray(read(self.tarball))
        changed[len(changed) // 2] ^= 0x01
        other_sum = hashlib.sha256(b"another file").hexdigest()
        # (what lies beside the PKGBUILD, the sum the PKGBUILD carries, refused)
        cases = [
            ("the tarball", None, False),
            ("one bit changed", None, True),
            ("the tarball", other_sum, True),
        ]
        for tarball, wrong_sum, refused in cases:
            with self.subTest(tarball=tarball, wrong_sum=wrong_sum), support.TempDir() as folder:
                with open(os.path.join(folder, TOP + ".tar.gz"), "wb") as f:
                    f.write(changed if tarball == "one bit changed" else read(self.tarball))
                text = read(self.pkgbuild).decode()
                if wrong_sum:
                    text = text.replace(sha256(self.tarball), wrong_sum)
                    self.assertIn(wrong_sum, text)
                with open(os.path.join(folder, "PKGBUILD"), "w") as f:
                    f.write(text)
                shutil.copy(self.install_script, folder)
                result = makepkg(folder, ["--verifysource", "--nodeps", "--nocolor"])
                if refused:
                    self.assertNotEqual(result.returncode, 0, result.stdout)
                    self.assertIn("did not pass the validity check", result.stdout)
                else:
                    self.assertEqual(result.returncode, 0, result.stdout)
                    self.assertRegex(result.stdout, TOP + r"\.tar\.gz \.\.\. Passed")

    def test_rpmlint_finds_no_error_in_the_rpm_recipe(self):
        result = support.run(["rpmlint", "-c", os.path.join(support.SOURCE_DIR, "scripts/lib/fedora-rpmlint.toml"),
                              "-r", os.path.join(support.SOURCE_DIR, "packaging/rpm/tarvolin.rpmlintrc"),
                              "--ignore-unused-rpmlintrc", self.rpm_recipe], check=False)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertRegex(result.stdout, r"\b0 errors\b")

    def run_install_script(self, function, args, filesystem="tmpfs", helper_present=True, capability_before=False,
                           path="/usr/sbin:/usr/bin:/sbin:/bin", then=""):
        """`function` of the install script called with `args` as pacman
        calls it (sourced by bash), in a mount namespace where /usr/libexec
        is a fresh `filesystem` holding the helper (with its capability when
        `capability_before`), after the shell commands `then`; gives its
        status, its output and getcap's word after it."""
        helper_source = os.path.join(support.BUILD_DIR, "tarvolin-helper") if support.HAS_HELPER else "/bin/true"
        command = ["/bin/bash", "-c", '. "$0"; "$@"', self.install_script, function] + args
        return support.run_in_fresh_libexec(self, command, filesystem, helper_source, HELPER, helper_present,
                                            capability_before, path, then)

    def test_install_script_gives_the_capability_after_and_takes_it_off_before_pacman_changes_the_helper(self):
        if not support.is_root():
            self.skipTest("pacman runs the install script as root (CI runs as root)")
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build")
        held = "%s %s" % (HELPER, support.CAPABILITIES)
        new, old = support.VERSION + "-1", "0.9.0-1"
        no_setcap = support.path_without(self.dir, ["setcap", "getcap"])
        # (function, its arguments, the helper there, capability before, PATH) -> (status, output, getcap after)
        cases = [
            ("post_install", [new], True, False, None, (0, "", held)),
            ("post_upgrade", [new, old], True, False, None, (0, "", held)),
            ("pre_upgrade", [new, old], True, True, None, (0, "", "")),
            ("pre_remove", [old], True, True, None, (0, "", "")),
            ("pre_upgrade", [new, old], True, False, None, (0, "", "")),
            ("post_install", [new], False, False, None, (0, "", "")),
            ("pre_remove", [old], False, False, None, (0, "", "")),
            # Without setcap nothing can take it off, and pacman goes on
            # whatever the script says: it says so, naming the fix.
            ("pre_remove", [old], True, True, no_setcap, (0, "tarvolin: setcap is missing (package libcap), so the "
             "capability stays on %s and on any hard link to it; to take it off first: setcap -r %s" % (HELPER, HELPER),
             held)),
        ]
        for function, args, present, capability, path, want in cases:
            with self.subTest(function=function, present=present, capability=capability, path=path):
                extra = {"path": path} if path else {}
                self.assertEqual(self.run_install_script(function, args, "tmpfs", present, capability, **extra), want)

    def test_install_script_goes_on_where_the_capability_cannot_be_set(self):
        if not support.is_root():
            self.skipTest("pacman runs the install script as root (CI runs as root)")
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build")
        # (filesystem, PATH, what the one line of ours says)
        cases = [("ramfs", "/usr/sbin:/usr/bin:/sbin:/bin", "cannot hold capabilities"),
                 ("tmpfs", support.path_without(self.dir, ["setcap", "getcap"]), "setcap is missing")]
        for filesystem, path, words in cases:
            with self.subTest(filesystem=filesystem, path=path):
                status, out, caps = self.run_install_script("post_install", [support.VERSION + "-1"], filesystem,
                                                            path=path)
                self.assertEqual((status, caps), (0, ""))
                ours = [line for line in out.splitlines() if line.startswith("tarvolin:")]
                self.assertEqual(len(ours), 1, out)
                self.assertIn(words, ours[0])
                self.assertIn(HELPER, ours[0])

    def test_install_script_gives_and_takes_nothing_where_another_user_could_have_swapped_or_moved_the_helper(self):
        # Another user against a helper's folder that anyone may write:
        # post_install would give their program the capability, pre_remove
        # strip whatever file they put at the name or miss the helper they
        # moved away. pacman goes on whatever the script returns, so the
        # script says so instead of stopping.
        if not support.is_root():
            self.skipTest("pacman runs the install script as root (CI runs as root)")
        user = support.throwaway_uid()
        swaps = support.helper_swaps(user, HELPER)
        folder, kept, theirs, open_folder = swaps.folder, swaps.kept, swaps.theirs, swaps.open_folder
        swapped, moved = swaps.swapped, swaps.moved
        held = "%s %s" % (HELPER, support.CAPABILITIES)
        # The folder a link of theirs, to a folder of root's holding the helper.
        linked = "mv %s /usr/libexec/elsewhere; ln -s elsewhere %s; chown -h %d %s" % (folder, folder, user[0], folder)
        # A link at the helper's name, to a copy: setcap would follow it.
        not_regular = "mv %s %s.real; ln -s %s.real %s" % (HELPER, HELPER, os.path.basename(HELPER), HELPER)
        no_capability = "tarvolin: %s, so " + HELPER + " gets no capability: it goes only on a file that root " \
            "alone can change, in folders root alone can change; make them root's alone, then reinstall tarvolin"
        stays = "tarvolin: %s, so another file may hold the helper's capability or its name, and pacman goes on " \
            "without taking it off: make it root's alone, then look for such a file (getcap -r " + folder + \
            ") and take it off (setcap -r <file>)"
        new, old = support.VERSION + "-1", "0.9.0-1"
        # (function, its arguments, capability before, what the user did) -> (status, output, getcap after)
        cases = [
            ("post_install", [new], False, swapped, (0, no_capability % theirs, "")),
            ("post_install", [new], False, "chmod 777 " + folder, (0, no_capability % open_folder, "")),
            ("post_upgrade", [new, old], False, "chmod 777 /usr/libexec",
             (0, no_capability % "/usr/libexec can be written by others", "")),
            ("post_install", [new], False, linked,
             (0, no_capability % ("%s belongs to another user (uid %d)" % (folder, user[0])), "")),
            ("post_install", [new], False, not_regular,
             (0, no_capability % (HELPER + " is not a regular file"), "")),
            ("pre_remove", [old], True, moved, (0, stays % open_folder, "%s %s" % (kept, support.CAPABILITIES))),
            ("pre_upgrade", [new, old], True, "chmod 1777 " + folder, (0, stays % open_folder, held)),
        ]
        for function, args, capability, then, want in cases:
            with self.subTest(function=function, then=then):
                self.assertEqual(self.run_install_script(function, args, "tmpfs", True, capability, then=then), want)


if __name__ == "__main__":
    support.main()
