# SPDX-License-Identifier: GPL-3.0-or-later
"""Another user against root's install and uninstall, with the kernel's
fs.protected_* sysctls off for each test's length (then put back), so only
the program's own rules stand in the way: a bin/ that anyone may write and a
squatter racing for the trainer's name; links planted at every name the
install writes; a hard link to a capable program of the system at an
installed name; the helper renamed away under a writable folder."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402
from install_test import assert_stopped, expected_files, folder  # noqa: E402

PREFIX_RULE = "; as root the install writes only where root alone can change every folder"
VICTIM = b"root's own file\n"


def squat(name, stop):
    """As the user: create `name` whenever it is free, as fast as possible,
    until `stop` is readable. How many times it got the name."""
    import select
    won = 0
    while True:
        for _ in range(2000):
            try:
                os.close(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o777))
                won += 1
            except OSError:
                pass
        if select.select([stop], [], [], 0)[0]:
            return "%d" % won


def root_owned(tree):
    """What of `tree` root owns: what root's install wrote there."""
    return {path: entry for path, entry in support.snapshot(tree).items() if entry[2] == 0}


class Attack(unittest.TestCase):
    def setUp(self):
        if not support.is_root():
            self.skipTest("plays root and another user (CI runs as root)")
        self.user = support.throwaway_uid()
        self.protections = support.KernelProtectionsOff()
        self.protections.__enter__()
        self.addCleanup(self.protections.__exit__, None, None, None)
        self.top = support.TempDir().__enter__()
        self.addCleanup(shutil.rmtree, self.top, True)
        self.prefix = folder(os.path.join(self.top, "usr"))

    def as_user(self, *args):
        support.run(support.as_user(self.user, list(args)))

    def victim(self):
        path = os.path.join(self.top, "victim")
        with open(path, "wb") as f:
            f.write(VICTIM)
        return path

    def assert_victim_intact(self, path):
        with open(path, "rb") as f:
            self.assertEqual(f.read(), VICTIM, "written through a link")


class SquattedBin(Attack):
    """B1: bin/ is root's, sticky and writable by all (as /tmp is), and
    another user takes the trainer's name whenever it is free."""

    def test_the_install_refuses_and_the_trainer_never_becomes_theirs(self):
        bindir = folder(os.path.join(self.prefix, "bin"), mode=0o1777)
        name = os.path.join(bindir, "tarvolin")
        before = root_owned(self.top)
        with support.AlongsideAs(self.user, lambda ready, stop: squat(name, stop)) as squatter:
            result = support.install(self.prefix)
        won = squatter.report
        self.assertGreater(int(won or "0"), 0, "the squatter did not run")
        # Theirs, if anything: an empty file, none of the trainer's bytes.
        info = os.lstat(name)
        self.assertEqual((info.st_uid, info.st_size), (self.user[0], 0), "written where anyone may write")
        lines = support.hint_lines(result.stdout)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertEqual(lines, ["tarvolin: nothing installed: %s can be written by others%s" % (bindir, PREFIX_RULE)],
                         result.stdout)
        self.assertEqual(root_owned(self.top), before, "root wrote before it stopped")


class PlantedLinks(Attack):
    """B2: a link at every name the install writes and at the temporary
    names beside them, to a file of root's outside the prefix."""

    def names(self):
        for f in expected_files():
            path = os.path.join(self.prefix, f)
            yield path
            yield path + ".tmp"

    def test_a_folder_anyone_may_write_below_the_prefix_is_refused(self):
        victim = self.victim()
        applications = folder(os.path.join(self.prefix, "share/applications"), mode=0o1777)
        for name in self.names():
            if os.path.dirname(name) == applications:
                self.as_user("ln", "-s", victim, name)
        before = support.snapshot(self.top)
        assert_stopped(self, support.install(self.prefix), "%s can be written by others" % applications, before,
                       self.top)
        self.assert_victim_intact(victim)

    def test_in_roots_folders_every_link_is_replaced_not_written_through(self):
        victim = self.victim()
        for name in self.names():
            os.makedirs(os.path.dirname(name), exist_ok=True)
            os.symlink(victim, name)
        result = support.install(self.prefix)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assert_victim_intact(victim)
        for f in expected_files():
            path = os.path.join(self.prefix, f)
            self.assertFalse(os.path.islink(path), path)
            self.assertEqual(os.lstat(path).st_uid, 0, path)
            # The temporary names the install does not use stay as they were.
            self.assertTrue(os.path.islink(path + ".tmp"), path + ".tmp")


class CapableHardLink(Attack):
    """W1: a hard link to a program of the system that holds a capability,
    at a name the install put down."""

    def setUp(self):
        super().setUp()
        # The system's capable program: a copy of our own, in a folder of root's.
        system = folder(os.path.join(self.top, "system"))
        self.capable = os.path.join(system, "ping")
        shutil.copy("/bin/true", self.capable)
        support.run(["setcap", "cap_net_raw=p", self.capable])
        result = support.install(self.prefix)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.icon_dir = os.path.join(self.prefix, "share/icons/hicolor/%dx%d/apps" % ((support.ICON_SIZES[0],) * 2))
        self.icon = os.path.join(self.icon_dir, support.APP_ID + ".png")

    def assert_capable_untouched(self):
        self.assertEqual(support.getcap(self.capable), {self.capable: "cap_net_raw=p"})

    def test_under_a_folder_anyone_may_write_the_uninstall_refuses_as_a_whole(self):
        # Sticky or not: below the prefix others could have put the link there.
        for mode in (0o777, 0o1777):
            with self.subTest(mode="%o" % mode):
                os.chmod(self.icon_dir, mode)
                if not os.path.samefile(self.icon, self.capable):
                    self.as_user("rm", self.icon)
                    self.as_user("ln", self.capable, self.icon)
                before = support.snapshot(self.top)
                result = support.uninstall(self.prefix)
                self.assert_capable_untouched()
                assert_stopped(self, result, "%s can be written by others" % self.icon_dir, before, self.top)
                self.assertRegex(support.hint_lines(result.stdout)[0],
                                 "; as root the uninstall removes only where root alone can change every folder$")

    def test_the_uninstall_takes_no_capability_off_any_file_but_the_helper(self):
        # In root's folders: the name goes, the file it named keeps its capability.
        for name in [self.icon, os.path.join(self.prefix, "bin/tarvolin")]:
            os.remove(name)
            os.link(self.capable, name)
        result = support.uninstall(self.prefix)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertFalse(os.path.lexists(self.icon))
        self.assert_capable_untouched()


    def test_a_file_of_another_users_at_the_helpers_name_keeps_its_capability(self):
        # Only the helper's own root-owned file loses its capability, on the
        # install over it and on the uninstall alike.
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build")
        theirs = os.path.join(folder(os.path.join(self.top, "theirs")), "program")
        shutil.copy("/bin/true", theirs)
        os.chown(theirs, *self.user)
        support.run(["setcap", "cap_net_raw=p", theirs])
        helper = os.path.join(self.prefix, support.HELPER_IN_PREFIX)
        for step in (support.install, support.uninstall):
            with self.subTest(step=step.__name__):
                if os.path.lexists(helper):
                    os.remove(helper)
                os.link(theirs, helper)
                result = step(self.prefix)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(support.getcap(theirs), {theirs: "cap_net_raw=p"})
                self.assertEqual(os.stat(theirs).st_nlink, 1)


class RenamedHelper(Attack):
    """W2: the helper renamed away under a libexec/tarvolin anyone may write,
    a link left at its name."""

    def test_the_uninstall_refuses_as_a_whole(self):
        if not support.HAS_HELPER:
            self.skipTest("no helper in this build")
        result = support.install(self.prefix)
        self.assertEqual(result.returncode, 0, result.stdout)
        helper = os.path.join(self.prefix, support.HELPER_IN_PREFIX)
        place = os.path.dirname(helper)
        os.chmod(place, 0o777)
        kept = os.path.join(place, ".kept")
        self.as_user("mv", helper, kept)
        self.as_user("ln", "-s", "/bin/true", helper)
        before = support.snapshot(self.top)
        assert_stopped(self, support.uninstall(self.prefix), "%s can be written by others" % place, before, self.top)


class LinkedPrefix(Attack):
    """The prefix root is given is a link of another user's, to a folder of
    root's: every folder it leads to passes, but they can move it whenever
    they like, after the check, or after the install, when the menu entry
    names the program by that path."""

    def links(self):
        """(the link as the user makes it, what the refusal names): in a
        sticky folder of root's, as /tmp, the link; in their own folder, that."""
        shared = folder(os.path.join(self.top, "shared"), mode=0o1777)
        home = folder(os.path.join(self.top, "home"), owner=self.user)
        theirs = "belongs to another user (uid %d)" % self.user[0]
        link = os.path.join(shared, "prefix")
        return [(link, "%s %s" % (link, theirs)), (os.path.join(home, "prefix"), "%s %s" % (home, theirs))]

    def test_the_install_and_the_uninstall_refuse_a_users_link_as_the_prefix(self):
        # Installed once by its own path: the uninstall through the link has something to take.
        result = support.install(self.prefix)
        self.assertEqual(result.returncode, 0, result.stdout)
        for link, cause in self.links():
            with self.subTest(link=link):
                self.as_user("ln", "-s", self.prefix, link)
                for step in (support.install, support.uninstall):
                    before = support.snapshot(self.top)
                    assert_stopped(self, step(link), cause, before, self.top)

    def test_a_link_of_roots_to_the_prefix_installs_and_uninstalls(self):
        shared = folder(os.path.join(self.top, "shared"), mode=0o1777)
        link = os.path.join(shared, "prefix")
        os.symlink(self.prefix, link)
        result = support.install(link)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(support.files_below(self.prefix), expected_files())
        result = support.uninstall(link)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(support.files_below(self.prefix), [])


if __name__ == "__main__":
    support.main()
