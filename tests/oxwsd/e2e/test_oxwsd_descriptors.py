"""oxwsd and its open-file limit: started with a soft limit of 1,024 and a hard one of
8,192 it raises the soft limit and holds 600 sessions, two descriptors each; started with a
limit too small for its sessions it names the shortage in its log and tells its clients
that it is out of resources, never that the central server or the random device failed;
with no descriptor left for connections it answers each that comes at once, and its log
says so at most once a second however many come."""

import http.client
import json
import os
import re
import resource
import selectors
import socket
import threading
import time
import unittest

from oxwsd_run import DaemonTestCase, raw_exchange, split_answer, wait_until

SESSIONS = 600
WORKERS = 12
# Every session holds its connection to the central server and the wake descriptor of
# that connection's thread.
DESCRIPTORS_PER_SESSION = 2
OUT_OF_RESOURCES = "The daemon is out of resources: no file descriptor is left. Try again later."
HANG_S = 120
# The sanitizer of the test build checks an object's type with descriptors of its own and,
# finding none, reports what is no fault: that check alone reports and goes on here, and
# the buffer its report leaves behind (demangler_leak.supp) is no leak of the daemon's.
LEAK_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demangler_leak.supp")
LENIENT_SANITIZER = {
    "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", "") + ":halt_on_error=0",
    "LSAN_OPTIONS": os.environ.get("LSAN_OPTIONS", "") + ":suppressions=" + LEAK_SUPPRESSIONS,
}
SHORTAGE_LINE = re.compile(r"Out of file descriptors: (\d+) connection\(s\) refused since the last such line")


def can_start_with(limits):
    """Whether a child may be given these limits (raising the hard one takes root)."""
    return os.geteuid() == 0 or resource.getrlimit(resource.RLIMIT_NOFILE)[1] >= limits[1]


class Client:
    """One kept-alive HTTP connection for JSON-RPC calls."""

    def __init__(self, port):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=HANG_S)

    def call(self, method, params):
        body = json.dumps({"jsonrpc": "2.0", "method": method, "params": params, "id": 1})
        self.connection.request("POST", "/json", body, {"Content-Type": "application/json"})
        response = self.connection.getresponse()
        return response.status, json.loads(response.read())

    def login(self):
        return self.call("Login", {"loginName": "demo", "password": "demo"})

    def close(self):
        self.connection.close()


@unittest.skipUnless(can_start_with((1024, 8192)), "the hard limit of open files cannot be raised to 8192")
class ManySessions(DaemonTestCase):
    open_files = (1024, 8192)
    log_level = 3
    preferences = {"MaxUserSessions": str(SESSIONS)}

    def test_600_sessions_open_under_a_soft_limit_of_1024(self):
        self.assertIn("Open files: up to 8192 descriptors (raised from 1024).", self.daemon.log_text())
        before = self.daemon.descriptor_count()
        sessions = []
        failures = []

        def work(count):
            client = Client(self.daemon.port)
            try:
                for _ in range(count):
                    status, answer = client.login()
                    if status == 200 and "result" in answer:
                        sessions.append(answer["result"]["session"])
                    else:
                        failures.append((status, answer))
            finally:
                client.close()

        workers = [threading.Thread(target=work, args=(SESSIONS // WORKERS,)) for _ in range(WORKERS)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join(HANG_S)
        self.assertEqual(failures, [])
        self.assertEqual(len(set(sessions)), SESSIONS)
        self.assertEqual(self.standin.control("connections")["open"], SESSIONS)

        # Once the clients' connections have ended, the sessions hold two descriptors each.
        expected = before + DESCRIPTORS_PER_SESSION * SESSIONS
        wait_until(lambda: self.daemon.descriptor_count() <= expected, HANG_S, "%d descriptors at most" % expected)
        print("descriptors: %d before, %d with %d sessions" % (before, self.daemon.descriptor_count(), SESSIONS))
        client = Client(self.daemon.port)
        try:
            self.assertEqual(client.call("GetDNSZones", {"session": sessions[-1]})[0], 200)
        finally:
            client.close()


@unittest.skipUnless(can_start_with((64, 64)), "the limit of open files cannot be set")
class TooFewDescriptors(DaemonTestCase):
    # Enough to start and serve a few sessions, far too few for a hundred.
    open_files = (64, 64)
    log_level = 3
    preferences = {"MaxUserSessions": "1000"}
    # The test build's sanitizer reads an object's memory through a pipe before it checks
    # the object's dynamic type; with no descriptor left that fails, and it takes the object
    # for one of the wrong type. That check alone reports and goes on here.
    environment = LENIENT_SANITIZER

    def test_the_shortage_is_logged_and_clients_hear_that_the_daemon_is_out_of_resources(self):
        self.assertIn("Open files: up to 64 descriptors.", self.daemon.log_text())
        client = Client(self.daemon.port)
        sessions = []
        refusals = []
        try:
            for _ in range(100):
                status, answer = client.login()
                if "result" in answer:
                    sessions.append(answer["result"]["session"])
                else:
                    refusals.append((status, answer["error"]["code"], answer["error"]["message"]))
                    if len(refusals) == 3:
                        break
            self.assertTrue(sessions, "not one session")
            self.assertEqual(len(refusals), 3, "every login succeeded")
            for status, code, message in refusals:
                self.assertEqual((code, message), (260, OUT_OF_RESOURCES))
                self.assertEqual(status, 503)

            # A connection that comes now is answered all the same: 503 and the reason.
            for _ in range(3):
                with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S) as late:
                    answer = raw_exchange(late, b"GET /index.html HTTP/1.1\r\nHost: ws\r\n\r\n")
                status, fields, _ = split_answer(answer.decode("latin-1"))
                self.assertEqual(status, "HTTP/1.1 503 " + OUT_OF_RESOURCES)
                self.assertEqual(fields["connection"], "close")

            # Sessions that end give their descriptors back: the next login works.
            for session in sessions[:3]:
                self.assertEqual(client.call("Logout", {"session": session})[0], 200)
            status, answer = client.login()
            self.assertEqual(status, 200, answer)
        finally:
            client.close()
        log = self.daemon.log_text()
        self.assertIn("Out of file descriptors: ", log)
        for misleading in ("Unable to connect to the server", "Random device not readable"):
            self.assertNotIn(misleading, log)


class SilentConnections:
    """Connections that send nothing, with what the daemon sends on each until it closes it."""

    def __init__(self, port, count):
        self.selector = selectors.DefaultSelector()
        self.received = {}
        self.closed = set()
        for _ in range(count):
            connection = socket.create_connection(("127.0.0.1", port), timeout=HANG_S)
            connection.setblocking(False)
            self.received[connection] = b""
            self.selector.register(connection, selectors.EVENT_READ)

    def read(self):
        """Takes what has arrived; the number of connections closed so far."""
        for key, _ in self.selector.select(timeout=0):
            try:
                piece = key.fileobj.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                piece = b""
            if piece:
                self.received[key.fileobj] += piece
            else:
                self.selector.unregister(key.fileobj)
                self.closed.add(key.fileobj)
        return len(self.closed)

    def close(self):
        for connection in self.received:
            connection.close()
        self.selector.close()


@unittest.skipUnless(can_start_with((64, 64)), "the limit of open files cannot be set")
class ConnectionsWithoutDescriptors(DaemonTestCase):
    log_level = 3
    environment = LENIENT_SANITIZER
    CONNECTIONS = 200

    def test_connections_are_refused_as_they_come_with_at_most_one_line_a_second(self):
        # A few descriptors more than the daemon holds now: a few connections get a thread.
        limit = self.daemon.descriptor_count() + 8
        resource.prlimit(self.daemon.process.pid, resource.RLIMIT_NOFILE, (limit, limit))
        log_start = len(self.daemon.log_text())
        start = time.monotonic()
        connections = SilentConnections(self.daemon.port, self.CONNECTIONS)
        try:
            refused_at_least = self.CONNECTIONS - limit
            wait_until(lambda: connections.read() >= refused_at_least, HANG_S, "the refusals")
            for connection in connections.closed:
                status = connections.received[connection].split(b"\r\n", 1)[0].decode("latin-1")
                self.assertEqual(status, "HTTP/1.1 503 " + OUT_OF_RESOURCES)

            def lines():
                return self.daemon.log_text()[log_start:].splitlines()

            def counted():
                return sum(int(match.group(1)) for match in map(SHORTAGE_LINE.search, lines()) if match)

            # The last line comes within a second of the last refusal.
            wait_until(lambda: counted() >= refused_at_least, HANG_S, "the shortage lines")
            seconds = int(time.monotonic() - start)
            self.assertLessEqual(counted(), self.CONNECTIONS)
            severe = [line for line in lines() if " error " in line or " notice " in line]
            self.assertLessEqual(len(severe), seconds + 1, "\n".join(severe))
        finally:
            connections.close()


if __name__ == "__main__":
    unittest.main()
