"""How oxwsd frames requests that a proxy in front of it could read another way, held
against node's own HTTP server (llhttp): one table of exact request bytes, each sent on a
connection of its own and followed by a last request of its own, with the status lines
oxwsd answers. A request that oxwsd refuses gets one status line and the close, so that
nothing hidden behind it is ever answered. Every request that node refuses, oxwsd refuses
too, but for the differences the table names. A chunked body costs the daemon CPU in
proportion to its chunks."""

import http.client
import json
import os
import shutil
import socket
import subprocess
import unittest

from oxwsd_run import HERE, DaemonTestCase, json_rpc, raw_exchange, split_answer

# The last request of every case, which closes the connection once answered.
LAST = b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"
# Smuggled into a body: answered only by a reader that takes the body for the next request.
HIDDEN = b"GET /hello.txt HTTP/1.1\r\nHost: a\r\n\r\n"
CHUNKED_FIVE = b"5\r\nhello\r\n0\r\n\r\n"

OK = "200 OK"
POSTED = "501 Not Implemented"  # what oxwsd answers a POST outside its routes
FORMAT = "400 Data incorrectly formatted."
CORRUPT = "400 Content-Length field is corrupt."
REFUSALS = (FORMAT, CORRUPT)

# Where oxwsd and node part, and why.
BARE_LF = "bare LF line ends: node refuses them, oxwsd takes them as ever"
CODING_LIST = "a list of codings that ends in chunked: node reads the body as chunked, oxwsd decodes no other coding"
EQUAL_LENGTHS = "the same Content-Length twice: node refuses it, oxwsd reads the one length"
LEADING_TAB = ("a TAB before a length or a coding: node takes it for a blank, oxwsd refuses it, as a reader that "
               "does not would frame the message another way")
EXTENSION_BLANKS = "blanks around a chunk extension's ';' and '=': RFC 9112 7.1.1 allows them, node refuses them"
EXTENSION_VALUE = "a chunk extension with '=' and no value: node takes it, oxwsd holds it to RFC 9112's grammar"
TRAILER_FIELDS = ("framing fields in the trailer section: node refuses them, oxwsd drops every trailer field, "
                  "which never frames or changes the message")


def post(fields, body=b""):
    return b"POST /x HTTP/1.1\r\nHost: a\r\n" + fields + b"\r\n" + body


# (name, request bytes before LAST, the status lines oxwsd answers them and LAST with,
#  whether node refuses them, the difference that parts the two or None)
CASES = [
    # Well-formed controls: every request answered, the last one included.
    ("two GETs", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\n\r\n", [OK, OK], False, None),
    ("Content-Length", post(b"Content-Length: 5\r\n", b"hello"), [POSTED, OK], False, None),
    ("Content-Length with blanks and zeros", post(b"Content-Length:  005 \r\n", b"hello"), [POSTED, OK], False, None),
    ("Content-Length 0", post(b"Content-Length: 0\r\n"), [POSTED, OK], False, None),
    ("chunked", post(b"Transfer-Encoding: chunked\r\n", CHUNKED_FIVE), [POSTED, OK], False, None),
    ("Chunked in any case, blanks around",
     post(b"Transfer-Encoding:  cHuNkEd \r\n", b"a\r\n0123456789\r\nA\r\n0123456789\r\n0\r\n\r\n"), [POSTED, OK], False,
     None),
    ("a chunk that holds a request", post(b"Transfer-Encoding: chunked\r\n", b"%x\r\n%s\r\n0\r\n\r\n" % (
        len(HIDDEN), HIDDEN)), [POSTED, OK], False, None),
    ("TAB and bytes above 127 in a value", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nX: caf\xe9\tau lait\r\n\r\n",
     [OK, OK], False, None),
    ("empty lines before the request line", b"\r\n\r\nGET /hello.txt HTTP/1.1\r\nHost: a\r\n\r\n", [OK, OK], False,
     None),
    # Both lengths: the hidden GET is the body by one and a request by the other.
    ("Content-Length and chunked", post(b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", b"0\r\n\r\n" + HIDDEN),
     [FORMAT], True, None),
    ("chunked and Content-Length", post(b"Transfer-Encoding: chunked\r\nContent-Length: %d\r\n" % (5 + len(HIDDEN)), b"0\r\n\r\n" + HIDDEN),
     [FORMAT], True, None),
    ("chunked and Content-Length 0", post(b"Transfer-Encoding: chunked\r\nContent-Length: 0\r\n", b"0\r\n\r\n"),
     [FORMAT], True, None),
    # Lengths that are not one plain number.
    ("two Content-Lengths", post(b"Content-Length: 0\r\nContent-Length: %d\r\n" % len(HIDDEN), HIDDEN), [CORRUPT], True, None),
    ("Content-Length +5", post(b"Content-Length: +5\r\n", b"hello"), [CORRUPT], True, None),
    ("Content-Length -1", post(b"Content-Length: -1\r\n"), [CORRUPT], True, None),
    ("Content-Length list", post(b"Content-Length: 5, 5\r\n", b"hello"), [CORRUPT], True, None),
    ("Content-Length empty", post(b"Content-Length:\r\n"), [CORRUPT], True, None),
    ("Content-Length and a TAB", post(b"Content-Length: 5\t\r\n", b"hello"), [CORRUPT], True, None),
    ("Content-Length beyond 32 bits", post(b"Content-Length: 99999999999999999999\r\n"), [CORRUPT], True, None),
    # Codings: "chunked" alone, in one field.
    ("xchunked", post(b"Transfer-Encoding: xchunked\r\n", CHUNKED_FIVE), [FORMAT], True, None),
    ("gzip", post(b"Transfer-Encoding: gzip\r\n", CHUNKED_FIVE), [FORMAT], True, None),
    ("identity", post(b"Transfer-Encoding: identity\r\n"), [FORMAT], True, None),
    ("chunked, gzip", post(b"Transfer-Encoding: chunked, gzip\r\n", CHUNKED_FIVE), [FORMAT], True, None),
    ("chunked twice", post(b"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", CHUNKED_FIVE), [FORMAT],
     True, None),
    ("chunked and a TAB", post(b"Transfer-Encoding: chunked\t\r\n", CHUNKED_FIVE), [FORMAT], True, None),
    ("a blank before the colon", post(b"Transfer-Encoding : chunked\r\n", CHUNKED_FIVE), [FORMAT], True, None),
    # Chunks: CR LF behind every size and every chunk's data.
    ("chunk data without its CR LF", post(b"Transfer-Encoding: chunked\r\n", b"5\r\nhelloXX0\r\n\r\n"), [FORMAT],
     True, None),
    ("chunk data ended by LF", post(b"Transfer-Encoding: chunked\r\n", b"5\r\nhello\n0\r\n\r\n"), [FORMAT], True,
     None),
    ("chunk size ended by LF", post(b"Transfer-Encoding: chunked\r\n", b"5\nhello\r\n0\r\n\r\n"), [FORMAT], True,
     None),
    ("chunk size 0x5", post(b"Transfer-Encoding: chunked\r\n", b"0x5\r\nhello\r\n0\r\n\r\n"), [FORMAT], True, None),
    # Chunk extensions are read past, a trailer section is read and dropped; both are held
    # to RFC 9112's grammar.
    ("chunk extensions", post(b"Transfer-Encoding: chunked\r\n", b"5;a=b;c\r\nhello\r\n0\r\n\r\n"), [POSTED, OK],
     False, None),
    ("a quoted chunk extension", post(b"Transfer-Encoding: chunked\r\n", b'5;a="b c"\r\nhello\r\n0\r\n\r\n'),
     [POSTED, OK], False, None),
    ("an extension of the last chunk", post(b"Transfer-Encoding: chunked\r\n", b"5\r\nhello\r\n0;a=b\r\n\r\n"),
     [POSTED, OK], False, None),
    ("a trailer section", post(b"Transfer-Encoding: chunked\r\n", b"5\r\nhello\r\n0\r\nX-Checksum: 1\r\nX-B: 2\r\n\r\n"),
     [POSTED, OK], False, None),
    ("a trailer that holds a request", post(b"Transfer-Encoding: chunked\r\n", b"0\r\nX: " + HIDDEN.replace(b"\r\n", b" ")
                                                                              + b"\r\n\r\n"), [POSTED, OK], False, None),
    ("an extension without a name", post(b"Transfer-Encoding: chunked\r\n", b"5;\r\nhello\r\n0\r\n\r\n"), [FORMAT],
     True, None),
    ("an extension's quote left open", post(b"Transfer-Encoding: chunked\r\n", b'5;a="b\r\nhello\r\n0\r\n\r\n'),
     [FORMAT], True, None),
    ("a blank inside an extension's value", post(b"Transfer-Encoding: chunked\r\n", b"5;a=b c\r\nhello\r\n0\r\n\r\n"),
     [FORMAT], True, None),
    ("a trailer line without a colon", post(b"Transfer-Encoding: chunked\r\n", b"5\r\nhello\r\n0\r\nX\r\n\r\n"),
     [FORMAT], True, None),
    ("a folded trailer line", post(b"Transfer-Encoding: chunked\r\n", b"5\r\nhello\r\n0\r\nX: a\r\n b\r\n\r\n"),
     [FORMAT], True, None),
    ("a trailer line ended by LF", post(b"Transfer-Encoding: chunked\r\n", b"5\r\nhello\r\n0\r\nX: a\n\r\n"),
     [FORMAT], True, None),
    # Heads another reader takes apart another way.
    ("folded line", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nX: a\r\n Transfer-Encoding: chunked\r\n\r\n", [FORMAT],
     True, None),
    ("folded line with TAB", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nX: a\r\n\tb\r\n\r\n", [FORMAT], True, None),
    ("blank line start after the request line", b"GET /hello.txt HTTP/1.1\r\n Host: a\r\n\r\n", [FORMAT], True,
     None),
    ("bare CR ending a line", b"GET /hello.txt HTTP/1.1\r\nHost: a\rContent-Length: %d\r\n\r\n" % len(HIDDEN) + HIDDEN, [FORMAT],
     True, None),
    ("bare CR in a value", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nX: a\rb\r\n\r\n", [FORMAT], True, None),
    ("bare CR in the request line", b"GET /hello.txt\r HTTP/1.1\r\nHost: a\r\n\r\n", [FORMAT], True, None),
    ("NUL in a value", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nX: a\x00b\r\n\r\n", [FORMAT], True, None),
    ("NUL in a name", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nX\x00: b\r\n\r\n", [FORMAT], True, None),
    ("NUL in the request line", b"GET /hello.txt\x00 HTTP/1.1\r\nHost: a\r\n\r\n", [FORMAT], True, None),
    ("control character in a value", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nX: a\x01b\r\n\r\n", [FORMAT], True, None),
    ("DEL in a value", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nX: a\x7fb\r\n\r\n", [FORMAT], True, None),
    ("blank in a name", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nX Y: b\r\n\r\n", [FORMAT], True, None),
    ("empty name", b"GET /hello.txt HTTP/1.1\r\nHost: a\r\n: b\r\n\r\n", [FORMAT], True, None),
    # The known differences.
    ("bare LF line ends", b"GET /hello.txt HTTP/1.1\nHost: a\n\n", [OK, OK], True, BARE_LF),
    ("bare LF line ends with a body", b"POST /x HTTP/1.1\nHost: a\nContent-Length: 5\n\nhello", [POSTED, OK], True,
     BARE_LF),
    ("gzip, chunked", post(b"Transfer-Encoding: gzip, chunked\r\n", CHUNKED_FIVE), [FORMAT], False, CODING_LIST),
    ("gzip and chunked in two fields", post(b"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", CHUNKED_FIVE),
     [FORMAT], False, CODING_LIST),
    ("Content-Length after a TAB", post(b"Content-Length:\t5\r\n", b"hello"), [CORRUPT], False, LEADING_TAB),
    ("chunked after a TAB", post(b"Transfer-Encoding:\tchunked\r\n", CHUNKED_FIVE), [FORMAT], False, LEADING_TAB),
    ("the same Content-Length twice", post(b"Content-Length: 5\r\nContent-Length: 5\r\n", b"hello"), [POSTED, OK],
     True, EQUAL_LENGTHS),
    ("blanks around an extension's ; and =", post(b"Transfer-Encoding: chunked\r\n", b"5 ; a = b\r\nhello\r\n0\r\n\r\n"),
     [POSTED, OK], True, EXTENSION_BLANKS),
    ("an extension with = and no value", post(b"Transfer-Encoding: chunked\r\n", b"5;a=\r\nhello\r\n0\r\n\r\n"),
     [FORMAT], False, EXTENSION_VALUE),
    ("framing fields in the trailer", post(b"Transfer-Encoding: chunked\r\n", b"5\r\nhello\r\n0\r\nContent-Length: 5\r\n"
                                                                       b"Transfer-Encoding: gzip\r\n\r\n"),
     [POSTED, OK], True, TRAILER_FIELDS),
]


def status_lines(port, request, patience_s=60):
    """Sends the bytes on a new connection and reads answers until the server closes; the
    status lines without "HTTP/1.1 ". Answers are taken apart by their Content-Length, so
    that a body cannot pass for an answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=patience_s) as connection:
        received = raw_exchange(connection, request, patience_s)
    lines = []
    while received:
        head, separator, rest = received.partition(b"\r\n\r\n")
        if not separator:
            raise AssertionError("an answer cut off: %r" % received)
        fields = head.split(b"\r\n")
        if not fields[0].startswith(b"HTTP/1.1 "):
            raise AssertionError("not a status line: %r" % fields[0])
        lines.append(fields[0][len(b"HTTP/1.1 "):].decode("latin-1"))
        length = 0
        for field in fields[1:]:
            name, _, value = field.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        received = rest[length:]
    return lines


class NodeServer:
    """node_http_server.js as a child process."""

    def __init__(self):
        self.process = subprocess.Popen([node_program(), os.path.join(HERE, "node_http_server.js")], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            self.stop()
            raise AssertionError("node said %r, not PORT <n>" % line)
        self.port = int(line[1])

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


class Framing(DaemonTestCase):
    web_files = {"hello.txt": "hello\n"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.node = NodeServer()
        except BaseException:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.node.stop()
        finally:
            super().tearDownClass()

    def test_oxwsd_answers_each_request_as_the_table_says(self):
        for name, request, expected, _, _ in CASES:
            with self.subTest(name):
                self.assertEqual(status_lines(self.daemon.port, request + LAST), expected)

    def test_every_request_node_refuses_oxwsd_refuses_too(self):
        for name, request, expected, node_refuses, difference in CASES:
            with self.subTest(name):
                node_lines = status_lines(self.node.port, request + LAST)
                self.assertEqual(node_lines[-1] == "400 Bad Request", node_refuses, node_lines)
                oxwsd_refuses = expected[-1] in REFUSALS
                if difference is None:
                    self.assertEqual(oxwsd_refuses, node_refuses)
                else:
                    self.assertNotEqual(oxwsd_refuses, node_refuses, difference)


def node_program():
    program = shutil.which("node") or shutil.which("nodejs")
    if not program:
        raise AssertionError("node is needed for the framing tests (scripts/setup.sh installs it)")
    return program


class ChunkedClients(DaemonTestCase):
    """Clients that stream a command in chunks with trailer fields or chunk extensions are
    served: node's own HTTP client with addTrailers, and Python's http.client with chunks
    written by hand (extensions on a data chunk and on the last one, a trailer). Framing that
    is malformed gets 400 with a JSON-RPC error, and the connection closes."""

    def setUp(self):
        _, answer = json_rpc(self.daemon, "login", {"loginName": "demo", "password": "demo"})
        self.target = "/json?session=" + answer["result"]["session"]
        self.call = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 7})

    def relayed(self):
        return self.standin.request_names().count("XMLCommand")

    def test_node_streams_a_command_with_a_trailer(self):
        before = self.relayed()
        result = subprocess.run([node_program(), os.path.join(HERE, "node_chunked_client.js"),
                                 self.daemon.url(self.target), self.call],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, check=True)
        answer = json.loads(result.stdout)
        self.assertEqual(answer["status"], 200, answer)
        self.assertEqual(json.loads(answer["body"])["id"], 7)
        self.assertIn("result", json.loads(answer["body"]))
        self.assertEqual(self.relayed(), before + 1)

    def chunked(self, chunks):
        """The command sent with http.client in the given chunk bytes; status, fields, body."""
        connection = http.client.HTTPConnection("127.0.0.1", self.daemon.port, timeout=120)
        try:
            connection.putrequest("POST", self.target)
            connection.putheader("Content-Type", "application/json")
            connection.putheader("Transfer-Encoding", "chunked")
            connection.endheaders()
            connection.send(chunks)
            response = connection.getresponse()
            return response.status, {name.lower(): value for name, value in response.getheaders()}, response.read()
        finally:
            connection.close()

    def test_chunk_extensions_and_a_trailer_written_by_hand_are_read_past(self):
        call = self.call.encode()
        before = self.relayed()
        status, _, body = self.chunked(b'%x;sig="a b";n=1\r\n%s\r\n%x\r\n%s\r\n0;last\r\nX-Checksum: 1\r\n\r\n' % (
            10, call[:10], len(call) - 10, call[10:]))
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body)["id"], 7)
        self.assertEqual(self.relayed(), before + 1)

    def test_malformed_framing_is_answered_in_the_requests_form(self):
        call = self.call.encode()
        before = self.relayed()
        for name, chunks in (("an extension without a value", b"%x;sig=\r\n%s\r\n0\r\n\r\n" % (len(call), call)),
                             ("a trailer line without a colon", b"%x\r\n%s\r\n0\r\nX-Checksum\r\n\r\n" % (len(call), call)),
                             ("chunk data longer than its size", b"%x\r\n%sXX\r\n0\r\n\r\n" % (len(call), call))):
            with self.subTest(name):
                status, fields, body = self.chunked(chunks)
                self.assertEqual(status, 400)
                self.assertEqual(fields["connection"], "close")
                self.assertEqual(fields["content-type"], "application/json; charset=utf-8")
                self.assertEqual(json.loads(body), {"jsonrpc": "2.0", "error": {
                    "code": 32600, "message": "Data incorrectly formatted."}, "id": None})
        self.assertEqual(self.relayed(), before)


def cpu_seconds(pid):
    """User plus system time of the whole process, from /proc/<pid>/stat."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # After the name: utime and stime are fields 14 and 15 (1-based) of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def one_byte_chunks(length, session):
    """A JSON-RPC request on the session (a stranger's body is no larger than a login needs)
    whose body of the length comes one byte a chunk."""
    call = b'{"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 1}'
    body = call + b" " * (length - len(call))
    return (b"POST /json?session=%s HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
            b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" % session.encode() +
            b"".join(b"1\r\n%c\r\n" % byte for byte in body) + b"0\r\n\r\n")


class ChunkedBodyCost(DaemonTestCase):
    # CPU time counts in ticks of 10 ms: each size is sent until its requests have taken
    # this much of the daemon's CPU, so that the mean is exact to a few percent.
    CPU_FLOOR_S = 0.5
    MOST_REQUESTS = 200

    def mean_cpu_seconds(self, request):
        spent = 0.0
        for count in range(1, self.MOST_REQUESTS + 1):
            before = cpu_seconds(self.daemon.process.pid)
            with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=60) as connection:
                answer = raw_exchange(connection, request, patience_s=600)
            spent += cpu_seconds(self.daemon.process.pid) - before
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer[:100])  # the body was read whole
            if spent >= self.CPU_FLOOR_S:
                break
        return spent / count

    def test_the_daemons_cpu_grows_with_the_chunks_not_with_their_square(self):
        # Ten times the chunks cost about ten times the CPU; a body buffer that grows to the
        # end of each chunk copies the body so far once per chunk, about a hundred times.
        _, answer = json_rpc(self.daemon, "login", {"loginName": "demo", "password": "demo"})
        session = answer["result"]["session"]
        small = self.mean_cpu_seconds(one_byte_chunks(20000, session))
        large = self.mean_cpu_seconds(one_byte_chunks(200000, session))
        self.assertLess(large / small, 30, "20,000 chunks: %.4f s, 200,000 chunks: %.4f s" % (small, large))


if __name__ == "__main__":
    unittest.main()
