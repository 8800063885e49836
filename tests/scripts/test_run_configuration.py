"""The run command builds the daemons and nothing else: the build that ./scripts/run.sh
configures holds no target of a test or a benchmark, so that it needs no package beyond
what its setup step installs, wherever GoogleTest or Google Benchmark happen to be
installed (a default that turned them on again would pass there and fail on a fresh
machine).

run.sh runs from a copy of the checkout's layout whose setup step does nothing and whose
cmake (found on PATH) notes the arguments it is given; the configuration ends the script
at its build step. The real cmake then configures this source tree with the arguments that
run.sh gave into a temporary directory, and ninja lists what that build would make.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "peer"))

from oxtimescale import scaled  # noqa: E402

# Bounds that only end a hung run: a configuration takes seconds.
PATIENCE_S = 300
# The folders whose targets are tests and benchmarks (the fuzz harnesses among the tests).
TEST_FOLDERS = ("tests", "bench")


def executable(path, text):
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.chmod(path, 0o755)


def tool(variable, name):
    """The program that CTest names in the variable, else the one on PATH."""
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        raise unittest.SkipTest("no %s here" % name)
    return path


class RunConfiguration(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory(prefix="run-configuration-")
        self.addCleanup(directory.cleanup)
        self.base = directory.name

    def run_script_calls(self):
        """The words of each call of cmake that run.sh makes before its build step."""
        root = os.path.join(self.base, "checkout")
        for folder in ("scripts", "bin"):
            os.makedirs(os.path.join(root, folder))
        shutil.copy2(os.path.join(SOURCE, "scripts", "run.sh"), os.path.join(root, "scripts", "run.sh"))
        executable(os.path.join(root, "scripts", "setup.sh"), "#!/bin/sh\nexit 0\n")
        calls = os.path.join(self.base, "calls")
        # Each call on a line of its own, its words quoted; the build step ends the script.
        executable(os.path.join(root, "bin", "cmake"),
                   "#!/bin/bash\nprintf '%%q ' \"$@\" >> '%s'\necho >> '%s'\n[ \"$1\" != --build ]\n"
                   % (calls, calls))
        environment = dict(os.environ, PATH=os.path.join(root, "bin") + os.pathsep + os.environ["PATH"])
        script = subprocess.run(["bash", os.path.join(root, "scripts", "run.sh")], env=environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=scaled(PATIENCE_S))
        self.assertNotEqual(script.returncode, 0, "run.sh went past its build step")
        with open(calls, encoding="utf-8") as handle:
            return [shlex.split(line) for line in handle if line.strip()], root

    def test_the_run_command_builds_no_test_and_no_benchmark(self):
        (configure, build), root = self.run_script_calls()
        self.assertEqual(configure[configure.index("-S") + 1], root)
        self.assertEqual(build[:2], ["--build", configure[configure.index("-B") + 1]])
        self.assertEqual(build[build.index("--target") + 1:], ["oxwsd", "oxupdaterd"])

        # This source tree, configured as run.sh configures it.
        words = list(configure)
        words[words.index("-S") + 1] = SOURCE
        words[words.index("-B") + 1] = os.path.join(self.base, "build")
        configured = subprocess.run([tool("OX_CMAKE", "cmake")] + words, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=scaled(PATIENCE_S))
        self.assertEqual(configured.returncode, 0, configured.stdout.decode("utf-8", "replace"))
        listed = subprocess.run([tool("OX_NINJA", "ninja"), "-C", os.path.join(self.base, "build"), "-t", "targets",
                                 "all"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, check=True,
                                timeout=scaled(PATIENCE_S))
        targets = [line.split(":", 1)[0] for line in listed.stdout.decode("utf-8", "replace").splitlines()]
        self.assertIn("oxwsd/oxwsd", targets)
        self.assertIn("oxupdaterd/oxupdaterd", targets)
        found = [target for target in targets if target.split("/", 1)[0] in TEST_FOLDERS]
        if found:
            self.fail("the run command's build holds %d targets of tests or benchmarks, %s among them"
                      % (len(found), ", ".join(found[:3])))


if __name__ == "__main__":
    unittest.main()
