"""oxwsd's accepting thread under connections that their clients close or reset as soon as
they are made, in a network namespace of the run's own (in_network_namespace.py): a connection
already gone when the daemon takes it gets no thread, only a count in a line written at most
once a second, while an honest client's commands beside the flood are answered, each on a new
connection, and so are logins each sent whole before their client ended its sending: a request
that arrived is no connection gone (a login runs no command, so the daemon answers it however
its client ended, see test_oxwsd_sessions for commands)."""

import json
import re
import socket
import struct
import sys
import threading
import time
import unittest

from oxwsd_run import Daemon, Standin, json_rpc, scaled

GONE_LINE = re.compile(r"Connections closed or reset by their clients before they were served: (\d+) since the last "
                       r"such line, most from \[127\.0\.0\.1\] \(\d+\)(?:, [^;]*)?; the last: \[127\.0\.0\.1:\d+\]: "
                       r"(?:reset by its client|closed by its client, nothing sent)\.")
# Connections of the flood: each closed (half of them) or reset as soon as it is connected.
FLOODERS = 4
EACH = 500
HONEST = 5
HANG_S = 60


def flood(port, count, connected):
    reset = struct.pack("ii", 1, 0)
    for number in range(count):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            if number % 2:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, reset)
            sock.settimeout(scaled(HANG_S))
            sock.connect(("127.0.0.1", port))
            connected.append(1)
        except OSError:
            pass
        finally:
            sock.close()


def ask(port, body, end_sending):
    """A request on a new connection, its client's sending ended once the request is out when
    end_sending says so; the answer it reads."""
    request = ("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nConnection: close\r\n"
               "Content-Length: %d\r\n\r\n" % len(body)).encode() + body
    with socket.create_connection(("127.0.0.1", port), timeout=scaled(HANG_S)) as sock:
        sock.sendall(request)
        if end_sending:
            sock.shutdown(socket.SHUT_WR)
        answer = b""
        while True:
            piece = sock.recv(65536)
            if not piece:
                return answer
            answer += piece


class GoneBeforeTaken(unittest.TestCase):
    def test_a_flood_of_connections_gone_at_once_is_counted_beside_an_honest_client(self):
        standin = Standin()
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port}, log_level=3)
        try:
            daemon.start()
            login = json.dumps({"jsonrpc": "2.0", "method": "Login",
                                "params": {"loginName": "demo", "password": "demo"}, "id": 1}).encode()
            _, answer = json_rpc(daemon, "Login", {"loginName": "demo", "password": "demo"})
            command = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones",
                                  "params": {"session": answer["result"]["session"]}, "id": 1}).encode()
            connected = []
            begun = time.monotonic()
            flooders = [threading.Thread(target=flood, args=(daemon.port, EACH, connected)) for _ in range(FLOODERS)]
            for flooder in flooders:
                flooder.start()
            answers = [ask(daemon.port, body, end_sending) for _ in range(HONEST)
                       for body, end_sending in ((command, False), (login, True))]
            for flooder in flooders:
                flooder.join()
            # The stop writes what is still counted: every connection gone when it was taken.
            self.assertEqual(daemon.stop(), 0)
            flood_s = time.monotonic() - begun
            log = daemon.log_text()
        finally:
            daemon.close()
            standin.stop()
        for answer in answers:
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer[:200])
            self.assertIn(b'"result"', answer)
        # The flood's connections taken while they were still open have threads of their own;
        # those gone by then are counted, at most one line a second: the first at once, the
        # last at the stop.
        counts = [int(count) for count in GONE_LINE.findall(log)]
        sys.stderr.write("%d connections of the flood; %d gone when taken, in %d line(s); %.1f s\n" % (
            len(connected), sum(counts), len(counts), flood_s))
        self.assertGreater(sum(counts), 0, log[-3000:])
        self.assertLessEqual(sum(counts), len(connected))
        self.assertLessEqual(len(counts), int(flood_s) + 2, (counts, flood_s))


if __name__ == "__main__":
    unittest.main()
