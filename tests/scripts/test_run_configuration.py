"""The run command builds the daemons and nothing else: the build that ./scripts/run.sh
configures holds no target of a test or a benchmark, so that it needs no package beyond
what its setup step installs, wherever GoogleTest or Google Benchmark happen to be
installed (a default that turned them on again would pass there and fail on a fresh
machine), and whatever ./scripts/bench.sh, which adds the benchmarks to that same build,
left in it before.

run.sh and bench.sh run from a copy of the checkout's layout whose setup step does nothing
and whose cmake (found on PATH) notes the arguments it is given; the configuration ends the
script at its build step. The real cmake then configures this source tree with the
arguments that run.sh gave into a temporary directory, empty or holding the settings that
bench.sh's arguments leave in a build's cache, and ninja lists what that build would make.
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

    def script_calls(self, script):
        """The words of each call of cmake that the script of scripts/ makes up to its build
        step, and the checkout it ran from."""
        root = os.path.join(self.base, script, "checkout")
        for folder in ("scripts", "bin"):
            os.makedirs(os.path.join(root, folder))
        shutil.copy2(os.path.join(SOURCE, "scripts", script), os.path.join(root, "scripts", script))
        executable(os.path.join(root, "scripts", "setup.sh"), "#!/bin/sh\nexit 0\n")
        calls = os.path.join(self.base, script, "calls")
        # Each call on a line of its own, its words quoted; the build step ends the script.
        executable(os.path.join(root, "bin", "cmake"),
                   "#!/bin/bash\nprintf '%%q ' \"$@\" >> '%s'\necho >> '%s'\n[ \"$1\" != --build ]\n"
                   % (calls, calls))
        environment = dict(os.environ, PATH=os.path.join(root, "bin") + os.pathsep + os.environ["PATH"])
        ended = subprocess.run(["bash", os.path.join(root, "scripts", script)], env=environment,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=scaled(PATIENCE_S))
        self.assertNotEqual(ended.returncode, 0, "%s went past its build step" % script)
        with open(calls, encoding="utf-8") as handle:
            return [shlex.split(line) for line in handle if line.strip()], root

    def test_the_run_command_builds_no_test_and_no_benchmark(self):
        (configure, build), root = self.script_calls("run.sh")
        self.assertEqual(configure[configure.index("-S") + 1], root)
        self.assertEqual(build[:2], ["--build", configure[configure.index("-B") + 1]])
        self.assertEqual(build[build.index("--target") + 1:], ["oxwsd", "oxupdaterd"])
        # The benchmarks' build takes the same folder over.
        (bench_configure, _), bench_root = self.script_calls("bench.sh")
        self.assertEqual(os.path.relpath(bench_configure[bench_configure.index("-B") + 1], bench_root),
                         os.path.relpath(configure[configure.index("-B") + 1], root))
        self.assertIn("-DOX_BUILD_BENCH=ON", bench_configure)

        for left, settings in (("nothing", []), ("what bench.sh left", bench_configure)):
            with self.subTest(left=left):
                folder = os.path.join(self.base, "build-after-" + str(len(settings)))
                os.makedirs(folder)
                leave_settings(settings, folder)
                targets = self.configured_targets(configure, folder)
                self.assertIn("oxwsd/oxwsd", targets)
                self.assertIn("oxupdaterd/oxupdaterd", targets)
                found = [target for target in targets if target.split("/", 1)[0] in TEST_FOLDERS]
                if found:
                    self.fail("the run command's build holds %d targets of tests or benchmarks, %s among them"
                              % (len(found), ", ".join(found[:3])))

    def configured_targets(self, words, folder):
        """What the build in the folder makes once this source tree is configured there with
        the words of a script's configuration."""
        words = list(words)
        words[words.index("-S") + 1] = SOURCE
        words[words.index("-B") + 1] = folder
        configured = subprocess.run([tool("OX_CMAKE", "cmake")] + words, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=scaled(PATIENCE_S))
        self.assertEqual(configured.returncode, 0, configured.stdout.decode("utf-8", "replace"))
        listed = subprocess.run([tool("OX_NINJA", "ninja"), "-C", folder, "-t", "targets", "all"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, check=True,
                                timeout=scaled(PATIENCE_S))
        return [line.split(":", 1)[0] for line in listed.stdout.decode("utf-8", "replace").splitlines()]


def leave_settings(words, folder):
    """The folder's cache as a configuration with the words leaves it for the next one: the
    settings they give (-DNAME=VALUE) stay there. Google Benchmark need not be installed
    (CI runs this before it installs the benchmarks' packages)."""
    lines = []
    for word in words:
        if word.startswith("-D"):
            name, value = word[2:].split("=", 1)
            name, _, kind = name.partition(":")
            lines.append("%s:%s=%s\n" % (name, kind or ("BOOL" if value in ("ON", "OFF") else "STRING"), value))
    if lines:
        with open(os.path.join(folder, "CMakeCache.txt"), "w", encoding="utf-8") as handle:
            handle.writelines(lines)


if __name__ == "__main__":
    unittest.main()
