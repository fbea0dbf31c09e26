# SPDX-License-Identifier: GPL-3.0-or-later
"""The Makefile as people run it, on a small project of its own laid out
like ours (the Makefile, the presets and the scripts it calls, stand-ins for
the demo, soak and bench scripts, and a CMakeLists.txt that copies a file,
globs a folder, installs the copy and a helper through a stand-in of the
install tool or the real one): root installs what a plain user built for that
PREFIX and builds, configures and leaves nothing in the user's build folder,
or stops and says to build first; a plain user configures, builds and
installs; both install under umask 022 whatever theirs; a plain user's
uninstall builds the tool where it is missing, root's says to build first;
the commands the install's line names work, run as printed; run, soak and
bench keep the prefix build/linux was built for; build-linux builds the
install's parts alone; and `make help` lists every target."""

import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(tiny NONE)
file(GLOB parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/parts/*.txt)
add_custom_command(OUTPUT built.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/source.txt built.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/source.txt)
add_custom_target(tiny ALL DEPENDS built.txt ${parts})
install(FILES ${PROJECT_BINARY_DIR}/built.txt DESTINATION share/tiny)
file(WRITE ${PROJECT_BINARY_DIR}/tarvolin-uninstall.cmake
  [[file(REMOVE "$ENV{DESTDIR}${PREFIX}/share/tiny/built.txt")]])
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/install/tarvolin-install-tool
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/install
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/tool ${PROJECT_BINARY_DIR}/install/tarvolin-install-tool
  DEPENDS ${PROJECT_SOURCE_DIR}/tool)
add_custom_target(tarvolin-install-tool ALL DEPENDS ${PROJECT_BINARY_DIR}/install/tarvolin-install-tool)
add_custom_command(OUTPUT extra.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/source.txt extra.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/source.txt)
add_custom_target(extra ALL DEPENDS extra.txt)
add_custom_target(tarvolin-sim)
add_custom_target(install-parts)
add_dependencies(install-parts tiny tarvolin-install-tool)
install(SCRIPT ${PROJECT_SOURCE_DIR}/helper.cmake)
"""
# The helper's step of the install, as cmake/InstallHelper.cmake takes it.
HELPER_STEP = """set(staged "")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  set(staged --staged "$ENV{DESTDIR}")
endif()
execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/build/linux/install/tarvolin-install-tool" install-helper
                ${staged} --prefix "${CMAKE_INSTALL_PREFIX}" "${CMAKE_CURRENT_LIST_DIR}/helper"
                "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/libexec/tiny/helper" RESULT_VARIABLE result)
if(NOT result EQUAL 0 AND NOT result EQUAL 3)
  message(FATAL_ERROR "the helper is not in place")
endif()
"""
TOOL = "#!/bin/sh\nexit 0\n"
# What the Makefile runs for run, soak and bench: they say they ran.
STAND_INS = ("scripts/run-demo", "scripts/soak", "scripts/bench")
FIRST = "build first as yourself: make build-linux"


def snapshot(tree):
    """Every file and folder below `tree`: its owner, and a file's size and time."""
    found = {}
    for folder, subfolders, files in os.walk(tree):
        for name in subfolders:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, tree) + "/"] = os.lstat(path).st_uid
        for name in files:
            info = os.lstat(os.path.join(folder, name))
            found[os.path.relpath(os.path.join(folder, name), tree)] = (info.st_uid, info.st_size, info.st_mtime_ns)
    return found


class MakeInstall(unittest.TestCase):
    def setUp(self):
        if not support.is_root():
            self.skipTest("plays root and a plain user (CI runs as root)")
        self.user = support.throwaway_uid()
        self.temp = support.TempDir()
        top = self.temp.__enter__()
        self.addCleanup(self.temp.__exit__, None, None, None)
        self.home = os.path.join(top, "home")
        self.src = os.path.join(self.home, "tiny")
        self.build = os.path.join(self.src, "build/linux")
        os.makedirs(os.path.join(self.src, "scripts"))
        os.makedirs(os.path.join(self.src, "parts"))
        for name in ("Makefile", "CMakePresets.json", "scripts/install-deps", "scripts/check-built"):
            shutil.copy2(os.path.join(support.SOURCE_DIR, name), os.path.join(self.src, name))
        with open(os.path.join(self.src, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        self.write("source.txt", "first\n")
        self.write("parts/a.txt", "a\n")
        self.write("tool", TOOL)
        os.chmod(os.path.join(self.src, "tool"), 0o755)
        self.write("helper.cmake", HELPER_STEP)
        shutil.copy("/bin/true", os.path.join(self.src, "helper"))
        for name in STAND_INS:
            self.write(name, "#!/bin/sh\necho \"%s ran\"\n" % name)
            os.chmod(os.path.join(self.src, name), 0o755)
        for folder, _, files in os.walk(self.home):
            os.chown(folder, *self.user)
            for name in files:
                os.chown(os.path.join(folder, name), *self.user)
        # Where root installs: a prefix only root can change.
        self.prefix = os.path.join(top, "usr")

    def write(self, name, text):
        path = os.path.join(self.src, name)
        with open(path, "w") as f:
            f.write(text)
        if hasattr(self, "user") and os.stat(self.src).st_uid == self.user[0]:
            os.chown(path, *self.user)

    def env(self, **extra):
        return dict({"PATH": os.environ["PATH"], "HOME": self.home, "LC_ALL": "C.UTF-8"}, **extra)

    def make(self, *args, as_user=False, umask=None):
        command = ["make", "--no-print-directory", "-C", self.src] + list(args)
        if umask is not None:
            command = ["sh", "-c", 'umask %03o && exec "$@"' % umask, "sh"] + command
        if as_user:
            command = support.as_user(self.user, command)
        return support.run(command, check=False, env=self.env(), timeout=300)

    def configured_prefix(self):
        with open(os.path.join(self.build, "CMakeCache.txt")) as f:
            return re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read(), re.M).group(1)

    def run_as_printed(self, commands, **env):
        """The commands of an install's line, typed in the source tree: each
        `sudo` step as root, the others as the user; the status of each."""
        statuses = []
        for step in commands.split(" && "):
            if step.startswith("sudo "):
                command = ["sh", "-c", step[len("sudo "):]]
            else:
                command = support.as_user(self.user, ["sh", "-c", step])
            result = support.run(command, check=False, cwd=self.src, env=self.env(**env), timeout=300)
            statuses.append((step, result.returncode))
            if result.returncode != 0:
                self.fail("%r stopped:\n%s" % (step, result.stdout))
        return statuses

    def built_by_the_user(self, prefix):
        result = self.make("build-linux", "PREFIX=" + prefix, as_user=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(os.path.isfile(os.path.join(self.build, "built.txt")), result.stdout)

    def assert_stopped(self, result, cause, prefix):
        lines = [line for line in result.stdout.splitlines() if line.startswith("make install:")]
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertEqual(lines, ["make install: %s; %s PREFIX=%s" % (cause, FIRST, prefix)], result.stdout)
        self.assertFalse(os.path.exists(prefix), "installed into %s:\n%s" % (prefix, result.stdout))

    def test_root_without_a_build_stops_and_builds_nothing(self):
        result = self.make("install", "PREFIX=" + self.prefix)
        self.assert_stopped(result, "build/linux is not built", self.prefix)
        self.assertFalse(os.path.exists(os.path.join(self.src, "build")))

    def test_root_uninstall_without_a_build_stops_and_configures_nothing(self):
        result = self.make("uninstall", "PREFIX=" + self.prefix)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(FIRST, result.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.src, "build")))

    def test_root_uninstall_without_the_tool_stops_and_builds_nothing(self):
        # Configured by the user, never built: the tool is missing.
        result = support.run(support.as_user(self.user, ["cmake", "--preset", "linux", "-S", self.src]),
                             check=False, env={"PATH": os.environ["PATH"], "HOME": self.home})
        self.assertEqual(result.returncode, 0, result.stdout)
        before = snapshot(self.src)
        result = self.make("uninstall", "PREFIX=" + self.prefix)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(FIRST, result.stdout)
        self.assertEqual(snapshot(self.src), before, "root built the tool")

    def test_a_users_uninstall_builds_the_tool_where_it_is_missing(self):
        tool = os.path.join(self.build, "install/tarvolin-install-tool")
        result = self.make("uninstall", "PREFIX=~/.local", as_user=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(os.access(tool, os.X_OK), result.stdout)
        self.assertEqual(os.stat(tool).st_uid, self.user[0])
        # Built, not the rest.
        self.assertFalse(os.path.exists(os.path.join(self.build, "built.txt")), result.stdout)

    def test_both_install_under_umask_022_whatever_theirs(self):
        # cmake makes a folder with the umask's mode; the Makefile's umask
        # 022 is all that keeps it from others here.
        self.built_by_the_user(self.prefix)
        local = os.path.join(self.home, ".local")
        for who, prefix, as_user in (("root", self.prefix, False), ("the user", local, True)):
            with self.subTest(who=who):
                result = self.make("install", "PREFIX=" + prefix, as_user=as_user, umask=0o000)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(os.stat(os.path.join(prefix, "share/tiny")).st_mode & 0o7777, 0o755)
                self.assertEqual(os.stat(os.path.join(prefix, "share/tiny/built.txt")).st_mode & 0o7777, 0o644)
                # The user's own build also writes to build/linux: the user's again.
                self.built_by_the_user(self.prefix)

    def test_the_default_prefix_needs_no_word(self):
        result = support.run([os.path.join(support.SOURCE_DIR, "scripts/check-built"), self.build, "/usr/local"],
                             check=False)
        self.assertEqual((result.returncode, result.stdout),
                         (1, "make install: %s is not built; %s\n" % (self.build, FIRST)))

    def test_root_installs_what_the_user_built_and_leaves_nothing_behind(self):
        self.built_by_the_user(self.prefix)
        before = snapshot(self.src)
        result = self.make("install", "PREFIX=" + self.prefix)
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(os.path.join(self.prefix, "share/tiny/built.txt")) as f:
            self.assertEqual(f.read(), "first\n")
        self.assertEqual(snapshot(self.src), before, "root built, configured or left a file in the user's tree")

        # Nor does root's uninstall configure anything.
        result = self.make("uninstall", "PREFIX=" + self.prefix)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "share/tiny/built.txt")), result.stdout)
        self.assertEqual(snapshot(self.src), before, "root's uninstall configured the user's tree")

        # The user's own install goes on working afterwards.
        local = os.path.join(self.home, ".local")
        result = self.make("install", "PREFIX=~/.local", as_user=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(os.stat(os.path.join(local, "share/tiny/built.txt")).st_uid, self.user[0])

    def test_root_stops_where_the_build_is_not_for_that_prefix_or_not_up_to_date(self):
        other = self.prefix + "-other"
        cases = [
            ("another prefix", None, other, "build/linux is configured for %s, not %s" % (self.prefix, other)),
            ("a changed source", ("source.txt", "second\n"), self.prefix, "build/linux is not up to date"),
            ("a changed CMakeLists.txt", ("CMakeLists.txt", PROJECT + "# changed\n"), self.prefix,
             "build/linux is not up to date"),
            ("a file added to a globbed folder", ("parts/b.txt", "b\n"), self.prefix,
             "build/linux is not up to date (files were added or removed)"),
        ]
        for name, change, prefix, cause in cases:
            with self.subTest(case=name):
                self.built_by_the_user(self.prefix)
                if change:
                    self.write(*change)
                before = snapshot(self.src)
                result = self.make("install", "PREFIX=" + prefix)
                self.assert_stopped(result, cause, prefix)
                self.assertEqual(snapshot(self.src), before, "root built or configured")
                if change:
                    # Back as it was for the next case, and rebuilt by the user.
                    if name.startswith("a file added"):
                        os.remove(os.path.join(self.src, change[0]))
                    else:
                        self.write(change[0], "first\n" if change[0] == "source.txt" else PROJECT)

    def test_a_plain_user_configures_builds_and_installs(self):
        result = self.make("install", "PREFIX=~/.local", as_user=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        installed = os.path.join(self.home, ".local/share/tiny/built.txt")
        with open(installed) as f:
            self.assertEqual(f.read(), "first\n")
        self.assertEqual(os.stat(installed).st_uid, self.user[0])
        with open(os.path.join(self.build, "CMakeCache.txt")) as f:
            self.assertIn("CMAKE_INSTALL_PREFIX:PATH=%s/.local\n" % self.home, f.read())

    def test_the_commands_the_install_names_work_as_printed(self):
        shutil.copy(support.INSTALL_TOOL, os.path.join(self.src, "tool"))
        os.chown(os.path.join(self.src, "tool"), *self.user)
        root_only = "; it gets it only where no user can swap it, installed by root into a root-owned prefix: "
        stage = os.path.join(self.temp.path, "stage")

        # After an install of the user's own: for the default prefix. Root's
        # install is staged, so the real /usr/local stays as it is; the
        # commands are the ones printed all the same.
        result = self.make("install", "PREFIX=~/.local", as_user=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = [line for line in support.hint_lines(result.stdout) if root_only in line]
        self.assertEqual(len(lines), 1, result.stdout)
        commands = lines[0].split(root_only)[1]
        self.run_as_printed(commands, DESTDIR=stage)
        self.assertEqual(commands, "make build-linux && sudo make install")
        self.assertTrue(os.path.isfile(os.path.join(stage, "usr/local/share/tiny/built.txt")))
        self.assertEqual(os.stat(os.path.join(stage, "usr/local/libexec/tiny/helper")).st_uid, 0)

        # After a staged install for a prefix root may install into: for that
        # prefix, which root's install then fills, the helper with its
        # capability.
        self.built_by_the_user(self.prefix)
        theirs = os.path.join(self.home, "stage")
        result = self.make("install", "PREFIX=" + self.prefix, "DESTDIR=" + theirs, as_user=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = [line for line in support.hint_lines(result.stdout) if root_only in line]
        self.assertEqual(len(lines), 1, result.stdout)
        commands = lines[0].split(root_only)[1]
        self.run_as_printed(commands)
        self.assertEqual(commands, "make build-linux PREFIX={0} && sudo make install PREFIX={0}".format(self.prefix))
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "share/tiny/built.txt")))
        helper = os.path.join(self.prefix, "libexec/tiny/helper")
        self.assertEqual(support.getcap(os.path.dirname(helper)), {helper: support.CAPABILITIES})

    def test_run_soak_and_bench_keep_the_prefix_build_linux_was_built_for(self):
        self.built_by_the_user(self.prefix)
        for target in ("run", "soak", "bench"):
            with self.subTest(target=target):
                result = self.make(target, as_user=True)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertIn("scripts/%s ran" % ("run-demo" if target == "run" else target), result.stdout)
                self.assertEqual(self.configured_prefix(), self.prefix)
                # Root's install of that prefix still finds the build its own.
                result = self.make("install", "PREFIX=" + self.prefix)
                self.assertEqual(result.returncode, 0, result.stdout)
        # A prefix given to them is taken.
        other = os.path.join(self.home, "other")
        result = self.make("run", "PREFIX=" + other, as_user=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.configured_prefix(), other)

    def test_build_linux_builds_the_install_parts_alone(self):
        self.built_by_the_user(self.prefix)
        self.assertTrue(os.path.isfile(os.path.join(self.build, "install/tarvolin-install-tool")))
        self.assertFalse(os.path.exists(os.path.join(self.build, "extra.txt")), "build-linux built more")
        # And root's install asks no more of it.
        result = self.make("install", "PREFIX=" + self.prefix)
        self.assertEqual(result.returncode, 0, result.stdout)


class MakeHelp(unittest.TestCase):
    """`make help` of the real Makefile: every target once, one line each,
    within 80 columns."""

    def test_every_target_has_one_line(self):
        database = support.run(["make", "-pRrqn", "-C", support.SOURCE_DIR, "help"], check=False).stdout
        phony = set()
        for line in database.splitlines():
            if line.startswith(".PHONY:"):
                phony |= set(line.split(":", 1)[1].split())
        self.assertIn("install", phony)
        result = support.run(["make", "--no-print-directory", "-C", support.SOURCE_DIR, "help"])
        listed = []
        lines = result.stdout.splitlines()
        self.assertTrue(lines[0].startswith("make TARGET"), result.stdout)
        for line in lines[1:]:
            match = re.match(r"^  (\S+) +(\S.*)$", line)
            self.assertIsNotNone(match, line)
            self.assertLessEqual(len(line), 80, line)
            listed.append(match.group(1))
        self.assertEqual(sorted(listed), sorted(phony), result.stdout)


if __name__ == "__main__":
    support.main()
