# SPDX-License-Identifier: GPL-3.0-or-later
"""The cheaper half of `make check-release`: tarvolin.exe built by
scripts/release from two copies of the sources at different paths, one after
the other and with a different number of jobs, is the same file byte for byte;
and its VERSIONINFO carries the project's version."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402


def source_files():
    """The files a clone would have, plus the ones not yet committed."""
    try:
        out = subprocess.run(["git", "-C", support.SOURCE_DIR, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             check=True).stdout
        return [f for f in out.decode().split("\0") if f and os.path.isfile(os.path.join(support.SOURCE_DIR, f))]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, names, files in os.walk(support.SOURCE_DIR):
            names[:] = [n for n in names if not (folder == support.SOURCE_DIR and n in ("build", "dist", ".git"))]
            found += [os.path.relpath(os.path.join(folder, f), support.SOURCE_DIR) for f in files]
        return found


def copy_sources(target):
    for f in source_files():
        os.makedirs(os.path.join(target, os.path.dirname(f)), exist_ok=True)
        shutil.copy2(os.path.join(support.SOURCE_DIR, f), os.path.join(target, f))


def source_date_epoch():
    try:
        out = subprocess.run(["git", "-C", support.SOURCE_DIR, "log", "-1", "--format=%ct"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True, text=True).stdout.strip()
        if out.isdigit():
            return out
    except (OSError, subprocess.CalledProcessError):
        pass
    return "1700000000"


class ReleaseExe(unittest.TestCase):
    def build(self, tree, out, jobs, env):
        started = time.time()
        result = subprocess.run([os.path.join(tree, "scripts/release"), "--exe-only", "--out", out, "--jobs",
                                 str(jobs)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:])
        return started

    def test_two_copies_at_different_paths_give_the_same_exe(self):
        with support.TempDir() as temp:
            first = os.path.join(temp, "a", "tarvolin")
            second = os.path.join(temp, "somewhere-else", "deeper", "tarvolin-copy")
            copy_sources(first)
            copy_sources(second)
            env = dict(os.environ, SOURCE_DATE_EPOCH=source_date_epoch())
            jobs = max(2, os.cpu_count() or 2)
            started = self.build(first, os.path.join(temp, "dist-a"), jobs, env)
            # A PE time stamp has whole seconds: the second build is later.
            while time.time() < started + 2:
                time.sleep(0.2)
            self.build(second, os.path.join(temp, "dist-b"), 1, dict(env, TZ="Pacific/Auckland"))

            a = os.path.join(temp, "dist-a", "tarvolin.exe")
            b = os.path.join(temp, "dist-b", "tarvolin.exe")
            with open(a, "rb") as fa, open(b, "rb") as fb:
                bytes_a, bytes_b = fa.read(), fb.read()
            self.assertGreater(len(bytes_a), 100000)
            if bytes_a != bytes_b:
                first_difference = next(i for i in range(min(len(bytes_a), len(bytes_b)))
                                        if bytes_a[i] != bytes_b[i])
                self.fail("the two tarvolin.exe differ (%d and %d bytes, first at offset %#x)" %
                          (len(bytes_a), len(bytes_b), first_difference))
            for path in (first, second):
                self.assertNotIn(path.encode(), bytes_a)

            major, minor, patch = (int(p) for p in support.VERSION.split("."))
            fixed_file, fixed_product, file_text, product_text = support.pe_version(a)
            self.assertEqual(fixed_file, (major, minor, patch, 0))
            self.assertEqual(fixed_product, (major, minor, patch, 0))
            self.assertEqual((file_text, product_text), (support.VERSION, support.VERSION))


if __name__ == "__main__":
    support.main()
