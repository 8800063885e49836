"""Runs the web services daemon oxwsd as a process for the end-to-end tests, with the
stand-in central server of tests/peer beside it.

The daemon's program comes from the environment variable OXWSD (CTest sets it). Each daemon
gets a temporary directory with its data directory, its web directory, its log file and its
system root (OX_SYSTEM_ROOT, which also moves the local socket), and listens on a loopback
port that was free a moment before it started; a start that finds the port taken is tried
again with another one. Waits poll what the daemon writes and are bounded, so that a daemon
that hangs fails the test instead of stopping it; the bounds grow with the machine's load
(scaled, from tests/peer/oxtimescale.py).
"""

import json
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PEER_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "peer"))
sys.path.insert(0, PEER_DIR)

from oxtimescale import scaled  # noqa: E402  (re-exported for the tests)

# Bounds that only end a hung run: CI may run every test at once on two cores, under
# AddressSanitizer.
START_PATIENCE_S = 120
STOP_PATIENCE_S = 120
POLL_S = 0.02
PORT_IN_USE = "Unable to create endpoint. Port might be in use."


def daemon_program():
    program = os.environ.get("OXWSD", "")
    if not program or not os.access(program, os.X_OK):
        raise RuntimeError("OXWSD must name the oxwsd program, not %r" % program)
    return program


class Background:
    """Work of a test that runs on a thread of its own while the test goes on: run() until
    done is set. As a context manager it starts on entry and is ended and joined on exit,
    for join_patience_s at most (None: until it ends)."""

    join_patience_s = None

    def __init__(self):
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.done.set()
        self.thread.join(self.join_patience_s)

    def run(self):
        raise NotImplementedError


def wait_until(condition, patience_s, what):
    """Polls the condition until it holds; raises when the patience, grown by the machine's
    load, runs out."""
    deadline = time.monotonic() + scaled(patience_s)
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(POLL_S)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def tcp_sockets(tables=("/proc/net/tcp", "/proc/net/tcp6")):
    """Every TCP socket of the kernel's socket tables, each as (local port, local address in
    hex, state in hex, bytes received that the owner has not read yet, the remote port). None
    where no table can be read."""
    rows = []
    readable = False
    for table in tables:
        try:
            with open(table, encoding="ascii") as lines:
                next(lines)
                for line in lines:
                    fields = line.split()
                    address, _, hex_port = fields[1].rpartition(":")
                    rows.append((int(hex_port, 16), address, fields[3], int(fields[4].split(":")[1], 16),
                                 int(fields[2].rpartition(":")[2], 16)))
            readable = True
        except OSError:
            continue
    return rows if readable else None


def tcp_rows(port, tables=("/proc/net/tcp", "/proc/net/tcp6")):
    """The kernel's TCP sockets whose local port is the port, from its socket tables: each as
    (local address in hex, state in hex, bytes received that the owner has not read yet, the
    remote port). None where no table can be read."""
    rows = tcp_sockets(tables)
    return None if rows is None else [row[1:] for row in rows if row[0] == port]


def connections_to(port):
    """The states (in hex) of the TCP connections to a server on the port that their own side
    still holds: established ("01"), or closed by the server and not yet by them ("08")."""
    return [state for _, _, state, _, remote in tcp_sockets() or () if remote == port and state in ("01", "08")]


def established_unread(port):
    """For each connection established on the daemon's side (accepted or still waiting to
    be), the bytes it holds that the daemon has not read yet."""
    return [count for _, state, count, _ in tcp_rows(port) or () if state == "01"]


def read_text(path):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as handle:
            return handle.read()
    except FileNotFoundError:
        return ""


class Standin:
    """The stand-in central server (tests/peer/central_standin.py) as a child process."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [sys.executable, "-B", os.path.join(PEER_DIR, "central_standin.py"), "--port", "0"] + list(arguments),
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.port = self._number("PORT")
        self.control_port = self._number("CONTROL")
        self.control_socket = socket.create_connection(("127.0.0.1", self.control_port), timeout=scaled(120))
        self.control_reader = self.control_socket.makefile("r", encoding="utf-8")

    def _number(self, word):
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != word:
            raise RuntimeError("the stand-in said %r, not %s <n>" % (line, word))
        return int(line[1])

    def control(self, line):
        """One control command; its JSON answer. The MS of a wait ("wait-requests N MS") is
        the patience on a quiet machine: it grows by the machine's factor here."""
        words = line.split()
        patience_s = scaled(120)
        if words and words[0].startswith("wait-"):
            patience_s = scaled(int(words[-1]) / 1000)
            words[-1] = str(int(patience_s * 1000))
            line = " ".join(words)
        self.control_socket.settimeout(patience_s + 60)
        self.control_socket.sendall((line + "\n").encode("utf-8"))
        return json.loads(self.control_reader.readline())

    def request_names(self):
        return [entry["name"] for entry in self.control("requests")["requests"]]

    def outcomes(self):
        """(name, outcome) of every recorded request, oldest first, once each has its outcome."""
        if not self.control("wait-settled 60000")["ok"]:
            raise AssertionError("the stand-in's requests did not settle")
        return [(entry["name"], entry["outcome"]) for entry in self.control("requests")["requests"]]

    def stop(self):
        try:
            self.control_reader.close()
            self.control_socket.close()
        finally:
            self.process.terminate()
            self.process.wait(timeout=scaled(STOP_PATIENCE_S))
            self.process.stdout.close()


class Daemon:
    """oxwsd in the foreground with its own directories; stopped with SIGTERM."""

    def __init__(self, preferences=None, arguments=(), local_socket=False, web_files=None, log_level=5,
                 open_files=None, environment=None):
        """open_files: (soft, hard) limit of open files that the daemon starts with;
        environment: variables added to this process's for the daemon."""
        self.directory = tempfile.TemporaryDirectory(prefix="oxwsd-e2e-")
        base = self.directory.name
        self.data = os.path.join(base, "data")
        self.web = os.path.join(base, "web")
        self.root = os.path.join(base, "root")
        self.log = os.path.join(base, "oxwsd.log")
        self.errors = os.path.join(base, "stderr.txt")
        for folder in (self.data, self.web, os.path.join(self.root, "tmp")):
            os.makedirs(folder)
        for name, text in (web_files or {}).items():
            with open(os.path.join(self.web, name), "w", encoding="utf-8") as handle:
                handle.write(text)
        with open(os.path.join(self.data, "preferences.cfg"), "w", encoding="utf-8") as handle:
            for key, value in (preferences or {}).items():
                handle.write('<%s value="%s" />\n' % (key, value))
        self.arguments = list(arguments)
        self.log_level = log_level
        self.local_socket = local_socket
        self.open_files = open_files
        self.environment = dict(environment or {})
        self.process = None
        self.port = 0

    @property
    def socket_path(self):
        return os.path.join(self.root, "tmp", ".oxxmlint")

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def log_text(self):
        return read_text(self.log)

    def wait_until_read(self, what="the daemon to read what its clients sent", patience_s=120):
        """Waits until the daemon has read every byte that arrived on its connections (where
        the kernel's socket tables show them): what it does with bytes it read (a charge to
        a budget, a step of a request) is then done or under way."""
        wait_until(lambda: not any(established_unread(self.port)), patience_s, what)

    def descriptor_count(self):
        """How many descriptors the running daemon has open."""
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

    def start(self):
        """Starts the daemon and waits until it listens."""
        for _ in range(5):
            port = 0 if self.local_socket else free_port()
            outcome = self._start_on(port)
            if outcome == "listening":
                self.port = port
                return self
            if outcome != "port taken":
                raise AssertionError("oxwsd did not start: " + outcome + "\n" + self.log_text())
        raise AssertionError("no free port for oxwsd")

    def launch(self, port):
        """Starts the process without waiting; for starts that are to fail."""
        if os.path.exists(self.log):
            os.remove(self.log)
        environment = dict(os.environ, OX_SYSTEM_ROOT=self.root)
        environment.update(self.environment)
        limits = self.open_files
        with open(self.errors, "ab") as errors:
            self.process = subprocess.Popen(
                [daemon_program(), "-f", "-d", self.data, "-p", str(port), "-ll", str(self.log_level), "-lf", self.log, "-web",
                 self.web] + self.arguments,
                env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors,
                preexec_fn=(lambda: resource.setrlimit(resource.RLIMIT_NOFILE, limits)) if limits else None)
        return self.process

    def _start_on(self, port):
        self.launch(port)
        listening = "Listening started on port [%d]." % port
        deadline = time.monotonic() + scaled(START_PATIENCE_S)
        while time.monotonic() < deadline:
            text = self.log_text()
            if listening in text:
                return "listening"
            if self.process.poll() is not None:
                return "port taken" if PORT_IN_USE in text else "ended with %d" % self.process.returncode
            time.sleep(POLL_S)
        self.process.kill()
        self.process.wait()
        return "no listening line in time"

    def stop(self):
        """SIGTERM; the exit code."""
        if self.process is None or self.process.poll() is not None:
            return None if self.process is None else self.process.returncode
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=scaled(STOP_PATIENCE_S))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("oxwsd did not stop on SIGTERM")

    def close(self):
        """Stops a daemon that still runs, shows its log when asked, removes its files."""
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        errors = read_text(self.errors)
        if errors:
            sys.stderr.write("oxwsd's standard error:\n" + errors)
        self.directory.cleanup()


class DaemonTestCase(unittest.TestCase):
    """One stand-in central server and one daemon that uses it, for the whole class; the
    daemon is stopped with SIGTERM at the end, which must give exit 0."""

    preferences = {}
    web_files = {}
    local_socket = False
    log_level = 5
    # (soft, hard) limit of open files the daemon starts with; None: this process's.
    open_files = None
    # Variables added to the daemon's environment.
    environment = {}

    @classmethod
    def setUpClass(cls):
        cls.standin = Standin()
        preferences = {"DefaultCentralServer": "127.0.0.1:%d" % cls.standin.port}
        preferences.update(cls.preferences)
        cls.daemon = Daemon(preferences=preferences, web_files=cls.web_files, local_socket=cls.local_socket,
                            log_level=cls.log_level, open_files=cls.open_files, environment=cls.environment)
        try:
            cls.daemon.start()
        except BaseException:
            cls.daemon.close()
            cls.standin.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            code = cls.daemon.stop()
            log = cls.daemon.log_text()
        finally:
            cls.daemon.close()
            cls.standin.stop()
        if code != 0:
            raise AssertionError("oxwsd ended with %r after SIGTERM:\n%s" % (code, log))


class GoneCentralServerCase(DaemonTestCase):
    """A daemon class beside a central server that is gone: a loopback port bound and never
    listening, so that every connection to it is refused; cls.gone names it as a server,
    and gone_preferences gives the daemon's preferences with it."""

    @classmethod
    def gone_preferences(cls, server):
        return dict(cls.preferences)

    @classmethod
    def setUpClass(cls):
        cls.refusing = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        cls.refusing.bind(("127.0.0.1", 0))
        cls.gone = "127.0.0.1:%d" % cls.refusing.getsockname()[1]
        cls.preferences = cls.gone_preferences(cls.gone)
        try:
            super().setUpClass()
        except BaseException:
            cls.refusing.close()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.refusing.close()


def curl(*arguments):
    """curl's standard output; curl must succeed."""
    result = subprocess.run(["curl", "-sS", "--max-time", "60"] + list(arguments),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, check=False)
    if result.returncode != 0:
        raise AssertionError("curl %s failed (%d): %s" % (" ".join(arguments), result.returncode,
                                                           result.stderr.decode("utf-8", "replace")))
    return result.stdout.decode("utf-8", "replace")


def split_answer(raw):
    """Status line, header fields (names in lower case) and body of one HTTP answer."""
    head, _, body = raw.partition("\r\n\r\n")
    lines = head.split("\r\n")
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    return lines[0], fields, body


def raw_exchange(connection, request, patience_s=60):
    """Sends the request bytes and reads until the other side closes; the bytes read."""
    connection.settimeout(patience_s)
    connection.sendall(request)
    received = b""
    while True:
        try:
            piece = connection.recv(65536)
        except ConnectionResetError:
            break
        if not piece:
            break
        received += piece
    return received


# A session id as the daemon hands it out: 42 URL-safe characters.
SESSION_ID = re.compile(r"^[A-Za-z0-9_-]{42}$")


def exchange(daemon, method, path, body=None, user=None, headers=()):
    """One request with curl; (status, header fields in lower case, body)."""
    arguments = ["-i", "-X", method]
    if user:
        arguments += ["-u", user]
    for header in headers:
        arguments += ["-H", header]
    if body is not None:
        arguments += ["--data-binary", body if isinstance(body, str) else json.dumps(body)]
    status, fields, text = split_answer(curl(*arguments, daemon.url(path)))
    return int(status.split()[1]), fields, text


def json_rpc(daemon, method, params, request_id=1, path="/json"):
    """A JSON-RPC 2.0 call; (status, the answer object)."""
    status, _, text = exchange(daemon, "POST", path,
                               {"jsonrpc": "2.0", "method": method, "params": params, "id": request_id},
                               headers=["Content-Type: application/json"])
    return status, json.loads(text)
