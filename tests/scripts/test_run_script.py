"""./scripts/run.sh stopped as a supervisor, `timeout` or Ctrl-C stops it: the daemon it
started gets the signal, the script ends with the daemon's exit status, and nothing it
started is left running (for the web services daemon: the stand-in central server too).

The script runs from a copy of the checkout's layout in a temporary directory, unchanged:
its setup step and cmake (found on PATH) do nothing there, since the daemons of this build
(OXWSD and OXUPDATERD, which CTest sets) stand where its release build puts them, and
tests/peer is the real one. The script runs in a session of its own, so that every process
it starts is seen in its process group. Waits end on events (a log line, an exit); their
bounds only end a hung run, and grow with the machine's load (tests/peer/oxtimescale.py).
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "peer"))

from oxtimescale import scaled  # noqa: E402
# Bounds that only end a hung run: CI may run every test at once on two cores, under
# AddressSanitizer.
PATIENCE_S = 120
POLL_S = 0.02
# The daemon's log line when its port was taken between the probe and its start: another
# test's connection may take any port the kernel hands out.
PORT_IN_USE = "Unable to create endpoint. Port might be in use."


def program(variable):
    path = os.environ.get(variable, "")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("%s must name a built daemon, not %r" % (variable, path))
    return path


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def group_members(group):
    """The processes of the process group, as {pid: command line}, zombies included."""
    members = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="ascii", errors="replace") as handle:
                fields = handle.read().rpartition(")")[2].split()
            if int(fields[2]) != group:
                continue
            with open("/proc/%s/cmdline" % entry, "rb") as handle:
                members[int(entry)] = handle.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except (OSError, IndexError, ValueError):
            continue
    return members


def executable(path, text):
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.chmod(path, 0o755)


class Checkout:
    """What run.sh finds around itself: the script, a setup step and a cmake that do nothing,
    the daemons of this build in build/release, the stand-in's tests/peer."""

    def __init__(self):
        self.directory = tempfile.TemporaryDirectory(prefix="run-sh-")
        base = self.directory.name
        self.root = os.path.join(base, "checkout")
        for folder in ("scripts", "bin", "tests", "build/release/oxwsd", "build/release/oxupdaterd"):
            os.makedirs(os.path.join(self.root, folder))
        shutil.copy2(os.path.join(SOURCE, "scripts", "run.sh"), os.path.join(self.root, "scripts", "run.sh"))
        executable(os.path.join(self.root, "scripts", "setup.sh"), "#!/bin/sh\nexit 0\n")
        executable(os.path.join(self.root, "bin", "cmake"), "#!/bin/sh\nexit 0\n")
        os.symlink(os.path.join(SOURCE, "tests", "peer"), os.path.join(self.root, "tests", "peer"))
        os.symlink(program("OXWSD"), os.path.join(self.root, "build/release/oxwsd/oxwsd"))
        os.symlink(program("OXUPDATERD"), os.path.join(self.root, "build/release/oxupdaterd/oxupdaterd"))
        # The agent's data directory: root's own, below the shared temporary directory.
        self.agent_data = os.path.join(base, "agent-data")
        self.system_root = os.path.join(base, "system-root")
        os.makedirs(os.path.join(self.system_root, "tmp"))
        self.log = os.path.join(base, "daemon.log")
        self.output = os.path.join(base, "output.txt")

    def start(self, words):
        """run.sh with the words, in a session of its own."""
        environment = dict(os.environ, PATH=os.path.join(self.root, "bin") + os.pathsep + os.environ["PATH"],
                           OX_AGENT_DATA=self.agent_data, OX_SYSTEM_ROOT=self.system_root)
        with open(self.output, "ab") as output:
            return subprocess.Popen(["bash", os.path.join(self.root, "scripts", "run.sh")] + words,
                                    env=environment, stdin=subprocess.DEVNULL, stdout=output,
                                    stderr=subprocess.STDOUT, start_new_session=True)

    def logged(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as handle:
                return handle.read()
        except FileNotFoundError:
            return ""

    def wait_for_log(self, text, script):
        """True once the log holds the text; False when the script ended because its
        daemon found the port taken."""
        deadline = time.monotonic() + scaled(PATIENCE_S)
        while time.monotonic() < deadline:
            if text in self.logged():
                return True
            if script.poll() is not None:
                if PORT_IN_USE in self.logged():
                    return False
                raise AssertionError("run.sh ended with %d before %r:\n%s" % (script.returncode, text, self.said()))
            time.sleep(POLL_S)
        raise AssertionError("gave up waiting for %r:\n%s" % (text, self.said()))

    def said(self):
        with open(self.output, encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def close(self):
        self.directory.cleanup()


class RunScriptStops(unittest.TestCase):
    def setUp(self):
        self.checkout = Checkout()
        self.addCleanup(self.checkout.close)

    def run_script(self, job):
        """Starts run.sh for the job on a free port and waits until its daemon listens; the
        script's process. A start that found its port taken is tried again on another."""
        for _ in range(5):
            port = free_port()
            common = ["-p", str(port), "-ll", "5", "-lf", self.checkout.log]
            words = ["agent"] + common if job == "agent" else common
            if os.path.exists(self.checkout.log):
                os.remove(self.checkout.log)
            script = self.checkout.start(words)
            self.addCleanup(self.end_group, script)
            if self.checkout.wait_for_log("Listening started on port [%d]." % port, script):
                return script
        self.fail("no free port for run.sh:\n" + self.checkout.said())

    def end_group(self, script):
        """Ends what a failed test left: the script's process group."""
        if script.poll() is None or group_members(script.pid):
            try:
                os.killpg(script.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        script.wait(timeout=scaled(PATIENCE_S))

    def stop_and_check(self, script, job, signal_number, whole_group):
        members = group_members(script.pid)
        daemon = "oxupdaterd" if job == "agent" else "oxwsd"
        self.assertTrue(any(daemon in line for line in members.values()), members)
        if job == "web":
            self.assertTrue(any("central_standin.py" in line for line in members.values()), members)
        if whole_group:
            os.killpg(script.pid, signal_number)
        else:
            os.kill(script.pid, signal_number)
        try:
            code = script.wait(timeout=scaled(PATIENCE_S))
        except subprocess.TimeoutExpired:
            self.fail("run.sh did not end after signal %d:\n%s" % (signal_number, self.checkout.said()))
        # The daemon stops in order on the signal, with exit 0, and the script says so.
        self.assertEqual(code, 0, self.checkout.said())
        self.assertEqual(group_members(script.pid), {}, "left running after run.sh ended")

    def test_a_signal_stops_the_daemon_and_what_the_script_started(self):
        cases = [
            # A supervisor, `kill` or `timeout --foreground` signals the script alone.
            ("web", signal.SIGTERM, False),
            ("web", signal.SIGINT, False),
            # `timeout` signals the whole process group, Ctrl-C in a terminal too.
            ("web", signal.SIGTERM, True),
            ("web", signal.SIGINT, True),
            # The agent's script becomes the agent.
            ("agent", signal.SIGTERM, False),
            ("agent", signal.SIGINT, True),
        ]
        for job, signal_number, whole_group in cases:
            with self.subTest(job=job, signal=signal.Signals(signal_number).name, whole_group=whole_group):
                if job == "agent" and os.geteuid() != 0:
                    self.skipTest("the update agent runs only as root")
                script = self.run_script(job)
                self.stop_and_check(script, job, signal_number, whole_group)

    def test_the_script_ends_with_the_exit_status_of_a_daemon_that_cannot_start(self):
        # The port taken on the loopback address: the web daemon ends with 100.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            script = self.checkout.start(["-p", str(port), "-ll", "5", "-lf", self.checkout.log])
            self.addCleanup(self.end_group, script)
            try:
                code = script.wait(timeout=scaled(PATIENCE_S))
            except subprocess.TimeoutExpired:
                self.fail("run.sh did not end:\n" + self.checkout.said())
        self.assertEqual(code, 100, self.checkout.said())
        self.assertEqual(group_members(script.pid), {}, "left running after run.sh ended")


if __name__ == "__main__":
    unittest.main()
