"""oxwsd deciding from a request's head who its client is and how far its body is read, with
the clients its users have: curl uploads with "Expect: 100-continue" and a raw client that
waits for the "100 Continue"; Python's urllib and curl --anyauth, which send credentials only
after the challenge; Basic credentials of a chunked body logged in once; a paused address;
right passwords of one address that wait for their turn instead of failing; many users
behind one proxy; and a user whose logins are cut for room among slow uploads of other
addresses, which never pauses the user's address. Each class runs one stand-in and one
daemon; each test takes addresses of its own, as failed logins pause an address."""

import base64
import collections
import http.client
import json
import os
import select
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

from oxwsd_run import DaemonTestCase, raw_exchange, split_answer, wait_until

# Bounds that only end a hung run.
HANG_S = 60
BASIC_DEMO = "Basic " + base64.b64encode(b"demo:demo").decode()
BASIC_WRONG = "Basic " + base64.b64encode(b"demo:wrong").decode()
CHALLENGE = 'Basic realm="Tavelin"'


def zone_body(size, name="upload.example."):
    """A REST AddDNSZone body padded with blanks to the size."""
    created = json.dumps({"dnsZone": {"name": name, "type": "Master"}})
    return (created + " " * (size - len(created))).encode()


def connect(port, source):
    return socket.create_connection(("127.0.0.1", port), timeout=HANG_S, source_address=(source, 0))


def read_until(sock, marker, patience_s=HANG_S):
    """What the daemon sends up to and including the marker, or up to its close."""
    sock.settimeout(patience_s)
    received = b""
    while marker not in received:
        piece = sock.recv(65536)
        if not piece:
            break
        received += piece
    return received


def login_from(port, source, password="demo", user="demo", forwarded_for=None):
    """A JSON-RPC Login on a new connection from the source; (status, answer object), or
    (None, None) when the daemon closed the connection without an answer."""
    body = json.dumps({"jsonrpc": "2.0", "method": "Login", "id": 1,
                       "params": {"loginName": user, "password": password}})
    headers = {"Content-Type": "application/json"}
    if forwarded_for:
        headers["X-Forwarded-For"] = forwarded_for
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=HANG_S, source_address=(source, 0))
    try:
        connection.request("POST", "/json", body=body, headers=headers)
        answer = connection.getresponse()
        return answer.status, json.loads(answer.read())
    except (ConnectionError, http.client.RemoteDisconnected):
        return None, None
    finally:
        connection.close()


def fail_logins(port, source, count, forwarded_for=None):
    for _ in range(count):
        status, answer = login_from(port, source, password="wrong", forwarded_for=forwarded_for)
        if status != 401:
            raise AssertionError("a wrong password was answered %r %r" % (status, answer))


def curl_verbose(*arguments):
    """curl -v with the arguments: (status of the last answer, curl's verbose lines)."""
    result = subprocess.run(["curl", "-sS", "-v", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "90"]
                            + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                            check=False)
    return int(result.stdout.decode() or 0), result.stderr.decode("utf-8", "replace")


def logins_recorded(standin):
    return sum(1 for entry in standin.control("requests")["requests"] if entry["name"] == "Login")


class Continue(DaemonTestCase):
    """"Expect: 100-continue" is answered as soon as the head is admitted: curl uploads
    without waiting out its second, a client that waits for the "100 Continue" gets it, and
    a request whose body will not be read gets its final answer at once instead."""

    def setUp(self):
        self.upload = tempfile.NamedTemporaryFile(suffix=".json")
        self.upload.write(zone_body(2 * 1024 * 1024))
        self.upload.flush()

    def tearDown(self):
        self.upload.close()

    def test_curl_uploads_get_the_continue_at_once(self):
        # curl waits at most this long for the "100 Continue" before it sends the body anyway.
        arguments = ["--expect100-timeout", "30", "-H", "Content-Type: application/json",
                     "--data-binary", "@" + self.upload.name]
        status, lines = curl_verbose(*arguments, "-u", "demo:demo", self.daemon.url("/api/dnsZones"))
        self.assertIn("> Expect: 100-continue", lines)
        self.assertIn("< HTTP/1.1 100 Continue", lines)
        self.assertNotIn("Done waiting for 100-continue", lines)
        self.assertEqual(status, 201, lines)
        # Without credentials the challenge comes in place of the "100 Continue".
        status, lines = curl_verbose(*arguments, self.daemon.url("/api/dnsZones"))
        self.assertEqual(status, 401, lines)
        self.assertNotIn("< HTTP/1.1 100 Continue", lines)
        self.assertNotIn("Done waiting for 100-continue", lines)

    def test_a_client_that_waits_for_the_continue(self):
        body = zone_body(200000)
        head = ("POST /api/dnsZones HTTP/1.1\r\nHost: ws\r\nAuthorization: %s\r\nContent-Type: application/json\r\n"
                "Expect: 100-continue\r\nContent-Length: %d\r\n\r\n" % (BASIC_DEMO, len(body))).encode()
        with connect(self.daemon.port, "127.0.0.2") as sock:
            sock.sendall(head)
            self.assertEqual(read_until(sock, b"\r\n\r\n"), b"HTTP/1.1 100 Continue\r\n\r\n")
            sock.sendall(body)
            answer = read_until(sock, b"}")
        self.assertEqual(split_answer(answer.decode("latin-1"))[0], "HTTP/1.1 201 Created")
        # A body too large for anyone: the final answer at once, nothing of the body read.
        with connect(self.daemon.port, "127.0.0.2") as sock:
            sock.sendall(head.replace(b"Content-Length: %d" % len(body), b"Content-Length: 900000000"))
            status = split_answer(read_until(sock, b"\r\n\r\n").decode("latin-1"))[0]
        self.assertEqual(status, "HTTP/1.1 500 Request is too large to accept.")


class Challenges(DaemonTestCase):
    """Clients that send their credentials only after a challenge (urllib's
    HTTPBasicAuthHandler, curl --anyauth) upload more than a login needs."""

    def test_urllib_with_a_basic_handler_uploads_100_kb(self):
        passwords = urllib.request.HTTPPasswordMgrWithDefaultRealm()
        passwords.add_password(None, self.daemon.url("/"), "demo", "demo")
        opener = urllib.request.build_opener(urllib.request.HTTPBasicAuthHandler(passwords))
        request = urllib.request.Request(self.daemon.url("/api/dnsZones"), data=zone_body(100 * 1024),
                                         headers={"Content-Type": "application/json"}, method="POST")
        with opener.open(request, timeout=HANG_S) as answer:
            self.assertEqual(answer.status, 201)
            self.assertIn("dnsZone", answer.read().decode())

    def test_curl_anyauth_uploads_100_kb(self):
        with tempfile.NamedTemporaryFile(suffix=".json") as upload:
            upload.write(zone_body(100 * 1024))
            upload.flush()
            status, lines = curl_verbose("--anyauth", "-u", "demo:demo", "-H", "Content-Type: application/json",
                                         "--data-binary", "@" + upload.name, self.daemon.url("/api/dnsZones"))
        self.assertIn("< WWW-Authenticate: " + CHALLENGE, lines)
        self.assertEqual(status, 201, lines)


class FailedLogins(DaemonTestCase):
    """Only the central server's refusals are failed logins, each counted once however its
    request is framed, and a paused address hears 429 whatever it sends."""

    def chunked_post(self, source, authorization, body):
        with connect(self.daemon.port, source) as sock:
            request = ("POST /json HTTP/1.1\r\nHost: ws\r\nAuthorization: %s\r\nContent-Type: application/json\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n0\r\n\r\n"
                       % (authorization, len(body), body)).encode()
            return split_answer(raw_exchange(sock, request).decode("latin-1"))

    def test_a_chunked_body_with_a_mistyped_password_is_one_failed_login(self):
        body = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 1})
        for _ in range(5):
            self.standin.control("clear")
            status, _, text = self.chunked_post("127.0.0.3", BASIC_WRONG, body)
            self.assertEqual(status, "HTTP/1.1 401 Unauthorized", text)
            self.assertIn('"code":16394', text)
            self.assertEqual(logins_recorded(self.standin), 1)
        # Five mistyped passwords are five failures: the address is not paused.
        status, answer = login_from(self.daemon.port, "127.0.0.3")
        self.assertEqual(status, 200, answer)

    def test_a_paused_address_hears_429_whatever_it_sends(self):
        fail_logins(self.daemon.port, "127.0.0.4", 10)
        self.standin.control("clear")
        for size in (1000, 2 * 1024 * 1024):
            body = zone_body(size)
            head = ("POST /api/dnsZones HTTP/1.1\r\nHost: ws\r\nAuthorization: %s\r\n"
                    "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: %d\r\n\r\n"
                    % (BASIC_DEMO, len(body))).encode()
            with connect(self.daemon.port, "127.0.0.4") as sock:
                sock.sendall(head)
                status, fields, text = split_answer(read_until(sock, b"}").decode("latin-1"))
            self.assertEqual(status, "HTTP/1.1 429 Too Many Requests", (size, text))
            self.assertGreater(int(fields["retry-after"]), 0)
            self.assertIn('"code":5029', text)
        self.assertEqual(logins_recorded(self.standin), 0)

    def test_right_passwords_wait_for_their_turn_after_typos(self):
        fail_logins(self.daemon.port, "127.0.0.5", 5)
        # The central server takes a while: the logins are under way together.
        self.standin.control("delay 300 20 Login")
        try:
            outcomes = collections.Counter()
            lock = threading.Lock()

            def log_in():
                status, answer = login_from(self.daemon.port, "127.0.0.5")
                with lock:
                    outcomes[(status, "session" in (answer or {}).get("result", {}))] += 1

            workers = [threading.Thread(target=log_in) for _ in range(20)]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join(HANG_S)
        finally:
            self.standin.control("delay 0 0")
        self.assertEqual(outcomes, {(200, True): 20})


def figure(name, default):
    """A size of a scene: the default for CI, another from the environment (OX_FIGURE_<NAME>)
    for the full figure measured by hand."""
    return int(os.environ.get("OX_FIGURE_" + name, default))


class UsersBehindAProxy(DaemonTestCase):
    """Workers of two users behind one trusted proxy (every request forwarded for one address)
    log in with right passwords, run a command and log out, again and again, while the
    central server takes 500 ms for each login, after someone else behind the proxy mistyped
    a password twice: the address may have only eight logins under way, and the others wait
    for their turn. Every login is answered with its session, no connection is closed
    without an answer, and none hears 5029."""

    log_level = 3
    WORKERS = figure("PROXY_WORKERS", 48)
    ROUNDS = figure("PROXY_ROUNDS", 3)
    CLIENT = "198.51.100.20"

    def work(self, user, outcomes, lock):
        for _ in range(self.ROUNDS):
            status, answer = login_from(self.daemon.port, "127.0.0.1", user=user, password=user,
                                        forwarded_for=self.CLIENT)
            session = (answer or {}).get("result", {}).get("session")
            if session:
                for method in ("GetDNSZones", "Logout"):
                    command = json.dumps({"jsonrpc": "2.0", "method": method, "params": {"session": session}, "id": 2})
                    connection = http.client.HTTPConnection("127.0.0.1", self.daemon.port, timeout=HANG_S)
                    try:
                        connection.request("POST", "/json", body=command,
                                           headers={"Content-Type": "application/json", "X-Forwarded-For": self.CLIENT})
                        connection.getresponse().read()
                    finally:
                        connection.close()
            error = (answer or {}).get("error", {}).get("code")
            with lock:
                outcomes["closed without an answer" if status is None else
                         "session" if session else "error %s (%s)" % (error, status)] += 1

    def test_right_passwords_behind_one_address_all_log_in(self):
        self.standin.control("user ops ops")
        fail_logins(self.daemon.port, "127.0.0.1", 2, forwarded_for=self.CLIENT)
        self.standin.control("delay 500 1000000 Login")
        outcomes = collections.Counter()
        lock = threading.Lock()
        try:
            workers = [threading.Thread(target=self.work, args=(("demo", "ops")[index % 2], outcomes, lock))
                       for index in range(self.WORKERS)]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join(10 * HANG_S)
        finally:
            self.standin.control("delay 0 0")
        print("%d workers of two users behind one proxy, %d rounds each: %s"
              % (self.WORKERS, self.ROUNDS, dict(outcomes)))
        self.assertEqual(outcomes, {"session": self.WORKERS * self.ROUNDS})


class SlowUploads:
    """Connections from the sources that post a JSON-RPC body a stranger may send, a piece
    every pace_s, and open a new connection reopen_s after the daemon closes one or answers
    it; all on one thread of its own between start() and stop(). start() opens the first
    connections, each with its first piece, and calls settled() before the pace begins."""

    SIZE = 60000

    def __init__(self, port, sources, per_source, piece, pace_s, reopen_s=0.0):
        body = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 1})
        self.body = (body + " " * (self.SIZE - len(body))).encode()
        self.head = ("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                     % self.SIZE).encode()
        self.port = port
        self.sources = [source for source in sources for _ in range(per_source)]
        self.piece = piece
        self.pace_s = pace_s
        self.reopen_s = reopen_s
        self.due = collections.deque()  # (when, index) of the connections to open again
        self.sockets = {}  # socket -> [index, bytes of the body sent, when the next piece is due]
        self.answered = 0
        self.cut = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def open(self, index):
        try:
            sock = connect(self.port, self.sources[index])
            sock.sendall(self.head + self.body[:self.piece])
        except OSError:
            return
        sock.setblocking(False)
        self.sockets[sock] = [index, self.piece, time.monotonic() + self.pace_s]

    def reopen(self, sock, answered):
        index = self.sockets.pop(sock)[0]
        sock.close()
        if answered:
            self.answered += 1
        else:
            self.cut += 1
        self.due.append((time.monotonic() + self.reopen_s, index))

    def start(self, settled=lambda: None):
        for index in range(len(self.sources)):
            self.open(index)
        settled()
        self.thread.start()

    def stop(self):
        self.done.set()
        if self.thread.ident is not None:
            self.thread.join(HANG_S)
        for sock in self.sockets:
            sock.close()

    def run(self):
        while not self.done.is_set():
            while self.due and self.due[0][0] <= time.monotonic():
                self.open(self.due.popleft()[1])
            readable, _, _ = select.select(list(self.sockets), [], [], 0.05)
            for sock in readable:
                try:
                    answered = bool(sock.recv(65536))
                except BlockingIOError:
                    continue
                except OSError:
                    answered = False
                self.reopen(sock, answered)  # a new upload takes its place
            now = time.monotonic()
            for sock, state in list(self.sockets.items()):
                index, sent, due = state
                if due > now or sent >= len(self.body):
                    continue
                try:
                    sock.send(self.body[sent:sent + self.piece])
                except BlockingIOError:
                    continue
                except OSError:
                    self.reopen(sock, False)
                    continue
                state[1:] = [sent + self.piece, now + self.pace_s]


class LoginsCutForRoom(DaemonTestCase):
    """A user's login waits at the central server as a stranger's and is cut for a newcomer
    (each address may hold one connection here): twelve such cuts within a minute are no
    failures of the user's, whose address is not paused for them."""

    log_level = 3
    preferences = {"MaxConnectionsPerAddress": "1"}

    def test_logins_cut_for_room_never_pause_the_address(self):
        body = json.dumps({"jsonrpc": "2.0", "method": "Login", "id": 1,
                           "params": {"loginName": "demo", "password": "demo"}})
        request = ("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                   % (len(body), body)).encode()
        self.standin.control("clear")

        def logins():
            return [entry for entry in self.standin.control("requests")["requests"]
                    if entry["name"] == "Login" and entry["event"] == "request"]

        # The central server answers none of them: each waits there until it is cut.
        self.standin.control("hold 12 Login")
        try:
            for round_ in range(12):
                with connect(self.daemon.port, "127.0.0.98") as login:
                    login.sendall(request)
                    # Unless it is answered at once (its address paused), it reaches the central server.
                    wait_until(lambda: len(logins()) > round_ or select.select([login], [], [], 0)[0], HANG_S,
                               "the login to be at the central server")
                    if len(logins()) <= round_:
                        self.fail("login %d answered: %r" % (round_ + 1, read_until(login, b"}")))
                    # The newcomer, its request begun (one that has sent nothing waits for a
                    # slot instead), takes the slot of the login at the central server.
                    with connect(self.daemon.port, "127.0.0.98") as newcomer:
                        newcomer.sendall(b"OPTIONS /json HTTP/1.1\r\nHost: ws\r\n\r\n")
                        self.assertEqual(read_until(login, b"\r\n"), b"", "answered before it was cut")
            # Each one's connection to the central server closed with it.
            self.assertTrue(self.standin.control("wait-connections 0 60000")["ok"])
        finally:
            self.standin.control("release")
        status, answer = login_from(self.daemon.port, "127.0.0.98")
        self.assertEqual(status, 200, answer)


class UserAmongSlowUploads(DaemonTestCase):
    """196 slow uploads from seven addresses, each followed by another as it ends, while the
    central server takes its time over each login: a user's logins from another address
    complete, and its address is never paused."""

    log_level = 3
    SOURCES = ["127.0.0.%d" % octet for octet in range(40, 47)]
    LOGIN_DELAY_MS = figure("UPLOADS_LOGIN_DELAY_MS", 1500)

    def test_the_users_logins_complete_among_196_uploads(self):
        logins = figure("UPLOADS_LOGINS", 5)
        # 28 of each address, each upload over within about two seconds.
        uploads = SlowUploads(self.daemon.port, self.SOURCES, figure("UPLOADS_PER_SOURCE", 28), 6000, 0.2)
        self.standin.control("delay %d 1000000 Login" % self.LOGIN_DELAY_MS)
        descriptors = self.daemon.descriptor_count()
        outcomes = collections.Counter()
        try:
            # The slots are taken before the logins: the daemon has accepted every upload's
            # connection.
            uploads.start(lambda: wait_until(
                lambda: self.daemon.descriptor_count() >= descriptors + len(uploads.sources), HANG_S,
                "the uploads to take their slots"))
            for _ in range(logins):
                status, answer = login_from(self.daemon.port, "127.0.0.99")
                error = (answer or {}).get("error", {}).get("code")
                outcomes["closed without an answer" if status is None else
                         "session" if "session" in (answer or {}).get("result", {}) else
                         "error %s (%s)" % (error, status)] += 1
        finally:
            uploads.stop()
            self.standin.control("delay 0 0")
        print("%d logins among %d slow uploads from %d addresses (central %d ms): %s; uploads answered %d, cut %d"
              % (logins, len(uploads.sources), len(self.SOURCES), self.LOGIN_DELAY_MS, dict(outcomes),
                 uploads.answered, uploads.cut))
        self.assertEqual(outcomes["error 5029 (429)"], 0, outcomes)
        self.assertGreaterEqual(outcomes["session"], logins * 9 // 10, outcomes)


if __name__ == "__main__":
    unittest.main()
