"""What heads that are still arriving cost oxwsd: every connection slot holding the
largest head the daemon takes, the blank line still to come, leaves the daemon's memory
bounded; one byte more is refused with "Request Entity Too Large."."""

import socket
import time
import unittest

from oxwsd_run import DaemonTestCase, raw_exchange, wait_until

HEAD_LIMIT = 65536  # bytes of a whole head with the default MaxHeaderSize of 16 KB
LINE_LIMIT = 16384
SLOTS = 200
MB = 1024 * 1024
# The bound of the daemon's resident memory with every slot holding a head (release build),
# and of its growth under AddressSanitizer, which adds its own redzones and bookkeeping.
RSS_LIMIT = 128 * MB
SANITIZED_GROWTH_LIMIT = 128 * MB
# Bounds that only end a hung run.
SETTLE_S = 120


def head_of(size, index=0, fields=b"Host: a\r\n"):
    """A GET head of exactly size bytes, its last line end included: the fields, then long
    header lines that fill it, without the blank line that would end it."""
    head = b"GET /hello.txt HTTP/1.1\r\n" + fields + b"X-Index: %d\r\n" % index
    name = ord("A")
    while size - len(head) > LINE_LIMIT + 2:
        head += bytes([name]) + b": " + b"v" * (LINE_LIMIT - 3) + b"\r\n"
        name += 1
    return head + b"X: " + b"v" * (size - len(head) - 5) + b"\r\n"


def resident_bytes(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for %d" % pid)


def sanitized(pid):
    with open("/proc/%d/maps" % pid, encoding="latin-1") as maps:
        return "libasan" in maps.read()


class Heads(DaemonTestCase):
    web_files = {"hello.txt": "hello\n"}
    # Every slot from one address: loopback is a trusted proxy, and the limit per address
    # is raised for the case that it is not.
    preferences = {"MaxConnectionsPerAddress": str(SLOTS)}

    def test_one_byte_beyond_the_largest_head_is_refused(self):
        with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=60) as connection:
            answer = raw_exchange(connection, head_of(HEAD_LIMIT - 1) + b"\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.1 500 Request Entity Too Large.\r\n"), answer[:80])
        with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=60) as connection:
            answer = raw_exchange(connection, head_of(HEAD_LIMIT - 2, fields=b"Host: a\r\nConnection: close\r\n") + b"\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:80])

    def test_every_slot_holding_the_largest_head_leaves_memory_bounded(self):
        pid = self.daemon.process.pid
        before = resident_bytes(pid)
        connections = []
        try:
            for index in range(SLOTS):
                connection = socket.create_connection(("127.0.0.1", self.daemon.port), timeout=60)
                connections.append(connection)
                connection.sendall(head_of(HEAD_LIMIT - 2, index))
            # Until the daemon has read every byte (where the socket tables show it), then
            # until its memory stops growing.
            self.daemon.wait_until_read("the daemon to read every head", SETTLE_S)
            samples = [resident_bytes(pid)]

            def stopped_growing():
                time.sleep(0.2)
                samples.append(resident_bytes(pid))
                return samples[-1] <= samples[-2]

            wait_until(stopped_growing, SETTLE_S, "the daemon's memory to stop growing")
            during = max(samples)
            print("\nresident memory: %.1f MB before, %.1f MB with %d heads of %d bytes held" % (
                before / MB, during / MB, SLOTS, HEAD_LIMIT - 2))
            if sanitized(pid):
                self.assertLess(during - before, SANITIZED_GROWTH_LIMIT)
            else:
                self.assertLess(during, RSS_LIMIT)

            # The heads were held whole, not refused: the blank line completes them.
            for connection in connections[:3] + connections[-3:]:
                connection.sendall(b"\r\n")
                answer = b""
                while b"hello\n" not in answer:
                    piece = connection.recv(4096)
                    self.assertTrue(piece, "a held head was closed after %r" % answer[:200])
                    answer += piece
                self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:80])
        finally:
            for connection in connections:
                connection.close()


if __name__ == "__main__":
    unittest.main()
