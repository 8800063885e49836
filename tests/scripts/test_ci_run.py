"""CI's run (.ci/run) in its order: the README's run command's check first, on the checkout
as the run command's own setup step alone leaves it, then the README's test command, then
the benchmarks' build, which takes the run command's build over. Each step runs whatever
the one before it gave, from the checkout's root, and the exit status is 1 when any of them
failed, 0 when none did.

.ci/run runs unchanged from a copy of the checkout's layout in a temporary directory, whose
three steps only note their names (and the folder they run in) in a record and end with the
status the case gives them.
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "peer"))

from oxtimescale import scaled  # noqa: E402

# A bound that only ends a hung run: the steps here only write a line.
PATIENCE_S = 60
# The steps as .ci/run names them (paths in the checkout), in CI's order, and what they note.
STEPS = (("tests/scripts/check_run_command.py", "run command"),
         ("scripts/test.sh", "test command"),
         ("scripts/bench.sh", "benchmarks"))
ORDER = [name for _, name in STEPS]


def executable(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.chmod(path, 0o755)


class CIRun(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory(prefix="ci-run-")
        self.addCleanup(directory.cleanup)
        self.root = os.path.join(directory.name, "checkout")
        self.record = os.path.join(directory.name, "record")
        with open(os.path.join(SOURCE, ".ci", "run"), encoding="utf-8") as handle:
            executable(os.path.join(self.root, ".ci", "run"), handle.read())
        # Each step notes its name and folder, and fails when the environment names it.
        # check_run_command.py runs under python3, the scripts under their own shebang.
        for path, name in STEPS:
            if path.endswith(".py"):
                text = ("import os, sys\n"
                        "with open(os.environ['RECORD'], 'a') as f:\n"
                        "    f.write('%s\\t' + os.getcwd() + '\\n')\n"
                        "sys.exit(1 if os.environ['FAILING'] == %r else 0)\n" % (name, name))
            else:
                text = ("#!/bin/sh\nprintf '%%s\\t%%s\\n' '%s' \"$(pwd)\" >> \"$RECORD\"\n"
                        "[ \"$FAILING\" != '%s' ]\n" % (name, name))
            executable(os.path.join(self.root, path), text)

    def run_ci(self, failing):
        """.ci/run started from another folder; its exit status and the steps noted, in order."""
        environment = dict(os.environ, RECORD=self.record, FAILING=failing or "")
        run = subprocess.run([os.path.join(self.root, ".ci", "run")], cwd=os.path.dirname(self.root),
                             env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=scaled(PATIENCE_S))
        with open(self.record, encoding="utf-8") as handle:
            steps = [line.rstrip("\n").split("\t") for line in handle]
        os.unlink(self.record)
        return run.returncode, steps, run.stdout.decode("utf-8", "replace")

    def test_every_step_runs_in_order_from_the_checkout_and_any_failure_fails_the_run(self):
        for failing in [None] + ORDER:
            with self.subTest(failing=failing):
                status, steps, said = self.run_ci(failing)
                self.assertEqual([name for name, _ in steps], ORDER, said)
                self.assertEqual({os.path.realpath(folder) for _, folder in steps}, {os.path.realpath(self.root)})
                self.assertEqual(status, 1 if failing else 0, said)


if __name__ == "__main__":
    unittest.main()
