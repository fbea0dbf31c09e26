# SPDX-License-Identifier: GPL-3.0-or-later
"""The .deb, made by cpack from the build tree: its fields, its Depends
against the libraries the programs really load, its contents, its postinst
and prerm run for real (on tmpfs and on a ramfs that holds no capabilities,
in a mount namespace of its own), and lintian."""

import glob
import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

HELPER = "/usr/" + support.HELPER_IN_PREFIX
NO_SETCAP = ("tarvolin: setcap is missing (package libcap2-bin), so the capability cannot come off %s; the removal "
             "stops: install libcap2-bin, then try again" % HELPER)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def package_of(library_path):
    """The Debian package that holds a library file on this machine."""
    candidates = [library_path, os.path.realpath(library_path)]
    for path in list(candidates):
        if path.startswith("/usr/lib/"):
            candidates.append(path[len("/usr"):])
        elif path.startswith("/lib/"):
            candidates.append("/usr" + path)
    for path in candidates:
        result = subprocess.run(["dpkg-query", "-S", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        if result.returncode == 0:
            return result.stdout.split(":")[0].strip()
    raise AssertionError("no package holds %s" % library_path)


def needed_packages(binary):
    """The packages of the libraries a program names in its dynamic section."""
    dynamic = support.run(["readelf", "-d", binary]).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    resolved = {}
    for line in support.run(["ldd", binary]).stdout.splitlines():
        m = re.match(r"\s*(\S+) => (/\S+)", line)
        if m:
            resolved[m.group(1)] = m.group(2)
    packages = set()
    for soname in needed:
        if soname not in resolved:
            raise AssertionError("%s needs %s, which is not found" % (binary, soname))
        packages.add(package_of(resolved[soname]))
    return packages


def relation_names(field):
    return {re.split(r"[\s(:]", part.strip())[0] for part in field.split(",") if part.strip()}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = support.TempDir()
        cls.dir = cls.temp.__enter__()
        result = support.run(["cpack", "--config", os.path.join(support.BUILD_DIR, "CPackConfig.cmake"), "-B",
                              cls.dir], check=False)
        cls.cpack = result
        debs = glob.glob(os.path.join(cls.dir, "*.deb"))
        cls.deb = debs[0] if len(debs) == 1 else None
        if cls.deb:
            cls.tree = os.path.join(cls.dir, "tree")
            cls.control = os.path.join(cls.dir, "control")
            support.run(["dpkg-deb", "-x", cls.deb, cls.tree])
            support.run(["dpkg-deb", "-e", cls.deb, cls.control])

    @classmethod
    def tearDownClass(cls):
        cls.temp.__exit__(None, None, None)

    def setUp(self):
        self.assertIsNotNone(self.deb, self.cpack.stdout)

    def field(self, name):
        return support.run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_name_version_and_architecture(self):
        architecture = support.run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), "tarvolin_%s_%s.deb" % (support.VERSION, architecture))
        self.assertEqual(self.field("Package"), "tarvolin")
        self.assertEqual(self.field("Version"), support.VERSION)
        self.assertEqual(self.field("Architecture"), architecture)
        changelog = gzip.decompress(read(os.path.join(self.tree, "usr/share/doc/tarvolin/changelog.gz")))
        self.assertTrue(changelog.startswith(b"tarvolin (%s) " % support.VERSION.encode()), changelog[:60])

    def test_depends_are_the_packages_of_the_libraries_the_programs_load(self):
        programs = [os.path.join(self.tree, "usr/bin/tarvolin")]
        if support.HAS_HELPER:
            programs.append(os.path.join(self.tree, HELPER.lstrip("/")))
        wanted = set()
        for program in programs:
            wanted |= needed_packages(program)
        # setcap, for the postinst.
        wanted.add("libcap2-bin")
        self.assertEqual(relation_names(self.field("Depends")), wanted)

    def test_contents_are_the_install_in_usr_and_the_debian_files(self):
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.deb], stdout=subprocess.PIPE, check=True).stdout
        members = tarfile.open(fileobj=io.BytesIO(listing)).getmembers()
        files = sorted(m.name[2:] for m in members if m.isfile())
        want = ["usr/bin/tarvolin", "usr/share/applications/%s.desktop" % support.APP_ID,
                "usr/share/metainfo/%s.metainfo.xml" % support.APP_ID, "usr/share/man/man1/tarvolin.1.gz",
                "usr/share/doc/tarvolin/copyright", "usr/share/doc/tarvolin/changelog.gz"]
        want += ["usr/share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, support.APP_ID) for s in support.ICON_SIZES]
        if support.HAS_HELPER:
            want.append(HELPER.lstrip("/"))
        self.assertEqual(files, sorted(want))
        for m in members:
            with self.subTest(member=m.name):
                self.assertEqual((m.uid, m.gid, m.uname, m.gname), (0, 0, "root", "root"))
                executable = m.isdir() or m.name[2:] in ("usr/bin/tarvolin", HELPER.lstrip("/"))
                self.assertEqual(m.mode, 0o755 if executable else 0o644)
        entry = support.desktop_entry(os.path.join(self.tree, "usr/share/applications/%s.desktop" % support.APP_ID))
        self.assertEqual(entry["Exec"], "/usr/bin/tarvolin")

    def test_programs_are_stripped(self):
        sections = support.run(["readelf", "-S", os.path.join(self.tree, "usr/bin/tarvolin")]).stdout
        self.assertNotIn(".debug_info", sections)
        self.assertNotIn(".symtab", sections)

    def run_script(self, script, args, filesystem, helper_present=True, capability_before=False,
                   path="/usr/sbin:/usr/bin:/sbin:/bin", then=""):
        """A maintainer script with `args` in a mount namespace where
        /usr/libexec is a fresh `filesystem`, the helper there (holding its
        capability when `capability_before`), on PATH `path`, after the
        shell commands `then`; gives its status, its output and getcap's
        word after it."""
        helper_source = os.path.join(self.tree, HELPER.lstrip("/")) if support.HAS_HELPER else "/bin/true"
        return support.run_in_fresh_libexec(self, [os.path.join(self.control, script)] + args, filesystem,
                                            helper_source, HELPER, helper_present, capability_before, path, then)

    def run_postinst(self, filesystem, helper_present=True):
        return self.run_script("postinst", ["configure"], filesystem, helper_present)

    def test_postinst_gives_the_helper_its_capability(self):
        if not support.is_root():
            self.skipTest("the postinst runs as root (CI runs as root)")
        status, out, caps = self.run_postinst("tmpfs")
        self.assertEqual((status, out), (0, ""))
        self.assertEqual(caps, "%s %s" % (HELPER, support.CAPABILITIES))

    def test_postinst_goes_on_where_the_filesystem_holds_no_capabilities(self):
        if not support.is_root():
            self.skipTest("the postinst runs as root (CI runs as root)")
        status, out, caps = self.run_postinst("ramfs")
        self.assertEqual(status, 0)
        self.assertEqual(caps, "")
        lines = out.splitlines()
        self.assertEqual(len(lines), 2, out)  # setcap's own complaint, then ours
        self.assertIn("cannot hold capabilities", lines[1])

    def test_postinst_without_a_helper_does_nothing(self):
        if not support.is_root():
            self.skipTest("the postinst runs as root (CI runs as root)")
        self.assertEqual(self.run_postinst("tmpfs", helper_present=False), (0, "", ""))

    def test_maintainer_scripts_are_the_postinst_and_the_prerm(self):
        self.assertEqual(sorted(n for n in os.listdir(self.control) if n not in ("control", "md5sums")),
                         ["postinst", "prerm"])
        for name in ("postinst", "prerm"):
            self.assertEqual(os.stat(os.path.join(self.control, name)).st_mode & 0o7777, 0o755, name)

    def test_prerm_takes_the_capability_off_before_dpkg_replaces_or_removes_the_helper(self):
        if not support.is_root():
            self.skipTest("the prerm runs as root (CI runs as root)")
        held = "%s %s" % (HELPER, support.CAPABILITIES)
        no_setcap = support.path_without(self.dir, ["setcap", "getcap"])
        # (arguments dpkg gives, the helper there, capability before, PATH, status, output, getcap after)
        cases = [
            (["remove"], True, True, None, (0, "", "")),
            (["upgrade", "9.9.9"], True, True, None, (0, "", "")),
            (["deconfigure", "in-favour", "other", "1.0"], True, True, None, (0, "", "")),
            (["failed-upgrade", "9.9.9"], True, True, None, (0, "", "")),
            (["remove"], True, False, None, (0, "", "")),
            (["remove"], False, False, None, (0, "", "")),
            # Without setcap nothing can take it off, and a hard link kept to
            # the helper would keep it: the removal stops, saying so.
            (["remove"], True, True, no_setcap, (1, NO_SETCAP, held)),
            (["upgrade", "9.9.9"], True, True, no_setcap, (1, NO_SETCAP, held)),
            # Nothing to take off: nothing stops.
            (["remove"], False, False, no_setcap, (0, "", "")),
        ]
        for args, present, capability, path, want in cases:
            with self.subTest(args=args, present=present, capability=capability, path=path):
                extra = {"path": path} if path else {}
                self.assertEqual(self.run_script("prerm", args, "tmpfs", present, capability, **extra), want)

    def test_the_scripts_stop_where_another_user_could_have_swapped_or_moved_the_helper(self):
        # Another user against a helper's folder that anyone may write: the
        # postinst would give their program the capability, the prerm leave
        # the helper, moved away, with its own.
        if not support.is_root():
            self.skipTest("the scripts run as root (CI runs as root)")
        user = support.throwaway_uid()
        swaps = support.helper_swaps(user, HELPER)
        folder, kept, theirs, open_folder = swaps.folder, swaps.kept, swaps.theirs, swaps.open_folder
        swapped, moved = swaps.swapped, swaps.moved
        no_capability = "tarvolin: %s, so " + HELPER + " gets no capability: it goes only on a file that root alone " \
            "can change, in folders root alone can change"
        stops = "tarvolin: %s, so another file may hold the helper's capability or its name; the removal stops: make " \
            "it root's alone, look for such a file (getcap -r " + folder + "), then try again"
        # (script, arguments, capability before, what the user did) -> (status, output, getcap after)
        cases = [
            ("postinst", ["configure"], False, swapped, (1, no_capability % theirs, "")),
            ("postinst", ["configure"], False, "chmod 777 " + folder, (1, no_capability % open_folder, "")),
            ("postinst", ["abort-remove"], False, "chmod 777 /usr/libexec",
             (1, no_capability % "/usr/libexec can be written by others", "")),
            ("prerm", ["remove"], True, moved,
             (1, stops % open_folder, "%s %s" % (kept, support.CAPABILITIES))),
            ("prerm", ["upgrade", "9.9.9"], True, "chmod 1777 " + folder,
             (1, stops % open_folder, "%s %s" % (HELPER, support.CAPABILITIES))),
        ]
        for script, args, capability, then, want in cases:
            with self.subTest(script=script, args=args, then=then):
                self.assertEqual(self.run_script(script, args, "tmpfs", True, capability, then=then), want)

    def test_postinst_gives_the_capability_back_where_dpkg_gave_up(self):
        if not support.is_root():
            self.skipTest("the postinst runs as root (CI runs as root)")
        held = "%s %s" % (HELPER, support.CAPABILITIES)
        for args in (["abort-upgrade", "9.9.9"], ["abort-remove"], ["abort-deconfigure", "in-favour", "x", "1"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_script("postinst", args, "tmpfs"), (0, "", held))
        # Nothing to do on the other words dpkg may use.
        self.assertEqual(self.run_script("postinst", ["triggered", "x"], "tmpfs"), (0, "", ""))

    def test_copyright_is_machine_readable_and_names_the_licence(self):
        text = read(os.path.join(self.tree, "usr/share/doc/tarvolin/copyright")).decode("utf-8")
        paragraphs = []
        for block in text.strip("\n").split("\n\n"):
            fields = {}
            for line in block.splitlines():
                if line.startswith(" "):
                    fields[name] += "\n" + line[1:]
                else:
                    name, _, value = line.partition(":")
                    fields[name] = value.strip()
            paragraphs.append(fields)
        header, files, font, licence, font_licence = paragraphs
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "tarvolin")
        self.assertEqual((files["Files"], files["License"]), ("*", "GPL-3+"))
        self.assertRegex(files["Copyright"], r"^\d{4} the Tarvolin developers$")
        # Debian's name for GPL-3.0-or-later, and its terms; the whole text is
        # the system's, which LICENSE in the sources points to.
        self.assertEqual(support.LICENSE, "GPL-3.0-or-later")
        self.assertTrue(licence["License"].startswith("GPL-3+\n"), licence["License"])
        body = " ".join(licence["License"].split())
        self.assertIn("either version 3 of the License, or (at your option) any later version", body)
        self.assertIn('"/usr/share/common-licenses/GPL-3"', body)
        notice = " ".join(read(os.path.join(support.SOURCE_DIR, "LICENSE")).decode("utf-8").split())
        self.assertIn("SPDX-License-Identifier: %s" % support.LICENSE, notice)
        self.assertIn("either version 3 of the License, or (at your option) any later version", notice)
        self.assertIn("/usr/share/common-licenses/GPL-3", notice)
        self.assertTrue(os.path.isfile("/usr/share/common-licenses/GPL-3"))
        # The Chinese glyphs the program carries, under their own licence.
        self.assertEqual((font["Files"], font["License"]), ("usr/bin/tarvolin", "Apache-2.0"))
        self.assertIn("WenQuanYi", font["Copyright"])
        self.assertIn("WenQuanYi Micro Hei", " ".join(font["Comment"].split()))
        self.assertTrue(font_licence["License"].startswith("Apache-2.0\n"), font_licence["License"])
        self.assertIn('"/usr/share/common-licenses/Apache-2.0"', " ".join(font_licence["License"].split()))

    def test_lintian_finds_no_error_and_the_release_page_explains_every_warning(self):
        result = support.run(["lintian", "--fail-on", "error", self.deb], check=False)
        self.assertEqual(result.returncode, 0, result.stdout)
        warnings = set(re.findall(r"^W: tarvolin: (\S+)", result.stdout, re.M))
        page = read(os.path.join(support.SOURCE_DIR, "docs/releases.md")).decode("utf-8")
        for tag in sorted(warnings):
            self.assertIn("`%s`" % tag, page, "lintian warns %s, which docs/releases.md does not explain" % tag)


if __name__ == "__main__":
    support.main()
