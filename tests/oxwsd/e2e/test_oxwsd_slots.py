"""oxwsd's connection slots under clients that hold connections without completing a
request or without reading their answers: silent sockets from one address, from 200
loopback addresses, kept-alive connections of a trusted proxy, and 200 readers that stopped
reading, floods of connections opened again as fast as the daemon closes them. A normal
request is answered all the same, because the connection on which nothing has moved for
longest gives its slot up (the bytes of a head that is not whole move nothing); a connection
whose request is relayed to the central server is never chosen, nor is an upload whose body
keeps arriving; a stranger's document fetch that waits there is only a read, and is chosen."""

import base64
import collections
import http.client
import json
import re
import select
import selectors
import socket
import subprocess
import threading
import time
import unittest

from oxwsd_run import Background, DaemonTestCase, json_rpc, raw_exchange, scaled, split_answer, tcp_rows, wait_until

MAX_CONNECTIONS = 200
PER_ADDRESS = 32
GET = b"OPTIONS /json HTTP/1.1\r\nHost: ws\r\nConnection: close\r\n\r\n"
# Bounds that only end a hung run, on a quiet machine: wait_until grows them by the
# machine's factor; a socket's or a thread's bound grows by scaled(HANG_S).
HANG_S = 60


def connect(port, source, receive_buffer=None):
    """A TCP connection to the daemon from a loopback address of our choice; with
    receive_buffer, one whose receive buffer is that small from the start."""
    if receive_buffer is None:
        return socket.create_connection(("127.0.0.1", port), timeout=scaled(HANG_S), source_address=(source, 0))
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(scaled(HANG_S))
    sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    return sock


def closed_without_a_word(sock):
    """True when the daemon has closed the connection and sent nothing; False while it is
    open. Does not wait."""
    readable, _, _ = select.select([sock], [], [], 0)
    if not readable:
        return False
    try:
        data = sock.recv(4096)
    except ConnectionResetError:
        return True
    if data:
        raise AssertionError("the daemon sent %r to a connection it closed" % data)
    return True


def closed_with_an_answer(sock):
    """The answer the daemon sent to a connection that it then closed, as (status line, header
    fields, body); None while nothing came. Does not wait for the first byte."""
    if not select.select([sock], [], [], 0)[0]:
        return None
    return split_answer(raw_exchange(sock, b"", patience_s=scaled(HANG_S)).decode("latin-1"))


def served_once_room_is_made(test, port, source):
    """Sends a normal request from the source on new connections until one is served; until
    a connection may give its slot up, each hears 503 with Retry-After once its wait for a
    slot runs out (a stranger's GET with its head whole is never closed without a word). The
    answers before the one served, as text."""
    before = collections.Counter()
    served = []

    def try_once():
        with connect(port, source) as sock:
            answer = split_answer(raw_exchange(sock, GET, patience_s=scaled(HANG_S)).decode("latin-1"))
        if answer[0] == "HTTP/1.1 200 OK":
            served.append(answer)
            return True
        assert_told_to_come_again(test, answer)  # in JSON-RPC's form: GET is for "/json"
        before[answer[0]] += 1
        return False
    wait_until(try_once, HANG_S, "a newcomer to be served")
    return "%d answers before it: %s" % (sum(before.values()), dict(before))


def assert_told_to_come_again(test, answer, form="json"):
    """The answer to a request cut off for room: 503 with Retry-After and Connection: close,
    its error (260) in the request's form."""
    test.assertIsNotNone(answer, "no answer")
    status, fields, body = answer
    test.assertEqual(status, "HTTP/1.1 503 Service Unavailable", body)
    test.assertGreaterEqual(int(fields["retry-after"]), 1)
    test.assertEqual(fields["connection"], "close")
    if form == "json":
        test.assertEqual(json.loads(body)["error"]["code"], 260, body)
    else:
        test.assertTrue(body.startswith("The daemon is busy: no connection slot is free."), body)


class HeldSlots(DaemonTestCase):
    """One scenario per class, so that each starts with a daemon that holds no connection."""

    # Level 3: a line for every connection would slow the daemon under hundreds of them.
    log_level = 3

    def setUp(self):
        self.sockets = []

    def tearDown(self):
        for sock in self.sockets:
            sock.close()

    def hold(self, count, sources, half_head=False):
        """count connections that send nothing (or half a head), from the sources in turn."""
        for index in range(count):
            sock = connect(self.daemon.port, sources[index % len(sources)])
            if half_head and index % 2:
                sock.sendall(b"GET /index.html HTTP/1.1\r\nHost: ws\r\nX-Slow: ")
            self.sockets.append(sock)
        return self.sockets[-count:]

    def timed_request(self, source):
        """A normal request from the source; its answer and how long it took."""
        start = time.monotonic()
        with connect(self.daemon.port, source) as sock:
            answer = raw_exchange(sock, GET, patience_s=scaled(HANG_S))
        return answer, time.monotonic() - start

    def assert_served(self, source):
        """A normal request from the source is served: a connection gave its slot up for it
        (without one, it would hear 503 once its wait for a slot ran out)."""
        answer, taken = self.timed_request(source)
        status, fields, _ = split_answer(answer.decode("latin-1"))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(fields["access-control-allow-origin"], "*")
        print("%s: answered in %.3f s" % (self.id().rsplit(".", 1)[-1], taken))


class OneAddress(HeldSlots):
    def test_200_silent_connections_from_one_address_hold_only_its_share(self):
        held = self.hold(MAX_CONNECTIONS, ["127.0.0.2"], half_head=True)
        # Each newcomer of the address closed one of its connections, without a word,
        # however much of a head it had sent: 32 remain (the oldest go first: half a head
        # moves nothing).
        def still_open():
            return [sock for sock in held if not closed_without_a_word(sock)]
        wait_until(lambda: len(still_open()) == PER_ADDRESS, HANG_S, "the older ones to close")
        remaining = still_open()
        # A request from the same address takes the slot of one of them.
        self.assert_served("127.0.0.2")
        wait_until(lambda: sum(closed_without_a_word(sock) for sock in remaining) == 1, HANG_S, "one of them to close")
        # Another address is not touched by that address's limit.
        self.assert_served("127.0.0.3")
        self.assertEqual(sum(closed_without_a_word(sock) for sock in remaining), 1)


class ManyAddresses(HeldSlots):
    # Level 5 says when the daemon has taken the last of them.
    log_level = 5

    def test_200_silent_connections_from_200_addresses_give_way_oldest_first(self):
        sources = ["127.0.0.%d" % octet for octet in range(10, 10 + MAX_CONNECTIONS)]
        held = self.hold(MAX_CONNECTIONS, sources)
        last = "Starting net handler for [%s]." % sources[-1]
        wait_until(lambda: last in self.daemon.log_text(), HANG_S, "the daemon to take every connection")
        self.assert_served("127.0.0.5")
        # Every slot was taken: the one that had waited longest went, and only that one.
        wait_until(lambda: closed_without_a_word(held[0]), HANG_S, "the first one to close")
        self.assertFalse(any(closed_without_a_word(sock) for sock in held[1:]))


class ManyAddressesTricklingBodies(HeldSlots):
    """200 addresses hold one slot each with a stranger's body that trickles, a byte every
    4 s (never stalled for the long wait): logins from addresses that hold no slot get in,
    each in place of one such body, and are not cut off in turn by the addresses whose
    bodies went (their newcomers hold no slot either, and a login at the central server
    goes only where that evens the shares out)."""

    log_level = 5

    def test_logins_from_new_addresses_get_in(self):
        sources = ["127.1.%d.%d" % (index // 250, 1 + index % 250) for index in range(MAX_CONNECTIONS)]
        held = self.hold(MAX_CONNECTIONS, sources)
        for sock in held:
            sock.sendall(b"POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                         b"Content-Length: 1000\r\n\r\n{")
        last = "Starting net handler for [%s]." % sources[-1]
        wait_until(lambda: last in self.daemon.log_text(), HANG_S, "the daemon to take every connection")
        done = threading.Event()

        def trickle():
            while not done.wait(4):
                for sock in held:
                    try:
                        sock.send(b" ")
                    except OSError:
                        pass  # closed for room
        trickler = threading.Thread(target=trickle)
        trickler.start()
        try:
            results = [timed_login(self.daemon.port, "127.0.2.%d" % octet) for octet in range(1, 4)]
        finally:
            done.set()
            trickler.join()
        print("logins among 200 trickled bodies of 200 addresses: %s" %
              ", ".join("%d in %.2f s" % (status, taken) for status, _, taken in results))
        for status, result, _ in results:
            self.assertEqual(status, 200)
            self.assertIn("session", result.get("result", {}), result)


class TrustedProxy(HeldSlots):
    def test_kept_alive_connections_of_a_trusted_proxy_give_way_when_all_slots_are_taken(self):
        # 127.0.0.1 is a trusted proxy by default: no limit per address, behind it every
        # client has its address. Each connection is served once and then idles.
        kept = self.hold(MAX_CONNECTIONS, ["127.0.0.1"])
        for sock in kept:
            sock.sendall(GET.replace(b"Connection: close\r\n", b""))
            answer = b""
            while b"\r\n\r\n" not in answer:
                piece = sock.recv(4096)
                self.assertTrue(piece, "a connection below the limit was closed")
                answer += piece
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assert_served("127.0.0.1")
        # One of those idle longest gives its slot up, without a word, and only one. Which of
        # the first few is the daemon's measure of when each answer went out: on a busy
        # machine a thread may note its send tens of milliseconds late, so the order of
        # answers a few milliseconds apart is no order to count on; half of the 200 apart is.
        closed = []
        wait_until(lambda: closed.extend(index for index, sock in enumerate(kept)
                                         if index not in closed and closed_without_a_word(sock)) or closed,
                   HANG_S, "one of the longest idle to close")
        self.assertEqual(len(closed), 1, closed)
        self.assertLess(closed[0], MAX_CONNECTIONS // 2, "a connection answered late closed first")
        self.assertFalse(any(closed_without_a_word(sock) for index, sock in enumerate(kept) if index not in closed))


class StalledReaders(HeldSlots):
    """200 clients from 8 addresses pipeline 40 GETs of a 1 MB file each, with a tiny
    receive buffer, and never read: every connection writes an answer that soon stops
    moving. Once an answer has not moved for IdleConnectionTime (1 s here, 10 s by default)
    its connection counts as waiting, and a newcomer from another address takes its slot."""

    # Level 5 names the connection that gave its slot up.
    log_level = 5
    preferences = {"IdleConnectionTime": "1"}
    web_files = {"big.bin": "x" * (1 << 20)}

    def test_a_newcomer_gets_its_answer_while_200_readers_stall(self):
        pipeline = b"GET /big.bin HTTP/1.1\r\nHost: ws\r\n\r\n" * 40
        sources = ["127.0.0.%d" % octet for octet in range(2, 10)]
        for index in range(MAX_CONNECTIONS):
            sock = connect(self.daemon.port, sources[index % len(sources)], receive_buffer=1024)
            sock.sendall(pipeline)
            self.sockets.append(sock)
        # Each has the start of an answer: its connection is answering, not waiting.
        wait_until(lambda: all(select.select([sock], [], [], 0)[0] for sock in self.sockets), HANG_S,
                   "every reader to have the start of an answer")
        stalled = time.monotonic()
        # Until the answers have stalled long enough, a newcomer finds every slot busy and
        # hears 503 once its wait for a slot runs out; then it is served.
        tries = served_once_room_is_made(self, self.daemon.port, "127.0.0.20")
        print("stalled readers: a newcomer served %.1f s after all 200 answers had begun, after %s"
              % (time.monotonic() - stalled, tries))
        # The slot came from one of the readers.
        given_up = re.compile(r"Connection from \[127\.0\.0\.[2-9]\] closed: it idled, "
                              r"and \[127\.0\.0\.20\] needs its slot\.")
        self.assertTrue(given_up.search(self.daemon.log_text()))


class UploadWatch(Background):
    """Watches one upload while it runs, so that an upload that was not served says whose
    stillness it met: the longest time this process did not get to run (its ticks came
    late: the process or the whole machine stood still), and the longest time the daemon
    held bytes of the upload unread (its side of the connection in the kernel's socket
    tables: the daemon did not take what had come)."""

    TICK_S = 0.25

    def __init__(self, port, client_port):
        self.port = port
        self.client_port = client_port
        self.longest_pause_s = 0.0
        self.longest_unread_s = 0.0
        self.most_unread = 0
        super().__init__()

    def unread(self):
        return sum(count for _, state, count, remote in tcp_rows(self.port) or ()
                   if state == "01" and remote == self.client_port)

    def run(self):
        unread_since = None
        while True:
            waited = time.monotonic()
            if self.done.wait(self.TICK_S):
                return
            now = time.monotonic()
            self.longest_pause_s = max(self.longest_pause_s, now - waited - self.TICK_S)
            unread = self.unread()
            self.most_unread = max(self.most_unread, unread)
            if not unread:
                unread_since = None
                continue
            unread_since = unread_since or now
            self.longest_unread_s = max(self.longest_unread_s, now - unread_since)

    def summary(self):
        return ("this process stood still for %.1f s at most; the daemon held up to %d bytes of the upload "
                "unread, for %.1f s at most" % (self.longest_pause_s, self.most_unread, self.longest_unread_s))


class UploadAmongSilentConnections(HeldSlots):
    """An upload whose body arrives steadily (2 KB every 250 ms) while 203 connections from
    7 other addresses arrive as fast as they can and send nothing: the 4 connections beyond
    the 200 slots take the slots of the silent ones that waited longest, however new they
    are, and the upload completes."""

    PIECE = 2048
    PACE_S = 0.25
    SOURCES = ["127.0.0.%d" % octet for octet in range(10, 17)]

    def test_an_upload_whose_bytes_keep_arriving_completes(self):
        created = json.dumps({"dnsZone": {"name": "new.example.", "type": "Master"}})
        # Blanks after the object: enough to outlast the scene at the pace of the upload
        # whatever the machine (its two waits end a hung run at HANG_S each); the rest goes
        # at once after the scene.
        size = self.PIECE * int(scaled(2 * HANG_S) / self.PACE_S)
        body = (created + " " * (size - len(created))).encode()
        credentials = base64.b64encode(b"demo:demo").decode()
        upload = connect(self.daemon.port, "127.0.0.2")
        self.sockets.append(upload)
        upload.sendall(("POST /api/dnsZones HTTP/1.1\r\nHost: ws\r\nAuthorization: Basic %s\r\n"
                        "Content-Type: application/json\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"
                        % (credentials, len(body))).encode())
        sent = [0]
        hurry = threading.Event()

        def send_body():
            # Steadily until the scene is over, then the rest at once.
            try:
                while sent[0] < len(body):
                    piece = body[sent[0]:sent[0] + (len(body) if hurry.is_set() else self.PIECE)]
                    upload.sendall(piece)
                    sent[0] += len(piece)
                    if not hurry.is_set():
                        time.sleep(self.PACE_S)
            except OSError:
                pass

        sender = threading.Thread(target=send_body)
        began = time.monotonic()
        with UploadWatch(self.daemon.port, upload.getsockname()[1]) as watch:
            sender.start()
            try:
                # The upload is under way: some of its pieces have come, one at a time.
                wait_until(lambda: sent[0] >= 3 * self.PIECE, HANG_S, "the upload to be under way")
                silent = self.hold(MAX_CONNECTIONS + 3, self.SOURCES)
                wait_until(lambda: sum(closed_without_a_word(sock) for sock in silent[:4]) == 4, HANG_S,
                           "the four oldest silent ones to close")
                self.assertLess(sent[0], len(body), "the upload ended before the scene")
                scene_s = time.monotonic() - began
            finally:
                hurry.set()
                sender.join()
            sent_s = time.monotonic() - began
            self.assertEqual(sent[0], len(body), "the upload could not be sent")
            status, _, text = split_answer(raw_exchange(upload, b"").decode("latin-1"))
            answered_s = time.monotonic() - began
        self.assertEqual(status, "HTTP/1.1 201 Created",
                         "%s\nscene over after %.1f s, %d bytes sent after %.1f s, answered after %.1f s; %s; the "
                         "daemon's log ends:\n%s" % (text, scene_s, len(body), sent_s, answered_s, watch.summary(),
                                                      self.daemon.log_text()[-6000:]))
        self.assertFalse(any(closed_without_a_word(sock) for sock in silent[4:]))
        print("upload among 203 silent connections: %s after %d bytes" % (status, len(body)))


class Flood:
    """Connections from the sources that keep the daemon's slots full, as an attacker holds
    them: each one the daemon closes is opened again at once. Silent ones send nothing;
    tricklers send a request head one byte every TRICKLE_S, never its end; with
    body_trickling, those it names send a whole head at once and then its body a byte every
    TRICKLE_S, never its end. Runs on a thread of its own between start() and stop()."""

    TRICKLE_S = 0.3
    HEAD = b"GET /hello.txt HTTP/1.1\r\nHost: ws\r\nX-Slow: " + b"a" * 4000
    BODY_HEAD = b"POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n"
    BODY = BODY_HEAD + b"{" + b" " * 3998

    def __init__(self, port, sources, count, trickling, body_trickling=lambda index: False):
        self.port = port
        self.sources = sources
        self.count = count
        self.trickling = trickling  # which of them trickle, by index
        self.body_trickling = body_trickling
        self.reopened = 0
        self.sockets = {}  # socket -> [index, bytes of its request sent, when the next byte is due]
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def open(self, index):
        sock = connect(self.port, self.sources[index % len(self.sources)])
        sent = 0
        if self.body_trickling(index):
            sock.sendall(self.BODY_HEAD)
            sent = len(self.BODY_HEAD)
        sock.setblocking(False)
        self.sockets[sock] = [index, sent, time.monotonic()]

    def start(self):
        for index in range(self.count):
            self.open(index)
        self.thread.start()

    def stop(self):
        self.done.set()
        self.thread.join()
        for sock in self.sockets:
            sock.close()

    def reopen(self, sock):
        index = self.sockets.pop(sock)[0]
        sock.close()
        self.reopened += 1
        self.open(index)

    def run(self):
        while not self.done.is_set():
            readable, _, _ = select.select(list(self.sockets), [], [], 0.01)
            for sock in readable:
                try:
                    closed = not sock.recv(4096)
                except BlockingIOError:
                    closed = False
                except OSError:
                    closed = True
                if closed:
                    self.reopen(sock)
            now = time.monotonic()
            for sock, state in list(self.sockets.items()):
                index, sent, due = state
                request = self.BODY if self.body_trickling(index) else self.HEAD
                if not (self.trickling(index) or self.body_trickling(index)) or due > now or sent >= len(request):
                    continue
                try:
                    sock.send(request[sent:sent + 1])
                except OSError:
                    self.reopen(sock)
                    continue
                state[1:] = [sent + 1, now + self.TRICKLE_S]


def closed_by_the_daemon(sock):
    """Whether the daemon has closed (or reset) the kept-alive connection, seen without
    waiting and without taking a byte."""
    if not select.select([sock], [], [], 0)[0]:
        return False
    try:
        return not sock.recv(1, socket.MSG_PEEK)
    except BlockingIOError:
        return False
    except OSError:
        return True


# The daemon's line for a connection that it closed for room because nothing moved on it: it
# idled (kept alive more than a second after its answer), or it sent no whole request.
QUIET_CLOSE = re.compile(r"Connection from \[([^\]]+)\] closed: (?:it idled|it has sent no whole request), and ")


def quiet_closes(daemon, address):
    """How many connections of the address the daemon says it closed for room because nothing
    moved on them. A test client stalled on a busy machine (its one thread that paces many
    connections not run for a second) leaves its connections so; the request it sends when it
    runs again may meet such a close, which is no request of it that had arrived."""
    return sum(1 for match in QUIET_CLOSE.finditer(daemon.log_text()) if match.group(1) == address)


def read_answer(sock):
    """One answer with a Content-Length from a blocking socket; None when the daemon closed
    the connection first."""
    received = b""
    while b"\r\n\r\n" not in received:
        try:
            piece = sock.recv(4096)
        except ConnectionResetError:
            return None
        if not piece:
            return None
        received += piece
    head, _, body = received.partition(b"\r\n\r\n")
    length = int(re.search(rb"\r\nContent-Length: *(\d+)", head, re.IGNORECASE).group(1))
    while len(body) < length:
        piece = sock.recv(4096)
        if not piece:
            return None
        body += piece
    return head + b"\r\n\r\n" + body


class KeptAliveLoad:
    """Kept-alive connections from the sources (count in all, the sources in turn), as a proxy
    or a client library keeps them: each sends its request (the requests in turn, or the one
    given) again pace_s after it sent the last one (at once when the answer took longer);
    when the daemon ends a connection, after an answer that says "Connection: close" or
    otherwise, the next request goes on a new one, opened when it is due. Before it sends on a
    kept-alive connection it looks whether the daemon has closed it meanwhile, as client
    libraries and proxies do, and then sends on a new one; with looks false it notices no close
    until it has sent its next request on it, as a client that does not look. A request sent on
    a connection that closes before its answer is lost: neither proxies nor clients send a
    POST again. All on one thread between start() and stop()."""

    def __init__(self, port, sources, count, request, pace_s, looks=True):
        self.port = port
        self.looks = looks
        self.requests = request if isinstance(request, list) else [request]
        self.pace_s = pace_s
        self.statuses = collections.Counter()
        self.sent = 0
        self.lost = 0
        self.released = 0  # answers 200 with "Connection: close"
        self.closed = 0    # connections the daemon closed without such an answer
        self.without_retry = 0  # answers 503 without a Retry-After of 1 s at least
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.selector = selectors.DefaultSelector()
        # (when, source, its request) of the connections to open
        self.closed_ones = [(0.0, sources[index % len(sources)], self.requests[index % len(self.requests)])
                            for index in range(count)]
        # (socket, state) of connections that the daemon closed while they idled, which a client
        # that does not look has not noticed
        self.unnoticed = []

    def start(self):
        self.thread.start()

    def stop(self):
        self.done.set()
        self.thread.join(scaled(HANG_S))
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()
        for sock, _ in self.unnoticed:
            sock.close()

    def send(self, sock, state, now):
        state["waiting"] = True
        state["sent_at"] = now
        self.sent += 1
        try:
            sock.sendall(state["request"])
        except OSError:
            pass  # the read finds the connection closed

    def run(self):
        while not self.done.is_set():
            now = time.monotonic()
            due, self.closed_ones = ([entry for entry in self.closed_ones if entry[0] <= now],
                                     [entry for entry in self.closed_ones if entry[0] > now])
            for _, source, request in due:
                sock = connect(self.port, source)
                sock.setblocking(False)
                state = {"source": source, "request": request, "data": b"", "waiting": False, "due": now,
                         "sent_at": 0.0}
                self.selector.register(sock, selectors.EVENT_READ, state)
                self.send(sock, state, now)
            for sock, state in [entry for entry in self.unnoticed if entry[1]["due"] <= now]:
                # Its request goes out on the closed connection and gets no answer.
                self.unnoticed.remove((sock, state))
                self.send(sock, state, now)
                self.lost += 1
                sock.close()
                self.closed_ones.append((now, state["source"], state["request"]))
            for key in list(self.selector.get_map().values()):
                if not key.data["waiting"] and key.data["due"] <= now:
                    if self.looks and closed_by_the_daemon(key.fileobj):
                        self.closed += 1
                        self.close(key.fileobj, key.data, now)
                    else:
                        self.send(key.fileobj, key.data, now)
            for key, _ in self.selector.select(0.005):
                self.take(key.fileobj, key.data)

    def close(self, sock, state, due):
        self.selector.unregister(sock)
        sock.close()
        self.closed_ones.append((due, state["source"], state["request"]))

    def take(self, sock, state):
        try:
            piece = sock.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            piece = b""
        if not piece:
            if state["waiting"]:
                self.lost += 1
            elif not self.looks:
                self.selector.unregister(sock)
                self.unnoticed.append((sock, state))
                return
            else:
                self.closed += 1
            self.close(sock, state, time.monotonic() if state["waiting"] else state["due"])
            return
        state["data"] += piece
        head, found, rest = state["data"].partition(b"\r\n\r\n")
        if not found:
            return
        length = int(re.search(rb"(?i)\r\ncontent-length:\s*(\d+)", head).group(1))
        if len(rest) < length:
            return
        status = int(head.split(b" ", 2)[1])
        self.statuses[status] += 1
        retry_after = re.search(rb"(?i)\r\nretry-after:\s*(\d+)", head)
        if status == 503 and not (retry_after and int(retry_after.group(1)) >= 1):
            self.without_retry += 1
        state["data"] = rest[length:]
        state["waiting"] = False
        state["due"] = max(time.monotonic(), state["sent_at"] + self.pace_s)
        if re.search(rb"(?i)\r\nconnection:\s*close", head):
            self.released += status == 200
            self.close(sock, state, state["due"])

    def summary(self):
        return ("%d requests sent, %d lost, answers %s, %d connections closed after a 200 that said so, %d "
                "closed otherwise" % (self.sent, self.lost, dict(self.statuses), self.released, self.closed))


class KeptAliveClientsTakeTurns(HeldSlots):
    """More kept-alive connections than there are slots for them, each sending a request every
    0.2 s, so that none idles for a second: 10 more of a trusted proxy once 200 of it are
    served, and 4 more clients behind one address once 32 of it (its share) are. A newcomer may
    not close a connection that answered within the last second; it waits, held by the accept
    loop, and once its request arrives one of them is asked to close after its next answer
    ("Connection: close"). The connections take turns, and no request is lost. (Where the
    one thread pacing the loads gets too little of a core for a released connection's next
    request to come within a newcomer's wait for a slot, that newcomer hears 503 with
    Retry-After and comes again: an answer, never a request lost. Where it is not run for a
    second or more, its connections idle that long, and the daemon may close them for room,
    as its line says: such a close finds no request of the client, whose next request goes on
    a new connection, and every close without an answer must be one of them.)"""

    # The daemon's lines of connections closed for room (a line for each of the few hundred
    # connections besides).
    log_level = 5
    web_files = {"hello.txt": "hello\n"}
    REQUEST = b"GET /hello.txt HTTP/1.1\r\nHost: ws\r\n\r\n"
    PACE_S = 0.2
    # The least time the loads run together.
    RUN_S = 4

    def run_loads(self, source, served, more):
        loads = [KeptAliveLoad(self.daemon.port, [source], served, self.REQUEST, self.PACE_S),
                 KeptAliveLoad(self.daemon.port, [source], more, self.REQUEST, self.PACE_S)]
        loads[0].start()
        try:
            wait_until(lambda: sum(loads[0].statuses.values()) >= served, HANG_S, "every connection to be served")
            loads[1].start()
            least_end = time.monotonic() + self.RUN_S
            wait_until(lambda: loads[1].statuses[200] >= more and loads[0].released + loads[1].released > 0
                       and time.monotonic() >= least_end, HANG_S,
                       "the newcomers to be served in turns: %s" % loads[1].summary())
        finally:
            for load in loads:
                load.stop()
        summaries = [load.summary() for load in loads]
        quiet = quiet_closes(self.daemon, source)
        print("%s: %s; the %d more: %s; %d connections closed for room as they idled" %
              (self.id().rsplit(".", 1)[-1], summaries[0], more, summaries[1], quiet))
        self.assertLessEqual(sum(load.lost + load.closed for load in loads), quiet, summaries)
        for load in loads:
            self.assertEqual(set(load.statuses) - {200, 503}, set(), summaries)
            self.assertEqual(load.without_retry, 0, summaries)

    def test_a_trusted_proxy_with_more_connections_than_slots_loses_no_request(self):
        self.run_loads("127.0.0.1", MAX_CONNECTIONS, 10)

    def test_clients_behind_one_address_beyond_its_share_lose_no_request(self):
        self.run_loads("127.0.0.40", PER_ADDRESS, 4)


class KnownKeptAliveClientsBesideKnownNewcomers(DaemonTestCase):
    """Four kept-alive clients of one user hold the four slots of their address
    (MaxConnectionsPerAddress 4), each sending a read every 0.2 s on its connection and naming
    its session in one form: in a JSON-RPC body, in a SOAP body, in the query, by Basic
    credentials in its header. Then a known client's new connections come from that address,
    one after the other. A connection that carried a known user's request is known, kept
    alive after its answer, whatever named the session: the newcomer asks it to close after
    its next answer ("Connection: close") and waits for that, instead of closing it at once as
    a stranger's kept alive, which left its client's next request unanswered (the clients send
    it without looking whether the connection is still open, as many do). For every form, no
    request goes unanswered and no connection closes without an answer, but where the daemon
    says the connection idled (its client not run for a second on a busy machine)."""

    log_level = 5
    preferences = {"MaxConnectionsPerAddress": "4"}
    CLIENTS = 4
    # The newcomers come one after the other, this many and for this long at least.
    NEWCOMERS = 6
    RUN_S = 3
    PACE_S = 0.2

    @staticmethod
    def requests(session):
        """Each form's read, naming the session its way."""
        call = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": session}, "id": 1})
        envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><GetDNSZones>'
                    '<session>%s</session></GetDNSZones></s:Body></s:Envelope>' % session)
        credentials = base64.b64encode(b"demo:demo").decode()
        return {
            "JSON-RPC body": ("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                              "Content-Length: %d\r\n\r\n%s" % (len(call), call)).encode(),
            "SOAP body": ("POST /Soap HTTP/1.1\r\nHost: ws\r\nContent-Type: text/xml\r\nSOAPAction: GetDNSZones\r\n"
                          "Content-Length: %d\r\n\r\n%s" % (len(envelope), envelope)).encode(),
            "query": ("GET /api/dnsZones?session=%s HTTP/1.1\r\nHost: ws\r\n\r\n" % session).encode(),
            "Basic header": ("GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\nAuthorization: Basic %s\r\n\r\n"
                             % credentials).encode(),
        }

    def test_no_request_of_any_form_goes_unanswered(self):
        status, answer = json_rpc(self.daemon, "login", {"loginName": "demo", "password": "demo"})
        self.assertEqual(status, 200, answer)
        session = answer["result"]["session"]
        newcomer = ("GET /api/dnsZones?session=%s HTTP/1.1\r\nHost: ws\r\nConnection: close\r\n\r\n"
                    % session).encode()
        figures = []
        for index, (form, request) in enumerate(self.requests(session).items()):
            with self.subTest(form=form):
                source = "127.0.0.%d" % (71 + index)
                load = KeptAliveLoad(self.daemon.port, [source], self.CLIENTS, request, self.PACE_S, looks=False)
                load.start()
                newcomers = collections.Counter()
                try:
                    wait_until(lambda: load.statuses[200] >= self.CLIENTS, HANG_S,
                               "the kept-alive clients to be served: %s" % load.summary())
                    least_end = time.monotonic() + self.RUN_S
                    while sum(newcomers.values()) < self.NEWCOMERS or time.monotonic() < least_end:
                        with connect(self.daemon.port, source) as sock:
                            answer = split_answer(raw_exchange(sock, newcomer, scaled(HANG_S)).decode("latin-1"))
                        if answer[0] != "HTTP/1.1 200 OK":
                            # Its wait for the release ran out: told when to come again.
                            self.assertEqual(answer[0], "HTTP/1.1 503 Service Unavailable", answer)
                            self.assertGreaterEqual(int(answer[1]["retry-after"]), 1)
                            self.assertIn("260", answer[2])
                        newcomers[answer[0]] += 1
                finally:
                    load.stop()
                quiet = quiet_closes(self.daemon, source)
                figures.append("%s: %s; newcomers %s; %d closed as they idled" % (form, load.summary(),
                                                                                  dict(newcomers), quiet))
                self.assertLessEqual(load.lost + load.closed, quiet, figures[-1])
                self.assertEqual(set(load.statuses) - {200, 503}, set(), figures[-1])
                self.assertEqual(load.without_retry, 0, figures[-1])
                self.assertGreater(load.released, 0, "no kept-alive connection made room: " + figures[-1])
        print("kept-alive clients of one user beside its newcomers:\n  " + "\n  ".join(figures))


class UploadsAmongSilentAndTricklingConnections(HeldSlots):
    """Six uploads of 100 KB at 12.5 KB/s, each head sent with the first piece of its body
    in one write, while 203 connections from 7 other addresses, silent ones and ones that
    trickle a head, are opened again as fast as the daemon closes them: a body's bytes are
    progress from its first read on, a trickled head is none, and every upload completes."""

    UPLOADS = 6
    SIZE = 100 * 1024
    # 12.5 KB/s in pieces that a client's link delivers in bursts; the head and the first
    # piece fit into the daemon's first read.
    PIECE = 9500
    PACE_S = PIECE / 12500
    SOURCES = ["127.0.0.%d" % octet for octet in range(10, 17)]

    def upload(self, source, outcomes):
        created = json.dumps({"dnsZone": {"name": "new-%s.example." % source.replace(".", "-"), "type": "Master"}})
        body = (created + " " * (self.SIZE - len(created))).encode()
        credentials = base64.b64encode(b"demo:demo").decode()
        head = ("POST /api/dnsZones HTTP/1.1\r\nHost: ws\r\nAuthorization: Basic %s\r\n"
                "Content-Type: application/json\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"
                % (credentials, len(body))).encode()
        try:
            with connect(self.daemon.port, source) as sock:
                sock.sendall(head + body[:self.PIECE])
                for offset in range(self.PIECE, len(body), self.PIECE):
                    time.sleep(self.PACE_S)
                    sock.sendall(body[offset:offset + self.PIECE])
                answer = raw_exchange(sock, b"")
            outcomes[source] = split_answer(answer.decode("latin-1"))[0] or "closed without a word"
        except OSError as error:
            outcomes[source] = "cut: %s" % error

    def test_every_upload_completes(self):
        flood = Flood(self.daemon.port, self.SOURCES, MAX_CONNECTIONS + 3, lambda index: index % 16 != 0)
        flood.start()
        outcomes = {}
        try:
            # The slots are full: the daemon has closed some of the flood's connections for room.
            wait_until(lambda: flood.reopened > 0, HANG_S, "the flood to fill the slots")
            uploads = [threading.Thread(target=self.upload, args=("127.0.0.%d" % (2 + index), outcomes))
                       for index in range(self.UPLOADS)]
            for upload in uploads:
                upload.start()
                time.sleep(0.2)
            for upload in uploads:
                upload.join()
        finally:
            flood.stop()
        completed = sum(status == "HTTP/1.1 201 Created" for status in outcomes.values())
        print("uploads among 203 silent and trickling connections: %d of %d completed, %d flood connections "
              "closed for room and opened again" % (completed, self.UPLOADS, flood.reopened))
        self.assertEqual(outcomes, {source: "HTTP/1.1 201 Created" for source in outcomes})
        self.assertEqual(len(outcomes), self.UPLOADS)
        self.assertGreater(flood.reopened, 0, "the daemon never had to make room")


class KeepAliveClientsAmongHeadTricklers(HeldSlots):
    """20 kept-alive clients, each sending a request every 0.3 s on its one connection,
    while 203 connections from 7 other addresses trickle request heads and are opened again
    as fast as the daemon closes them: a trickled head goes first however new its connection
    (on a release build the flood cycles through every slot in less time than the clients
    idle), and no client loses a request."""

    web_files = {"hello.txt": "hello\n"}
    CLIENTS = 20
    REQUESTS = 15
    PACE_S = 0.3
    SOURCES = ["127.0.0.%d" % octet for octet in range(10, 17)]
    REQUEST = b"GET /hello.txt HTTP/1.1\r\nHost: ws\r\n\r\n"

    def client(self, source, outcomes):
        answered = lost = 0
        sock = connect(self.daemon.port, source)
        try:
            for _ in range(self.REQUESTS):
                try:
                    sock.sendall(self.REQUEST)
                    answer = read_answer(sock)
                except OSError:
                    answer = None
                if answer and answer.startswith(b"HTTP/1.1 200 OK\r\n"):
                    answered += 1
                else:
                    lost += 1
                    sock.close()
                    sock = connect(self.daemon.port, source)
                time.sleep(self.PACE_S)
        finally:
            sock.close()
        outcomes[source] = (answered, lost)

    def test_no_request_is_lost(self):
        flood = Flood(self.daemon.port, self.SOURCES, MAX_CONNECTIONS + 3, lambda index: True)
        flood.start()
        outcomes = {}
        try:
            wait_until(lambda: flood.reopened > 0, HANG_S, "the flood to fill the slots")
            clients = [threading.Thread(target=self.client, args=("127.0.0.%d" % (30 + index), outcomes))
                       for index in range(self.CLIENTS)]
            for client in clients:
                client.start()
            for client in clients:
                client.join()
        finally:
            flood.stop()
        lost = sum(lost for _, lost in outcomes.values())
        print("kept-alive clients among 203 head tricklers: %d of %d requests lost, %d trickling connections "
              "closed for room and opened again" % (lost, self.CLIENTS * self.REQUESTS, flood.reopened))
        self.assertEqual(len(outcomes), self.CLIENTS)
        self.assertEqual(lost, 0, outcomes)
        self.assertGreater(flood.reopened, 0, "the daemon never had to make room")


class BusyConnections(DaemonTestCase):
    log_level = 3
    preferences = {"MaxConnectionsPerAddress": "4"}

    def tearDown(self):
        self.standin.control("release")

    def test_a_request_being_relayed_is_never_closed_to_make_room(self):
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"})
        self.assertEqual(status, 200, answer)
        session = answer["result"]["session"]
        self.standin.control("clear")
        # The answer waits until every close was seen.
        self.standin.control("hold 1 XMLCommand")
        body = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": session}, "id": 1})
        busy = connect(self.daemon.port, "127.0.0.2")
        silent = []
        try:
            busy.sendall(("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                          "Connection: close\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)).encode())
            self.assertTrue(self.standin.control("wait-requests 1 60000")["ok"])
            # Ten more from the address of the busy one: three fit beside it, and seven of the
            # ten are closed without a word, never the busy one. Which seven is the daemon's
            # choice: a newcomer that came within 100 ms of the one it would close waits for a
            # slot, and on a starved machine may reach the end of its wait first.
            silent = [connect(self.daemon.port, "127.0.0.2") for _ in range(10)]
            closed = set()
            wait_until(lambda: closed.update(index for index, sock in enumerate(silent)
                                             if index not in closed and closed_without_a_word(sock)) or
                       len(closed) >= 7, HANG_S, "seven of the ten to close")
            self.assertEqual(len(closed), 7, closed)
            self.assertFalse(select.select([busy], [], [], 0)[0], "the busy connection was answered or closed")
            self.standin.control("release")
            status, _, text = split_answer(raw_exchange(busy, b"").decode("latin-1"))
            self.assertEqual(status, "HTTP/1.1 200 OK")
            self.assertEqual(json.loads(text)["result"]["totalResults"], 2)
        finally:
            for sock in [busy] + silent:
                sock.close()


GONE_COUNTED = "Requests not relayed, their clients had closed their connections: "


def session_write(session, owner, close=False):
    """A REST write of the session, its connection closed after its answer when asked."""
    body = json.dumps({"properties": {"owner": owner}})
    return ("PUT /api/dnsZones/1?session=%s HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n%s"
            "Content-Length: %d\r\n\r\n%s" % (session, "Connection: close\r\n" if close else "", len(body),
                                              body)).encode()


def writes_whose_clients_leave(daemon, standin, session, source, count, tail=b""):
    """The two slots of the source (MaxConnectionsPerAddress 2) hold writes of the session
    that the central server holds, and count more writes of the session come from the source
    whole, each followed by the bytes of tail, and wait for a slot, each client closing its
    connection once the daemon has seen it come. Then the central server answers the two,
    whose connections close. How many of the count writes ran at the central server, once
    each of them ran or was counted as one whose client had gone."""
    standin.control("clear")
    standin.control("hold 2 XMLCommand")
    held = []
    try:
        for _ in range(2):
            held.append(connect(daemon.port, source))
            held[-1].sendall(session_write(session, "held", close=True))
        wait_until(lambda: standin.request_names().count("XMLCommand") == 2, HANG_S,
                   "both writes to be at the central server")
        seen = "Connection request from [%s]." % source
        for _ in range(count):
            arrived = daemon.log_text().count(seen)
            with connect(daemon.port, source) as gone:
                gone.sendall(session_write(session, "gone") + tail)
                wait_until(lambda: daemon.log_text().count(seen) > arrived, HANG_S, "a write to arrive")
        counted_before = gone_counted(daemon)
        standin.control("release")
        for sock in held:
            if split_answer(raw_exchange(sock, b"").decode("latin-1"))[0] != "HTTP/1.1 204 No Content":
                raise AssertionError("a held write was not answered")
        wait_until(lambda: gone_counted(daemon) - counted_before + standin.request_names().count("XMLCommand") - 2
                   >= count, HANG_S, "every write to be relayed or counted")
    finally:
        for sock in held:
            sock.close()
    return standin.request_names().count("XMLCommand") - 2


def gone_counted(daemon):
    """The requests that the daemon's counted lines say were not relayed, their clients gone."""
    return sum(int(line.split(GONE_COUNTED, 1)[1].split()[0]) for line in daemon.log_text().splitlines()
               if GONE_COUNTED in line)


class AWriteWhoseClientLeavesWhileItWaits(DaemonTestCase):
    """Its address's two slots hold writes of a session that the central server holds, and a
    third write of the session arrives whole and waits for a slot; its client gives up and
    closes its connection. Once the central server has answered the two and their
    connections have closed, the third gets its slot: its client has gone, so nothing of it
    reaches the central server (a client that sends it again would have it run twice), and it
    is counted, never a line each."""

    preferences = {"MaxConnectionsPerAddress": "2"}

    def tearDown(self):
        self.standin.control("release")

    def test_nothing_of_it_is_relayed(self):
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"})
        self.assertEqual(status, 200, answer)
        counted_before = gone_counted(self.daemon)
        ran = writes_whose_clients_leave(self.daemon, self.standin, answer["result"]["session"], "127.0.0.60", 1)
        self.assertEqual(ran, 0, "the write of a client that had gone ran")
        self.assertEqual(gone_counted(self.daemon) - counted_before, 1)

    def test_line_ends_behind_it_keep_no_client_present(self):
        """Line ends that a client sent behind its write (some send CR LF after a body) are
        no request that follows it, however many of them a head may hold (64 KB here), and a
        lone CR is none either; beyond what a head holds nothing is. A request behind them
        within that is one: its client stays present, and the write runs."""
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"})
        self.assertEqual(status, 200, answer)
        session = answer["result"]["session"]
        for name, tail, runs in [("CR LF 300 times", b"\r\n" * 300, 0),
                                 ("CR LF 30000 times (60 KB)", b"\r\n" * 30000, 0),
                                 ("LF 513 times", b"\n" * 513, 0),
                                 ("a lone CR", b"\r", 0),
                                 ("CR CR LF", b"\r\r\n", 0),
                                 ("CR LF beyond a head (66000 bytes) and a request", b"\r\n" * 33000 + GET, 0),
                                 ("CR LF 3000 times and a request", b"\r\n" * 3000 + GET, 1)]:
            with self.subTest(name):
                counted_before = gone_counted(self.daemon)
                ran = writes_whose_clients_leave(self.daemon, self.standin, session, "127.0.0.60", 1, tail)
                self.assertEqual(ran, runs)
                self.assertEqual(gone_counted(self.daemon) - counted_before, 1 - runs)


class AnUploadRefusedWithoutAThread(DaemonTestCase):
    """Its address's two slots hold writes of a session that the central server holds, and a
    4 MB upload from the address waits for a slot that never frees: the accept loop refuses
    it without a thread, 503 with Retry-After in its form. Its client sends the whole of its
    body before it reads (as curl does with a large --data-binary), and the refused
    connection takes that body as it lingers, as a connection's own thread would, so the
    client reads its 503 and not a reset, and nothing of it reaches the central server."""

    preferences = {"MaxConnectionsPerAddress": "2"}
    SOURCE = "127.0.0.71"
    SIZE = 4 << 20

    def tearDown(self):
        self.standin.control("release")

    def test_its_client_reads_the_503(self):
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"})
        self.assertEqual(status, 200, answer)
        session = answer["result"]["session"]
        self.standin.control("clear")
        self.standin.control("hold 2 XMLCommand")
        held = []
        try:
            for _ in range(2):
                held.append(connect(self.daemon.port, self.SOURCE))
                held[-1].sendall(session_write(session, "held", close=True))
            wait_until(lambda: self.standin.request_names().count("XMLCommand") == 2, HANG_S,
                       "both writes to be at the central server")
            call = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 1})
            body = (call + " " * (self.SIZE - len(call))).encode()
            upload = (b"POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(body)) + body
            with connect(self.daemon.port, self.SOURCE) as sock:
                try:
                    # The whole body first, as long as the daemon takes it; then the answer.
                    answer = split_answer(raw_exchange(sock, upload, patience_s=scaled(HANG_S)).decode("latin-1"))
                except (BrokenPipeError, ConnectionResetError) as error:
                    self.fail("the upload was reset before its client read its answer: %r" % error)
            assert_told_to_come_again(self, answer)
            self.assertEqual(self.standin.request_names().count("XMLCommand"), 2)
        finally:
            for sock in held:
                sock.close()


class StrangersDocumentFetches(DaemonTestCase):
    """Four fetches of the WSDL without credentials from one address, which the central
    server holds: each is only a read and keeps no slot while it waits there, so once nothing
    has moved on them for IdleConnectionTime (1 s here) a fifth connection from the address
    takes the slot of one of them, and that fetch is given up at the central server too; its
    client hears 503 with Retry-After."""

    log_level = 3
    preferences = {"MaxConnectionsPerAddress": "4", "IdleConnectionTime": "1"}

    def tearDown(self):
        self.standin.control("release")

    def test_a_document_fetch_without_credentials_gives_its_slot_up(self):
        self.standin.control("clear")
        self.standin.control("hold 4 GetWSDL")
        fetches = []
        try:
            for _ in range(4):
                sock = connect(self.daemon.port, "127.0.0.3")
                sock.sendall(b"GET /WSDL HTTP/1.1\r\nHost: ws\r\n\r\n")
                fetches.append(sock)
            # Each fetch is at the central server: a Connect and a GetWSDL.
            self.assertTrue(self.standin.control("wait-requests 8 60000")["ok"])
            served_once_room_is_made(self, self.daemon.port, "127.0.0.3")

            def given_up():
                outcomes = [entry["outcome"] for entry in self.standin.control("requests")["requests"]
                            if entry["name"] == "GetWSDL"]
                return outcomes.count("held") == 1 and outcomes.count("pending") == 3
            wait_until(given_up, HANG_S, "one fetch to be given up at the central server")
            cut = {}
            wait_until(lambda: cut.update((sock, closed_with_an_answer(sock)) for sock in fetches
                                          if sock not in cut and select.select([sock], [], [], 0)[0]) or cut, HANG_S,
                       "the fetch given up to be answered")
            self.assertEqual(len(cut), 1)
            assert_told_to_come_again(self, list(cut.values())[0], form="text")
        finally:
            for sock in fetches:
                sock.close()


class StrangersLogins(DaemonTestCase):
    """Logins of clients that have proven nothing wait at the central server as strangers:
    four of them from one address, which the central server holds, give their slots up to a
    fifth connection from that address at once; the login cut off is given up at the
    central server too (its connection closed), and its client hears 503 with Retry-After."""

    log_level = 3
    preferences = {"MaxConnectionsPerAddress": "4"}

    def tearDown(self):
        self.standin.control("release")

    def test_a_strangers_login_at_the_central_server_gives_its_slot_up(self):
        self.standin.control("clear")
        central = self.standin.control("connections")["open"]
        self.standin.control("hold 4 Login")
        body = json.dumps({"jsonrpc": "2.0", "method": "Login", "id": 1,
                           "params": {"loginName": "demo", "password": "demo"}})
        request = ("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                   "Content-Length: %d\r\n\r\n%s" % (len(body), body)).encode()
        logins = []
        try:
            for _ in range(4):
                sock = connect(self.daemon.port, "127.0.0.3")
                sock.sendall(request)
                logins.append(sock)
            self.assertTrue(self.standin.control("wait-requests 8 60000")["ok"])
            with connect(self.daemon.port, "127.0.0.3") as sock:
                answer = raw_exchange(sock, GET, patience_s=scaled(HANG_S))
            self.assertEqual(split_answer(answer.decode("latin-1"))[0], "HTTP/1.1 200 OK")
            cut = {}
            wait_until(lambda: cut.update((sock, closed_with_an_answer(sock)) for sock in logins
                                          if sock not in cut and select.select([sock], [], [], 0)[0]) or len(cut) == 1,
                       HANG_S, "one login to be cut off")
            for answer in cut.values():
                assert_told_to_come_again(self, answer)
            closed = list(cut)
            # Its central connection is closed: the three others are left, and get their sessions.
            self.assertTrue(self.standin.control("wait-connections %d 30000" % (central + 3))["ok"])
            self.standin.control("release")
            for sock in logins:
                if sock not in closed:
                    sock.settimeout(scaled(HANG_S))
                    answer = read_answer(sock)
                    self.assertIsNotNone(answer, "closed before an answer")
                    status, _, text = split_answer(answer.decode("latin-1"))
                    self.assertEqual(status, "HTTP/1.1 200 OK", text)
        finally:
            for sock in logins:
                sock.close()


def timed_login(port, source, patience_s=None, fields=None):
    """A JSON-RPC Login of demo with its password from the source, on a new connection;
    (status, the answer object, seconds taken); with fields, a dict, the answer's header
    fields go there (names in lower case). Connection failures are raised."""
    start = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=patience_s or scaled(HANG_S),
                                            source_address=(source, 0))
    try:
        body = json.dumps({"jsonrpc": "2.0", "method": "Login", "id": 1,
                           "params": {"loginName": "demo", "password": "demo"}})
        connection.request("POST", "/json", body=body, headers={"Content-Type": "application/json"})
        answer = connection.getresponse()
        result = json.loads(answer.read())
        if fields is not None:
            fields.update((name.lower(), value) for name, value in answer.getheaders())
    finally:
        connection.close()
    return answer.status, result, time.monotonic() - start


class LoginFlood(Background):
    """Keep-alive connections from several loopback addresses that post a JSON-RPC Login with
    a wrong password (or, with method, another command without parameters, such as the
    pre-login information) again once each answer is whole (after pause_s), and open a new
    connection at once when the daemon closes one; all on one thread. With forwarded_for,
    each connection's requests say "X-Forwarded-For: " and the address it gives for the
    connection's index, as a proxy's would. The statuses of the answers and the connections
    closed by the daemon are counted."""

    def __init__(self, port, sources, per_source, password="wrong", pause_s=0.0, method="Login",
                 forwarded_for=None):
        params = {"loginName": "demo", "password": password} if method == "Login" else {}
        body = json.dumps({"jsonrpc": "2.0", "method": method, "id": 1, "params": params})
        self.sources = [source for source in sources for _ in range(per_source)]
        self.requests = [("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n%s"
                          "Content-Length: %d\r\n\r\n%s"
                          % ("X-Forwarded-For: %s\r\n" % forwarded_for(index) if forwarded_for else "", len(body),
                             body)).encode() for index in range(len(self.sources))]
        self.port = port
        self.pause_s = pause_s
        self.due = []  # (time, sock, state): the next request of an answered connection
        self.statuses = collections.Counter()
        self.closed = 0
        self.join_patience_s = scaled(HANG_S)
        super().__init__()

    def open(self, selector, index):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.bind((self.sources[index], 0))
        sock.connect_ex(("127.0.0.1", self.port))
        selector.register(sock, selectors.EVENT_WRITE, {"index": index, "data": b"", "sent": False})

    def run(self):
        selector = selectors.DefaultSelector()
        for index in range(len(self.sources)):
            self.open(selector, index)
        while not self.done.is_set():
            now = time.monotonic()
            while self.due and self.due[0][0] <= now:
                _, sock, state = self.due.pop(0)
                if sock.fileno() >= 0:
                    self.send_next(sock, state)
            for key, _ in selector.select(0.1 if not self.due else max(0.0, min(0.1, self.due[0][0] - now))):
                sock, state = key.fileobj, key.data
                if not state["sent"]:
                    try:
                        sock.send(self.requests[state["index"]])
                    except OSError:
                        self.reopen(selector, sock, state)
                        continue
                    state["sent"] = True
                    selector.modify(sock, selectors.EVENT_READ, state)
                    continue
                try:
                    piece = sock.recv(65536)
                except OSError:
                    piece = b""
                if not piece:
                    self.reopen(selector, sock, state)
                    continue
                state["data"] += piece
                self.take_answers(sock, state)
        for key in list(selector.get_map().values()):
            key.fileobj.close()
        selector.close()

    def reopen(self, selector, sock, state):
        self.closed += 1
        selector.unregister(sock)
        sock.close()
        self.open(selector, state["index"])

    def take_answers(self, sock, state):
        head, found, rest = state["data"].partition(b"\r\n\r\n")
        if not found:
            return
        length = int(re.search(rb"(?i)content-length:\s*(\d+)", head).group(1))
        if len(rest) < length:
            return
        self.statuses[int(head.split(b" ", 2)[1])] += 1
        state["data"] = rest[length:]
        if self.pause_s:
            self.due.append((time.monotonic() + self.pause_s, sock, state))
        else:
            self.send_next(sock, state)

    def send_next(self, sock, state):
        try:
            sock.send(self.requests[state["index"]])
        except OSError:
            pass


class LoginFloodFromSevenAddresses(DaemonTestCase):
    """203 kept-alive connections from 7 addresses, more than there are slots, post
    wrong-password logins in a loop while the central server holds each Login for 2 s: the
    addresses' logins do not cut each other off (a cut login is no failed login, and would
    leave the flood unpaused while every login of it reached the central server); the ones
    without a slot wait for one. After ten failures an address waits (429, without the
    central server), so few of its logins reach the central server, and a client from
    another address logs in. (Each connection pauses 0.1 s after an answer, some 2,000
    logins a second in all, so that a CI machine of two cores still runs the client's new
    connection within that time.)"""

    log_level = 3
    SOURCES = ["127.0.0.%d" % octet for octet in range(30, 37)]
    PER_SOURCE = 29

    def log_in(self, source):
        """A login with the right password from the source; (status, seconds taken). Where
        the one thread of the flood gets so little of a core that no connection of it that
        was asked to close sends its next request within the login's wait for a slot, the
        login hears 503 with Retry-After: it comes again after that time, as a client does."""
        start = time.monotonic()
        fields = {}

        def served():
            fields.clear()
            status, result, _ = timed_login(self.daemon.port, source, fields=fields)
            if status != 503:
                self.assertIn("session", result.get("result", {}), result)
                served.status = status
                return True
            self.assertGreaterEqual(int(fields["retry-after"]), 1, result)
            time.sleep(int(fields["retry-after"]))
            return False
        wait_until(served, HANG_S, "a login through the flood")
        return served.status, time.monotonic() - start

    def test_a_legitimate_login_gets_through_the_flood(self):
        self.standin.control("clear")
        self.standin.control("delay 2000 1000000 Login")
        try:
            with LoginFlood(self.daemon.port, self.SOURCES, self.PER_SOURCE, pause_s=0.1) as flood:
                wait_until(lambda: flood.statuses[429] >= 1000, HANG_S, "the flood's addresses to wait")
                results = [self.log_in("127.0.0.99") for _ in range(3)]
                statuses = dict(flood.statuses)
                closed = flood.closed
        finally:
            self.standin.control("delay 0 0")
        self.assertEqual([status for status, _ in results], [200] * 3)
        logins = collections.Counter()
        for entry in self.standin.control("requests")["requests"]:
            if entry["name"] == "Login" and entry["event"] == "request":
                logins[entry["fields"]["address"].rpartition(":")[0]] += 1
        # Each address sent one burst (a login per connection, and one per connection opened
        # again in place of one closed for room) before its failures came back, then one login
        # at a time after each pause: far fewer than a login per connection every 2 s.
        for source in self.SOURCES:
            self.assertLessEqual(logins[source], 2 * self.PER_SOURCE, logins)
        print("login flood: legitimate logins in %s s; flood answers %s, flood connections closed %d, "
              "logins at the central server %s" % (", ".join("%.2f" % taken for _, taken in results), statuses,
                                                   closed, dict(logins)))


class KnownUploadsAmongFloods(DaemonTestCase):
    """Uploads of 1.5 MB by a client that has logged in (its session in the query) whose head
    arrives before their body: 12 curl PUTs at once from one address with "Expect:
    100-continue" (curl waits for the 100 before it sends the body) among 240 silent
    connections from 30 addresses that are opened again as fast as the daemon closes them,
    and heads from 12 addresses sent 0.4 s before their bodies among a flood of wrong-password
    logins on 203 kept-alive connections from 7 addresses. A known client's request keeps
    its slot from its whole head on, and every upload completes: counted as a connection
    that merely waits, curl's uploads, of the most crowded address, would go first."""

    log_level = 3
    UPLOADS = 12
    SIZE = 1536 * 1024
    BODY = json.dumps({"properties": {"owner": "dns"}}).encode()
    BODY += b" " * (SIZE - len(BODY))
    SOURCES = ["127.0.0.%d" % octet for octet in range(100, 100 + UPLOADS)]
    # The curl uploads: one client's, from one address.
    CURL_SOURCE = "127.0.0.99"

    def setUp(self):
        self.standin.control("clear")
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"})
        self.assertEqual(status, 200, answer)
        self.target = "/api/dnsZones/1?session=" + answer["result"]["session"]

    def upload_with_curl(self, index, outcomes):
        source = self.CURL_SOURCE
        result = subprocess.run(
            ["curl", "-sS", "--max-time", "%d" % scaled(HANG_S), "-o", "/dev/null", "-w", "%{http_code}",
             "--interface", source, "-X", "PUT", "-H", "Content-Type: application/json", "-H", "Expect: 100-continue",
             "--data-binary", "@-", "http://127.0.0.1:%d%s" % (self.daemon.port, self.target)],
            input=self.BODY, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=scaled(2 * HANG_S), check=False)
        outcomes[index] = result.stdout.decode() or result.stderr.decode().strip()

    def upload_head_first(self, index, outcomes):
        source = self.SOURCES[index]
        head = ("PUT %s HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nConnection: close\r\n"
                "Content-Length: %d\r\n\r\n" % (self.target, len(self.BODY))).encode()
        try:
            with connect(self.daemon.port, source) as sock:
                sock.sendall(head)
                time.sleep(0.4)
                answer = raw_exchange(sock, self.BODY)
            status, fields, text = split_answer(answer.decode("latin-1"))
            outcomes[index] = ("closed without a word" if not status else status if status.endswith(" 204 No Content")
                               else "%s (Retry-After %s): %s" % (status, fields.get("retry-after"), text[:200]))
        except OSError as error:
            outcomes[index] = "cut: %s" % error

    def run_uploads(self, upload):
        outcomes = {}
        threads = [threading.Thread(target=upload, args=(index, outcomes)) for index in range(self.UPLOADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return outcomes

    def test_uploads_with_expect_among_silent_connections(self):
        flood = Flood(self.daemon.port, ["127.0.0.%d" % octet for octet in range(10, 40)], 240, lambda index: False)
        flood.start()
        try:
            wait_until(lambda: flood.reopened > 0, HANG_S, "the flood to fill the slots")
            outcomes = self.run_uploads(self.upload_with_curl)
        finally:
            flood.stop()
        print("curl uploads with Expect among 240 silent connections: %s; %d silent connections closed for room"
              % (collections.Counter(outcomes.values()), flood.reopened))
        self.assertEqual(outcomes, {index: "204" for index in range(self.UPLOADS)})
        self.assertGreater(flood.reopened, 0, "the daemon never had to make room")

    def test_heads_sent_before_their_bodies_among_a_login_flood(self):
        # Each flood connection pauses 0.1 s after an answer, as LoginFloodFromSevenAddresses does.
        with LoginFlood(self.daemon.port, ["127.0.0.%d" % octet for octet in range(30, 37)], 29,
                        pause_s=0.1) as flood:
            wait_until(lambda: sum(flood.statuses.values()) >= 500, HANG_S, "the flood to be under way")
            outcomes = self.run_uploads(self.upload_head_first)
            statuses = dict(flood.statuses)
            closed = flood.closed
        print("uploads whose head came 0.4 s before the body among a login flood: %s; flood answers %s, flood "
              "connections closed %d" % (collections.Counter(outcomes.values()), statuses, closed))
        self.assertEqual(outcomes, {index: "HTTP/1.1 204 No Content" for index in range(self.UPLOADS)})

class OneUsersBodiesToCome(DaemonTestCase):
    """One user's session names itself in the heads of requests whose bodies never come, on
    every slot from 20 addresses at their share (10 here). A known client's body to come keeps
    its slot only for as many of its user's requests as one address may hold: the first ten
    keep theirs, and a stranger's login from another address takes the slot of one of the
    others at once, instead of waiting out the newcomers' wait and being closed."""

    log_level = 3
    PER_ADDRESS = 10
    preferences = {"MaxConnectionsPerAddress": str(PER_ADDRESS)}

    def test_a_strangers_login_gets_a_slot_held_beyond_the_users_share(self):
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"})
        self.assertEqual(status, 200, answer)
        head = ("POST /json?session=%s HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                "Content-Length: 100000\r\n\r\n" % answer["result"]["session"]).encode()
        heads = []
        try:
            for index in range(MAX_CONNECTIONS):
                sock = connect(self.daemon.port, "127.0.1.%d" % (1 + index // self.PER_ADDRESS))
                sock.sendall(head)
                heads.append(sock)
                # The first ten are whole heads before the others come.
                if index == self.PER_ADDRESS - 1:
                    self.daemon.wait_until_read("the first ten heads to be read")
            self.daemon.wait_until_read("every head to be read")
            status, result, taken = timed_login(self.daemon.port, "127.0.2.1")
            self.assertEqual(status, 200, result)
            self.assertIn("session", result["result"])
            self.assertFalse(any(closed_without_a_word(sock) for sock in heads[:self.PER_ADDRESS]),
                             "a body to come within the user's share lost its slot")
            print("a stranger's login among one user's %d bodies to come: answered in %.3f s"
                  % (MAX_CONNECTIONS, taken))
        finally:
            for sock in heads:
                sock.close()

if __name__ == "__main__":
    unittest.main()
