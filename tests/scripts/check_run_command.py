"""The README's run command on this checkout, as a new user runs it: `./scripts/run.sh`
installs what it needs, builds the daemons and starts the web services daemon beside the
stand-in central server; it must answer a login through the stand-in, and a SIGTERM to the
script must end it with exit status 0 and nothing it started left running. Then the same
for `./scripts/run.sh agent` up to the agent's listening line (as root).

CI runs this first on its clean checkout, before the README's test command installs the
tests' packages (.ci/run): only what the run command's setup step installs is there. The
build is part of the run: its bound only ends a hung run. It uses nothing beyond that set
(python3 and its standard library). The build prints no warning either: on a clean
checkout it compiles every source of both daemons, and a new user takes a warning for a
failure. Exits 0 when both commands did what the README says, 1 with what the script
printed otherwise.
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "peer"))

from oxtimescale import scaled  # noqa: E402
from test_run_script import group_members  # noqa: E402

# The ports and the login that the README shows.
WEB_PORT = 8111
AGENT_PORT = 4603
LOGIN = {"jsonrpc": "2.0", "method": "login", "params": {"loginName": "demo", "password": "demo"}, "id": 1}
# Bounds that only end a hung run: the first start builds both daemons.
BUILD_PATIENCE_S = 3600
PATIENCE_S = 120
POLL_S = 0.1


class Failed(Exception):
    pass


class Script:
    """One run of ./scripts/run.sh in a session of its own, its output in a file."""

    def __init__(self, words):
        self.output = tempfile.NamedTemporaryFile(prefix="run-command-", suffix=".txt", delete=False)
        self.process = subprocess.Popen([os.path.join(SOURCE, "scripts", "run.sh")] + words, cwd=SOURCE,
                                        stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.name = " ".join(["run.sh"] + words)

    def said(self):
        with open(self.output.name, encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def wait_for(self, test, what, patience_s):
        deadline = time.monotonic() + scaled(patience_s)
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failed("%s ended with %d before %s" % (self.name, self.process.returncode, what))
            if test():
                return
            time.sleep(POLL_S)
        raise Failed("%s: gave up waiting for %s" % (self.name, what))

    def stop(self):
        """SIGTERM to the script, as a supervisor sends it; its exit status must be 0 and its
        process group empty once it has ended."""
        os.kill(self.process.pid, signal.SIGTERM)
        try:
            code = self.process.wait(timeout=scaled(PATIENCE_S))
        except subprocess.TimeoutExpired:
            raise Failed("%s did not end after SIGTERM" % self.name)
        if code != 0:
            raise Failed("%s ended with %d after SIGTERM" % (self.name, code))
        deadline = time.monotonic() + scaled(PATIENCE_S)
        while group_members(self.process.pid):
            if time.monotonic() > deadline:
                raise Failed("left running after run.sh ended: %r" % group_members(self.process.pid))
            time.sleep(POLL_S)

    def end(self):
        """Ends whatever a failed check left of the script's process group."""
        if self.process.poll() is None or group_members(self.process.pid):
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()
        os.unlink(self.output.name)


def logged_in():
    """True once the daemon answers the README's JSON-RPC login with a session."""
    request = urllib.request.Request("http://127.0.0.1:%d/json" % WEB_PORT, data=json.dumps(LOGIN).encode(),
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=scaled(10)) as answer:
            body = json.loads(answer.read().decode("utf-8"))
    except (urllib.error.URLError, ConnectionError, TimeoutError, ValueError):
        return False
    if "result" not in body:
        raise Failed("the login was refused: %r" % body)
    return True


def check(words, ready, what):
    script = Script(words)
    try:
        script.wait_for(lambda: "Listening started on port" in script.said(), "the daemon's listening line",
                        BUILD_PATIENCE_S)
        script.wait_for(ready(script), what, PATIENCE_S)
        script.stop()
        warnings = [line for line in script.said().splitlines() if "warning:" in line]
        if warnings:
            raise Failed("%s: its build printed %d warning(s), the first: %s" % (script.name, len(warnings), warnings[0]))
        print("%s: %s, stopped by SIGTERM with exit status 0, nothing left running" % (script.name, what))
    except Failed as failure:
        print("%s\n--- what run.sh printed ---\n%s" % (failure, script.said()), file=sys.stderr)
        raise
    finally:
        script.end()


def main():
    if os.geteuid() != 0:
        print("the run command's check runs as root (the agent runs only as root)", file=sys.stderr)
        return 1
    try:
        check([], lambda script: logged_in, "a login answered through the stand-in central server")
        check(["agent"], lambda script: lambda: "Listening started on port [%d]" % AGENT_PORT in script.said(),
              "the agent listening on port %d" % AGENT_PORT)
    except Failed:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
