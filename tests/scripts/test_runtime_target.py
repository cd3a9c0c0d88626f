"""What scripts/run.sh builds: the program and its run-time files, and no test, bench or fuzz
program. Reads the build's own plan (ninja -t commands), so nothing is built here."""
import os
import subprocess
import unittest

BUILD = os.environ["VELMOR_BUILD_ROOT"]
SOURCE = os.environ["VELMOR_SOURCE_ROOT"]


def commands(target):
    result = subprocess.run(["ninja", "-C", BUILD, "-t", "commands", target],
                            capture_output=True, text=True, check=True)
    return result.stdout.splitlines()


class RuntimeTarget(unittest.TestCase):
    def test_run_script_builds_the_runtime_target(self):
        with open(os.path.join(SOURCE, "scripts", "run.sh")) as script:
            self.assertIn("--target velmor_runtime", script.read())

    def test_it_links_the_program_and_copies_the_helpers_but_builds_no_test(self):
        plan = commands("velmor_runtime")
        for helper in ("dumperrors.py", "dravo.py", "default_settings/firstrun"):
            self.assertTrue(any(helper in line for line in plan), helper)
        outputs = [words[i + 1] for words in (line.split() for line in plan)
                   for i, word in enumerate(words[:-1]) if word == "-o"]
        self.assertIn("bin/velmor", outputs)
        for output in outputs:
            self.assertFalse(output.startswith(("tests/", "bench/")), output)
        for line in plan:
            self.assertNotIn("libgtest", line)


if __name__ == "__main__":
    unittest.main()
