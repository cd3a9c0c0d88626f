"""dravo.py's refusal of old interpreters, and the launchers beside it."""

import contextlib
import glob
import importlib.util
import io
import json
import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

from dravo_client import BUILD_ROOT, SCRIPT

UNSUPPORTED = 17


def load_dravo():
    spec = importlib.util.spec_from_file_location("dravo_under_test", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def old_interpreters():
    """Interpreters older than 3.8 found on this machine (none on a plain Debian 12)."""
    home = pwd.getpwuid(os.getuid()).pw_dir
    candidates = [shutil.which(name) for name in ("python2", "python2.7", "python3.7")]
    candidates += glob.glob(os.path.join(home, ".pyenv", "versions", "*", "bin", "python"))
    found = {}
    for path in filter(None, candidates):
        try:
            version = subprocess.run(
                [path, "-c", "import sys; sys.stdout.write('%d.%d' % sys.version_info[:2])"],
                capture_output=True, text=True, timeout=20).stdout
        except (OSError, subprocess.TimeoutExpired):
            continue
        if version and tuple(map(int, version.split("."))) < (3, 8):
            found.setdefault(version, path)
    return found


class GuardTest(unittest.TestCase):
    def test_interpreters_older_than_3_8_are_refused(self):
        dravo = load_dravo()
        cases = [
            ((2, 7, 18, "final", 0), True),
            ((3, 7, 16, "final", 0), True),
            ((3, 8, 0, "final", 0), False),
            ((3, 11, 2, "final", 0), False),
            ((4, 0, 0, "alpha", 1), False),
        ]
        for version, refused in cases:
            with self.subTest(version=version):
                err = io.StringIO()
                with contextlib.redirect_stderr(err):
                    if refused:
                        with self.assertRaises(SystemExit) as exit:
                            dravo.check_interpreter(version)
                        self.assertEqual(exit.exception.code, UNSUPPORTED)
                    else:
                        self.assertIsNone(dravo.check_interpreter(version))
                self.assertEqual(bool(err.getvalue()), refused)
                if refused:
                    self.assertIn("needs Python 3.8 or later", err.getvalue())

    def test_a_real_old_interpreter_ends_with_the_unsupported_status(self):
        interpreters = old_interpreters()
        if not interpreters:
            self.skipTest("no interpreter older than 3.8 on this machine")
        for version, path in sorted(interpreters.items()):
            with self.subTest(version=version):
                result = subprocess.run([path, SCRIPT, "40000", "main.py"], capture_output=True,
                                        text=True, timeout=30)
                self.assertEqual(result.returncode, UNSUPPORTED, result.stderr)
                self.assertIn("Python %s is not supported" % version, result.stderr)

    def test_launchers_run_a_module_unbuffered(self):
        folder = tempfile.mkdtemp(prefix="dravo-launcher-")
        self.addCleanup(shutil.rmtree, folder)
        module = os.path.join(folder, "show.py")
        with open(module, "w") as f:
            f.write("import json, sys\nprint(json.dumps([sys.argv[1:], sys.stdout.write_through]))\n")
        env = dict(os.environ)
        env.pop("PYTHONUNBUFFERED", None)
        for launcher in ("dravo25", "dravo26"):
            with self.subTest(launcher):
                result = subprocess.run([os.path.join(BUILD_ROOT, "bin", launcher), module,
                                         "a b", "-c"], capture_output=True, text=True,
                                        timeout=30, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(json.loads(result.stdout), [["a b", "-c"], True])


if __name__ == "__main__":
    unittest.main()
