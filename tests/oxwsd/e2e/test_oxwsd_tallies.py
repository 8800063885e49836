"""oxwsd's counted lines as a process: refusals that come within a second are written once
the second is over, with no further refusal and nothing asked of the daemon, and those
still counted when it stops are written at the stop; clients that reset their connections
while answered, and credentials that requests carried and the daemon did not use, are
counted too, never written one line each. How many seconds a burst spans
is the machine's: each burst is timed, and may leave one line for each second it took."""

import re
import select
import socket
import struct
import time
import unittest

from oxwsd_run import Daemon, Standin, wait_until

TOO_LARGE = b"HTTP/1.1 500 Request is too large to accept."
# Refused before its tree is built: one element with more attributes than any request of
# the service has.
CALL = ('{"jsonrpc":"2.0","method":"GetDNSZones","params":{"a":{%s}},"id":1}'
        % ",".join('"@a%d":1' % i for i in range(80))).encode()
LINE = re.compile(r"Requests refused as too large before their bodies were read or their trees built: (\d+) since "
                  r"the last such line")
HANG_S = 120


def refuse(port):
    with socket.create_connection(("127.0.0.1", port), timeout=HANG_S) as connection:
        connection.sendall(b"POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                           b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(CALL) + CALL)
        answer = b""
        while True:
            data = connection.recv(65536)
            if not data:
                return answer
            answer += data


def counts(log):
    return [int(found) for found in LINE.findall(log)]


def most_lines(seconds):
    """The lines that a burst taking that many seconds may leave: the first refusal's at
    once, then at most one a second, the last a second after the burst at the latest. A
    burst within a second leaves two."""
    return int(seconds) + 2


class CountedLines(unittest.TestCase):
    def test_a_burst_is_written_after_a_quiet_second_and_what_is_left_at_the_stop(self):
        standin = Standin()
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port}, log_level=3)
        try:
            daemon.start()
            begun = time.monotonic()
            for _ in range(5):
                self.assertTrue(refuse(daemon.port).startswith(TOO_LARGE))
            burst_s = time.monotonic() - begun
            # The first at once, the others once their second is over: nothing else happens
            # meanwhile. Within a second: [1, 4].
            wait_until(lambda: sum(counts(daemon.log_text())) == 5, HANG_S, "the burst's last line")
            first = counts(daemon.log_text())
            self.assertEqual(first[0], 1, first)
            self.assertLessEqual(len(first), most_lines(burst_s), (first, burst_s))

            begun = time.monotonic()
            for _ in range(3):
                self.assertTrue(refuse(daemon.port).startswith(TOO_LARGE))
            self.assertEqual(daemon.stop(), 0)
            burst_s = time.monotonic() - begun
            log = daemon.log_text()
            # Those the stop found still counted are in its lines too, whenever it came.
            self.assertEqual(sum(counts(log)), 8, log)
            self.assertLessEqual(len(counts(log)), len(first) + most_lines(burst_s), (log, burst_s))
        finally:
            daemon.close()
            standin.stop()


RESET_LINE = re.compile(r"Connections broken off by their clients while answered: (\d+) since the last such line")
RESETS = 50
EACH_RESET = "Exception while handling HTTP request"


def reset_while_answered(port):
    """Asks for a file larger than the buffers hold, reads nothing, and resets the connection
    once the answer has begun to arrive: the daemon's send fails."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as connection:
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        connection.settimeout(HANG_S)
        connection.connect(("127.0.0.1", port))
        connection.sendall(b"GET /big.bin HTTP/1.1\r\nHost: ws\r\n\r\n")
        select.select([connection], [], [], HANG_S)
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


class CountedResets(unittest.TestCase):
    def test_clients_that_reset_while_answered_are_counted_not_written_one_line_each(self):
        # Larger than every buffer on the way: the answer waits for its client when it resets.
        daemon = Daemon(web_files={"big.bin": "x" * (16 << 20)}, log_level=3)
        try:
            daemon.start()
            begun = time.monotonic()
            for _ in range(RESETS):
                reset_while_answered(daemon.port)
            # Each reset is counted, or written on a line of its own.
            wait_until(lambda: sum(int(found) for found in RESET_LINE.findall(daemon.log_text())) +
                       daemon.log_text().count(EACH_RESET) >= RESETS, HANG_S, "every reset to be noted")
            burst_s = time.monotonic() - begun
            self.assertEqual(daemon.stop(), 0)
            log = daemon.log_text()
        finally:
            daemon.close()
        self.assertEqual(log.count(EACH_RESET), 0)
        found = [int(count) for count in RESET_LINE.findall(log)]
        self.assertEqual(sum(found), RESETS, log)
        self.assertLessEqual(len(found), most_lines(burst_s), (found, burst_s))


UNUSED_LINES = {
    # Basic credentials without a colon ("foo"): a password sent without its name, maybe.
    "without a colon": (re.compile(r"Basic credentials without a colon not used: (\d+) since the last such line"),
                        b"GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\nAuthorization: Basic Zm9v\r\n"
                        b"Connection: close\r\n\r\n"),
    # Credentials that a page of another origin had a browser send with a form's post.
    "another origin": (re.compile(r"Credentials not used, a page of another origin sent the request: (\d+) since "
                                  r"the last such line"),
                       b"POST /api/command/GetDNSZones HTTP/1.1\r\nHost: ws\r\nOrigin: http://elsewhere.example\r\n"
                       b"Content-Type: text/plain\r\nAuthorization: Basic c29tZW9uZTpwdw==\r\nContent-Length: 3\r\n"
                       b"Connection: close\r\n\r\nx=1"),
}
UNUSED = 20


def answer_of(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=HANG_S) as connection:
        connection.sendall(request)
        answer = b""
        while True:
            data = connection.recv(65536)
            if not data:
                return answer
            answer += data


class CountedUnusedCredentials(unittest.TestCase):
    def test_credentials_not_used_are_counted_not_written_one_line_each(self):
        standin = Standin()
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port}, log_level=3)
        try:
            daemon.start()
            bursts = {}
            for kind, (_, request) in UNUSED_LINES.items():
                begun = time.monotonic()
                for _ in range(UNUSED):
                    self.assertRegex(answer_of(daemon.port, request), rb"^HTTP/1.1 40[13] ")
                bursts[kind] = time.monotonic() - begun
            self.assertEqual(daemon.stop(), 0)
            log = daemon.log_text()
        finally:
            daemon.close()
            standin.stop()
        for kind, (line, _) in UNUSED_LINES.items():
            with self.subTest(kind=kind):
                found = [int(count) for count in line.findall(log)]
                self.assertEqual(sum(found), UNUSED, log)
                self.assertLessEqual(len(found), most_lines(bursts[kind]), (found, bursts[kind]))


if __name__ == "__main__":
    unittest.main()
