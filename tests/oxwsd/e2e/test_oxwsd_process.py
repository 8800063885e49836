"""oxwsd as a process, its listener and its front end, driven by curl and plain sockets on
TCP and on the local socket of port 0. Each class runs one daemon (and one stand-in central
server) for all of its tests and stops it with SIGTERM at the end, which must give exit 0."""

import collections
import http.client
import json
import os
import re
import select
import shutil
import socket
import stat
import signal
import subprocess
import threading
import time
import unittest

from oxwsd_run import (STOP_PATIENCE_S, Daemon, DaemonTestCase, Standin, curl, daemon_program, json_rpc, raw_exchange,
                       read_text, scaled, split_answer, wait_until)

PREFLIGHT = (b"OPTIONS /json HTTP/1.1\r\nHost: ws\r\nOrigin: http://other.example\r\n"
             b"Access-Control-Request-Method: POST\r\n\r\n")


class TCPDaemon(DaemonTestCase):
    preferences = {"MaxHeaderSize": "8"}
    web_files = {"hello.txt": "hello from the web directory\n", "index.html": "<p>index</p>\n"}

    def test_preflight_is_answered_for_any_origin(self):
        head = curl("-X", "OPTIONS", "-H", "Origin: http://other.example", "-H", "Access-Control-Request-Method: POST",
                    "-H", "Access-Control-Request-Headers: content-type,authorization", "-D", "-", "-o", os.devnull,
                    self.daemon.url("/json"))
        status, fields, _ = split_answer(head)
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(fields["access-control-allow-origin"], "*")
        self.assertEqual(fields["access-control-allow-methods"], "OPTIONS, GET, PUT, POST, DELETE")
        self.assertEqual(fields["access-control-allow-headers"], "Content-Type, Authorization")
        self.assertEqual(fields["content-length"], "0")

    def test_static_files_share_one_kept_alive_connection(self):
        first = os.path.join(self.daemon.root, "first")
        second = os.path.join(self.daemon.root, "second")
        written = curl("-o", first, "-o", second, "-w", "%{num_connects} %{http_code}\n",
                       self.daemon.url("/hello.txt"), self.daemon.url("/index.html"))
        self.assertEqual(written, "1 200\n0 200\n")
        with open(first, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "hello from the web directory\n")
        with open(second, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), "<p>index</p>\n")
        # Nothing outside the web directory, however the path is written.
        for path in ("/../data/preferences.cfg", "/%2e%2e/data/preferences.cfg", "/missing.txt"):
            self.assertEqual(curl("--path-as-is", "-o", os.devnull, "-w", "%{http_code}", self.daemon.url(path)),
                             "404", path)

    def test_the_listening_line_names_every_address(self):
        line = re.search(r"Listening started on port \[%d\]\. Addresses: (.*)\.\n" % self.daemon.port,
                         self.daemon.log_text())
        self.assertIsNotNone(line)
        expected = {"[0.0.0.0]", "[::]"} if os.path.exists("/proc/net/if_inet6") else {"[0.0.0.0]"}
        self.assertEqual(set(line.group(1).split(", ")), expected)

    def test_header_limit_comes_from_the_preferences(self):
        long_field = "X-Long: " + "v" * 9000
        self.assertEqual(curl("-H", long_field, "-o", os.devnull, "-w", "%{http_code}", self.daemon.url("/hello.txt")),
                         "500")
        self.assertEqual(curl("-H", "X-Long: " + "v" * 7000, "-o", os.devnull, "-w", "%{http_code}",
                              self.daemon.url("/hello.txt")), "200")


class StopUnderLoad(unittest.TestCase):
    """Three clients that have not read their answers when the daemon stops: the stop cuts
    their requests off, which is no failure: no error line, one warning with their number."""

    def test_requests_cut_off_by_the_stop_leave_no_error_line(self):
        daemon = Daemon(web_files={"big.bin": "x" * (8 << 20)})
        clients = []
        try:
            daemon.start()
            for _ in range(3):
                sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
                sock.connect(("127.0.0.1", daemon.port))
                sock.sendall(b"GET /big.bin HTTP/1.1\r\nHost: ws\r\n\r\n")
                clients.append(sock)
            # Each answer has begun and fills the buffers: its sending waits for the client.
            wait_until(lambda: all(select.select([sock], [], [], 0)[0] for sock in clients), 60, "the answers")
            code = daemon.stop()
            log = daemon.log_text()
        finally:
            for sock in clients:
                sock.close()
            daemon.close()
        self.assertEqual(code, 0)
        self.assertEqual([line for line in log.splitlines() if " error " in line], [])
        self.assertIn(" warning ", next(line for line in log.splitlines() if "The stop cut off" in line))
        self.assertIn("The stop cut off 3 request(s) under way.", log)


class TheAcceptingThreadReadsNoFile(unittest.TestCase):
    """A flood of connections from many addresses: the accepting thread (the daemon's main
    thread, traced by strace) opens no file for them, the preference file included; the log
    settings of that file are the log checker's, and a LogLevel changed under the flood still
    counts: a level-5 line names a connection that came after the change."""

    FLOOD = ["127.0.5.%d" % octet for octet in range(1, 101)]
    CONNECTIONS = 400

    def flood(self, port, sources, count):
        for index in range(count):
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
                sock.bind((sources[index % len(sources)], 0))
                sock.connect(("127.0.0.1", port))

    def test_the_accepting_thread_opens_no_file(self):
        if not shutil.which("strace"):
            self.skipTest("no strace here")
        daemon = Daemon(log_level=3)
        trace = os.path.join(daemon.directory.name, "accepting-thread.trace")
        said = os.path.join(daemon.directory.name, "strace.txt")
        tracer = None
        try:
            daemon.start()
            with open(said, "wb") as output:
                tracer = subprocess.Popen(["strace", "-o", trace, "-e", "trace=open,openat,accept,accept4", "-p",
                                           str(daemon.process.pid)], stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=output)
            wait_until(lambda: "attached" in read_text(said) or tracer.poll() is not None, 60, "strace to attach")
            if tracer.poll() is not None:
                self.skipTest("strace cannot attach here: " + read_text(said))

            def accepted():
                return len(re.findall(r"^accept4?\(.*\) = \d+", read_text(trace), re.MULTILINE))

            self.flood(daemon.port, self.FLOOD, self.CONNECTIONS)
            wait_until(lambda: accepted() >= self.CONNECTIONS, 120, "the accepting thread to take the flood")
            # The changed file is noticed off the accepting thread, while connections come.
            preferences = os.path.join(daemon.data, "preferences.cfg")
            with open(preferences + ".new", "w", encoding="utf-8") as handle:
                handle.write('<LogLevel value="5" />\n')
            os.chmod(preferences + ".new", stat.S_IMODE(os.stat(preferences).st_mode))
            os.replace(preferences + ".new", preferences)
            wait_until(lambda: self.flood(daemon.port, ["127.0.6.1"], 1) or
                       "Connection request from [127.0.6.1]" in daemon.log_text(), 60, "the new log level")
            tracer.terminate()
            tracer.wait()
            opened = [line for line in read_text(trace).splitlines() if line.startswith("open")]
            self.assertEqual([line for line in opened if "preferences.cfg" in line], [])
            self.assertEqual(daemon.stop(), 0)
        finally:
            if tracer is not None and tracer.poll() is None:
                tracer.kill()
                tracer.wait()
            daemon.close()


STOPPING = "The daemon is stopping: the request was not run. Try again later."


class StopAnswersWhatItStarted(unittest.TestCase):
    """SIGTERM while a write is at the central server: the daemon stops listening at once,
    answers 503 with "Connection: close" in its form a request that has not reached the
    central server, whether its body is on its way or it waits for a slot, closes a
    kept-alive connection that idles, hands the write's result to its client once the
    central server answers it, and then ends with exit code 0."""

    # Not a trusted proxy: one connection at a time, the next waits for a slot.
    CROWDED = "127.0.0.2"

    def test_a_write_at_the_central_server_is_answered_and_requests_not_there_refused(self):
        standin = Standin()
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port,
                                     "MaxConnectionsPerAddress": "1"})
        clients = []

        def connect(source="127.0.0.1"):
            client = http.client.HTTPConnection("127.0.0.1", daemon.port, timeout=scaled(STOP_PATIENCE_S),
                                                source_address=(source, 0))
            clients.append(client)
            return client
        try:
            daemon.start()
            _, answer = json_rpc(daemon, "login", {"loginName": "demo", "password": "demo"})
            session = answer["result"]["session"]
            idle = connect()
            idle.request("GET", "/WSDL")
            self.assertEqual(idle.getresponse().read()[:5], b"<?xml")

            # The write, held at the central server.
            standin.control("clear")
            standin.control("hold 1 XMLCommand")
            writer = connect(self.CROWDED)
            write = {"jsonrpc": "2.0", "method": "AddDNSZone", "id": 5,
                     "params": {"session": session, "dnsZone": {"name": "new.example.", "type": "Master"}}}
            writer.request("POST", "/json", json.dumps(write), {"Content-Type": "application/json"})
            self.assertTrue(standin.control("wait-requests 1 60000")["ok"])
            # A request whose body is on its way: nothing of it is at the central server.
            late = connect()
            late.putrequest("POST", "/json")
            late.putheader("Content-Type", "application/json")
            late.putheader("Content-Length", "100")
            late.endheaders(b'{"jsonrpc": "2.0", "method": "GetDNSZones",')
            daemon.wait_until_read()
            # And one that waits for its address's slot, which the write holds.
            waiting = connect(self.CROWDED)
            waiting.request("GET", "/WSDL")
            wait_until(lambda: daemon.log_text().count("Connection request from [%s]." % self.CROWDED) == 2,
                       STOP_PATIENCE_S, "the second connection of %s" % self.CROWDED)

            daemon.process.send_signal(signal.SIGTERM)
            refused = late.getresponse()
            self.assertEqual((refused.status, refused.getheader("Connection")), (503, "close"))
            self.assertEqual(json.loads(refused.read()),
                             {"jsonrpc": "2.0", "error": {"code": 260, "message": STOPPING}, "id": None})
            refused = waiting.getresponse()
            self.assertEqual((refused.status, refused.getheader("Connection")), (503, "close"))
            self.assertEqual(refused.read().decode(), STOPPING)
            self.assertEqual(idle.sock.recv(1), b"", "the idle connection is closed")
            wait_until(lambda: "The stop waits up to 60 s for the answers to 1 request(s) at the central server."
                       in daemon.log_text(), STOP_PATIENCE_S, "the stop to wait for the write")
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", daemon.port), timeout=scaled(STOP_PATIENCE_S)).close()
            self.assertIsNone(daemon.process.poll(), "the daemon waits for the write's answer")

            standin.control("release")
            answered = writer.getresponse()
            self.assertEqual((answered.status, answered.getheader("Connection")), (200, "close"))
            self.assertEqual(json.loads(answered.read())["id"], 5)
            code = daemon.process.wait(timeout=scaled(STOP_PATIENCE_S))
            outcomes = standin.outcomes()
            log = daemon.log_text()
        finally:
            for client in clients:
                client.close()
            daemon.close()
            standin.stop()
        self.assertEqual(code, 0)
        self.assertEqual(outcomes, [("XMLCommand", "answered")])
        self.assertNotIn("The stop cut off", log)


class StopBesideAKnownBasicClientsLogin(unittest.TestCase):
    """SIGTERM while the login of a Basic client whose credentials the central server
    accepted lately is at the central server: its command has not gone there, so the stop
    answers it 503 with "Connection: close" in its form at once, its login cut off (the
    central session it may open is ended with every other), and nothing of it runs, even
    when the central server answers the login afterwards. The stop waits for nothing."""

    def test_its_command_is_answered_503_and_not_run(self):
        standin = Standin()
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port})
        write = ("PUT /api/dnsZones/1 HTTP/1.1\r\nHost: ws\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n"
                 "Content-Type: application/json\r\nContent-Length: 31\r\n\r\n"
                 '{"properties":{"owner":"stop"}}').encode()
        try:
            daemon.start()
            # Accepted once: the client is known from now on, though each request logs in.
            with socket.create_connection(("127.0.0.1", daemon.port), timeout=scaled(STOP_PATIENCE_S)) as first:
                self.assertTrue(raw_exchange(first, write.replace(b"HTTP/1.1\r\n", b"HTTP/1.1\r\nConnection: close\r\n",
                                                                  1)).startswith(b"HTTP/1.1 204 "))
            # Its session ends once its connection has (the daemon may still linger on it
            # when the answer has come): the next request finds none to borrow, and logs in.
            self.assertTrue(standin.control("wait-connections 0 %d" % (STOP_PATIENCE_S * 1000))["ok"],
                            "the first request's session did not end")
            standin.control("clear")
            standin.control("hold 1 Login")
            with socket.create_connection(("127.0.0.1", daemon.port), timeout=scaled(STOP_PATIENCE_S)) as second:
                second.sendall(write)
                wait_until(lambda: "Login" in standin.request_names(), STOP_PATIENCE_S, "its login")
                daemon.process.send_signal(signal.SIGTERM)
                wait_until(lambda: "Listening stopped" in daemon.log_text(), STOP_PATIENCE_S, "the stop")
                # Answered by now or never: the login coming back must not run the command.
                standin.control("release")
                answer = raw_exchange(second, b"", scaled(STOP_PATIENCE_S))
            code = daemon.process.wait(timeout=scaled(STOP_PATIENCE_S))
            # What the daemon asked of the central server (its cancel of the cut login aside).
            names = [entry["name"] for entry in standin.control("requests")["requests"] if entry["event"] == "request"]
            log = daemon.log_text()
        finally:
            daemon.close()
            standin.stop()
        status, fields, body = split_answer(answer.decode("utf-8", "replace"))
        self.assertEqual((status, fields.get("connection")), ("HTTP/1.1 503 Service Unavailable", "close"), answer)
        self.assertEqual(json.loads(body)["error"]["code"], 260)
        self.assertEqual(code, 0)
        self.assertEqual([name for name in names if name != "Connect"], ["Login"],
                         "nothing but its login reached the central server")
        self.assertNotIn("The stop waits", log)


class StopBesideUploadsStillSending(unittest.TestCase):
    """SIGTERM while one account's 1 MB uploads still send their bodies, a piece at a time:
    those under way are refused 503 at the stop, and one announced larger than MaxContentSize
    (1 MB) was refused before it, its body still being taken. Each client goes on sending the
    rest of its body, for longer in all than the 2 s that a connection cut off for room
    lingers, and then reads its answer, not a reset: what a refused client still sends is
    taken as after any refusal (while bytes keep coming within 2 s), for as long as the stop
    lasts. Nothing of them reaches the central server, and the daemon ends with exit code 0
    once they have sent their bodies. (A client not run for 2 s on a busy machine has stopped
    sending as far as any linger goes, and is given up: its reset is its own.)"""

    UPLOADS = 6
    SIZE = 1 << 20
    # The pieces go this far apart (well within the 2 s that a linger waits for the next
    # byte): 6.4 s for a body on a quiet machine, SIGTERM once a quarter of each has gone.
    PIECE = 16 * 1024
    PACE_S = 0.1
    # How long a linger waits for the next byte.
    DRAIN_WAIT_S = 2.0

    def upload(self, port, request, sent, outcomes, index):
        """Sends the request a piece at a time; its answer, or what failed and the longest this
        client went between two pieces."""
        longest = 0.0
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=scaled(STOP_PATIENCE_S)) as sock:
                last = time.monotonic()
                for offset in range(0, len(request), self.PIECE):
                    sock.sendall(request[offset:offset + self.PIECE])
                    now = time.monotonic()
                    longest, last = max(longest, now - last), now
                    sent[index] = offset + self.PIECE
                    time.sleep(self.PACE_S)
                outcomes[index] = split_answer(raw_exchange(sock, b"", scaled(STOP_PATIENCE_S)).decode("latin-1"))
        except OSError as error:
            outcomes[index] = ("%s: %s" % (type(error).__name__, error), {"longest gap": longest}, "")

    def test_each_reads_its_answer_and_the_daemon_ends(self):
        standin = Standin()
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port,
                                     "MaxContentSize": str(self.SIZE // 1024)})
        outcomes = {}
        sent = [0] * (self.UPLOADS + 1)
        try:
            daemon.start()
            _, answer = json_rpc(daemon, "login", {"loginName": "demo", "password": "demo"})
            target = b"/json?session=" + answer["result"]["session"].encode()
            call = json.dumps({"jsonrpc": "2.0", "method": "AddDNSZone", "id": 1,
                               "params": {"dnsZone": {"name": "upload.example.", "type": "Master"}}})

            def request(size):
                body = (call + " " * (size - len(call))).encode()
                return (b"POST %s HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                        b"Content-Length: %d\r\n\r\n" % (target, len(body))) + body
            standin.control("clear")
            # The last one is a byte too large: refused from its head, its body taken.
            requests = [request(self.SIZE)] * self.UPLOADS + [request(self.SIZE + 1)]
            uploads = [threading.Thread(target=self.upload, args=(daemon.port, requests[index], sent, outcomes, index))
                       for index in range(len(requests))]
            for upload in uploads:
                upload.start()
            wait_until(lambda: min(sent) >= self.SIZE // 4, STOP_PATIENCE_S, "a quarter of each body to go")
            daemon.process.send_signal(signal.SIGTERM)
            for upload in uploads:
                upload.join(scaled(STOP_PATIENCE_S))
            code = daemon.process.wait(timeout=scaled(STOP_PATIENCE_S))
            relayed = standin.request_names().count("XMLCommand")
        finally:
            daemon.close()
            standin.stop()
        # Those whose clients stopped sending for as long as a linger waits are their own.
        answered = {index: outcome for index, outcome in outcomes.items()
                    if outcome[1].get("longest gap", 0.0) < self.DRAIN_WAIT_S}
        statuses = collections.Counter(answered[index][0] for index in range(self.UPLOADS) if index in answered)
        print("uploads still sending at the stop: %s; the one too large: %s; clients stalled for 2 s: %d" %
              (dict(statuses), outcomes[self.UPLOADS][0], len(outcomes) - len(answered)))
        self.assertEqual(list(statuses), ["HTTP/1.1 503 Service Unavailable"], outcomes)
        for index, (status, _, body) in answered.items():
            if index < self.UPLOADS:
                self.assertEqual(json.loads(body)["error"]["message"], STOPPING)
            else:
                self.assertEqual(status, "HTTP/1.1 500 Request is too large to accept.", answered[index])
        self.assertEqual(code, 0)
        self.assertEqual(relayed, 0)


class StopBesideAnUploadWaitingForASlot(unittest.TestCase):
    """SIGTERM while a 4 MB upload waits for its address's slot, which two writes at the
    central server hold: the accept loop answers it 503 without a thread (the stop's refusal,
    or the one for want of a slot should its wait have ended first), and its client, which
    sends the whole of its body before it reads, reads that answer and not a reset: the
    refused connection takes the body as it lingers, within the stop, which waits for the
    writes' answers meanwhile. Then the daemon ends with exit code 0."""

    SOURCE = "127.0.0.72"
    SIZE = 4 << 20

    def test_its_client_reads_the_503_and_the_daemon_ends(self):
        standin = Standin()
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port,
                                     "MaxConnectionsPerAddress": "2"})
        held = []
        try:
            daemon.start()
            _, answer = json_rpc(daemon, "login", {"loginName": "demo", "password": "demo"})
            session = answer["result"]["session"]
            standin.control("clear")
            standin.control("hold 2 XMLCommand")
            write = json.dumps({"jsonrpc": "2.0", "method": "AddDNSZone", "id": 5,
                                "params": {"session": session, "dnsZone": {"name": "new.example.", "type": "Master"}}})
            for _ in range(2):
                sock = socket.create_connection(("127.0.0.1", daemon.port), timeout=scaled(STOP_PATIENCE_S),
                                                source_address=(self.SOURCE, 0))
                held.append(sock)
                sock.sendall(("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                              "Content-Length: %d\r\n\r\n%s" % (len(write), write)).encode())
            self.assertTrue(standin.control("wait-requests 2 60000")["ok"])
            call = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 1})
            body = (call + " " * (self.SIZE - len(call))).encode()
            upload = (b"POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(body)) + body
            seen = "Connection request from [%s]." % self.SOURCE
            outcome = {}

            def send_then_read():
                try:
                    with socket.create_connection(("127.0.0.1", daemon.port), timeout=scaled(STOP_PATIENCE_S),
                                                  source_address=(self.SOURCE, 0)) as sock:
                        outcome["answer"] = split_answer(raw_exchange(sock, upload, scaled(STOP_PATIENCE_S))
                                                         .decode("latin-1"))
                except OSError as error:
                    outcome["error"] = error
            uploader = threading.Thread(target=send_then_read)
            uploader.start()
            wait_until(lambda: daemon.log_text().count(seen) == 3, STOP_PATIENCE_S, "the upload's connection")
            daemon.process.send_signal(signal.SIGTERM)
            uploader.join(scaled(STOP_PATIENCE_S))
            self.assertIsNone(daemon.process.poll(), "the daemon waits for the writes' answers")
            standin.control("release")
            for sock in held:
                self.assertEqual(split_answer(raw_exchange(sock, b"", scaled(STOP_PATIENCE_S)).decode("latin-1"))[0],
                                 "HTTP/1.1 200 OK")
            code = daemon.process.wait(timeout=scaled(STOP_PATIENCE_S))
            relayed = standin.request_names().count("XMLCommand")
        finally:
            for sock in held:
                sock.close()
            daemon.close()
            standin.stop()
        self.assertNotIn("error", outcome, "the upload was reset before its client read its answer")
        status, fields, text = outcome["answer"]
        self.assertEqual((status, fields.get("connection")), ("HTTP/1.1 503 Service Unavailable", "close"), text)
        self.assertEqual(json.loads(text)["error"]["code"], 260)
        self.assertEqual(code, 0)
        self.assertEqual(relayed, 2)


class StopBesideATrickle(unittest.TestCase):
    """SIGTERM while a stranger trickles the body of a 1 MB upload, a byte at a time, well
    within the 2 s that a linger waits for the next byte, and for ever: it reads its 503, and
    the stop does not wait for the rest of a body that at that pace would take days. The
    daemon ends with exit code 0 long before the 30 s that a refusal's linger may last
    otherwise."""

    SOURCE = "127.0.0.73"
    SIZE = 1 << 20
    PACE_S = 0.3
    # Far more than the stop takes (about a second), and less than 30 s however slow the machine.
    STOP_DEADLINE_S = 10

    def trickle(self, port, started, done, outcome):
        call = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 1}).encode()
        head = b"POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
        answer = b""
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=scaled(STOP_PATIENCE_S),
                                          source_address=(self.SOURCE, 0)) as sock:
                sock.sendall(head % self.SIZE + call)
                started.set()
                sock.settimeout(self.PACE_S)
                while not done.is_set():
                    try:
                        piece = sock.recv(65536)
                        answer += piece
                        if not piece:
                            time.sleep(self.PACE_S)
                    except socket.timeout:
                        pass
                    sock.send(b" ")
        except OSError:
            pass  # the daemon closed it, after its answer
        finally:
            started.set()
            outcome["answer"] = answer

    def unread_at_daemon(self, port):
        """The bytes waiting unread on the daemon's end of the trickle's connection (from
        /proc/net/tcp), None while the connection is not there."""
        local = "0100007F:%04X" % port
        remote = "%08X" % int.from_bytes(socket.inet_aton(self.SOURCE), "little")
        with open("/proc/net/tcp") as table:
            for line in table.readlines()[1:]:
                fields = line.split()
                if fields[1] == local and fields[2].startswith(remote + ":"):
                    return int(fields[4].split(":")[1], 16)
        return None

    def test_it_reads_its_503_and_the_stop_ends_without_its_body(self):
        standin = Standin()
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port})
        started, done, outcome = threading.Event(), threading.Event(), {}
        trickler = None
        try:
            daemon.start()
            trickler = threading.Thread(target=self.trickle, args=(daemon.port, started, done, outcome))
            trickler.start()
            self.assertTrue(started.wait(scaled(STOP_PATIENCE_S)))
            # The stop comes once the daemon has read the request's head: its handler started
            # and nothing the client sent waits unread on the daemon's end of the connection.
            wait_until(lambda: "Starting net handler for [%s]." % self.SOURCE in daemon.log_text(), STOP_PATIENCE_S,
                       "the trickle's handler")
            wait_until(lambda: self.unread_at_daemon(daemon.port) == 0, STOP_PATIENCE_S, "the trickle's head read")
            daemon.process.send_signal(signal.SIGTERM)
            try:
                code = daemon.process.wait(timeout=min(scaled(self.STOP_DEADLINE_S), 25))
            except subprocess.TimeoutExpired:
                self.fail("the stop waits for the trickle's body")
        finally:
            done.set()
            if trickler:
                trickler.join(scaled(STOP_PATIENCE_S))
            daemon.close()
            standin.stop()
        status, fields, text = split_answer(outcome["answer"].decode("latin-1"))
        self.assertEqual((status, fields.get("connection")), ("HTTP/1.1 503 Service Unavailable", "close"), text)
        self.assertEqual(json.loads(text)["error"]["message"], STOPPING)
        self.assertEqual(code, 0)


def cpu_seconds(pid):
    """User plus system time of a running process, from /proc/<pid>/stat."""
    with open("/proc/%d/stat" % pid) as stat_file:
        fields = stat_file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class StopDuringALongCheck(unittest.TestCase):
    """SIGTERM while the daemon works through the passes over a large request (its JSON read
    into a tree, the texts joined and folded, the parameters checked and reshaped) ends the
    daemon promptly with its normal exit code: the passes look at the stop while they run.
    Decided by the daemon's CPU time, not by the clock: what it spends after the signal is a
    small part of what the same request costs when it runs to its end."""

    MEMBERS = 200000

    def test_sigterm_during_the_checks_of_a_large_request_ends_the_daemon_promptly(self):
        standin = Standin()
        # Level 7 logs the start of a command's body once it has been admitted, before the
        # passes over it begin.
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port}, log_level=7)
        try:
            daemon.start()
            _, answer = json_rpc(daemon, "login", {"loginName": "demo", "password": "demo"})
            # Every member is a parameter the passes go through; the attribute at the end is
            # refused by the last check, so that nothing is relayed.
            params = ",".join('"m%d":1' % i for i in range(self.MEMBERS)) + ',"@m0":"x"'
            body = ('{"jsonrpc":"2.0","method":"GetDNSZones","params":{%s},"id":1}' % params).encode()
            request = (b"POST /json?session=%s HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
                       b"Content-Length: %d\r\n\r\n" % (answer["result"]["session"].encode(), len(body))) + body
            admitted = "<< DATA: " + body[:40].decode()

            # The request run to its end.
            before = cpu_seconds(daemon.process.pid)
            with socket.create_connection(("127.0.0.1", daemon.port), timeout=scaled(STOP_PATIENCE_S)) as connection:
                connection.sendall(request)
                self.assertTrue(connection.recv(64).startswith(b"HTTP/1.1 400 "))
            whole = cpu_seconds(daemon.process.pid) - before

            # The same request, and SIGTERM as soon as it is admitted: its passes are under way.
            with socket.create_connection(("127.0.0.1", daemon.port), timeout=scaled(STOP_PATIENCE_S)) as connection:
                connection.sendall(request)
                wait_until(lambda: daemon.log_text().count(admitted) == 2, STOP_PATIENCE_S, "the second body")
                at_signal = cpu_seconds(daemon.process.pid)
                daemon.process.send_signal(signal.SIGTERM)
                ended = {}

                def reaped():
                    pid, status, usage = os.wait4(daemon.process.pid, os.WNOHANG)
                    if pid:
                        ended.update(status=status, cpu=usage.ru_utime + usage.ru_stime)
                    return bool(pid)
                wait_until(reaped, STOP_PATIENCE_S, "oxwsd to end on SIGTERM")
            status = ended["status"]
            after = ended["cpu"] - at_signal
            relayed = standin.request_names().count("XMLCommand")
        finally:
            daemon.close()
            standin.stop()
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertLess(after, whole / 4, "the request: %.2f s of CPU, after SIGTERM: %.2f s" % (whole, after))
        self.assertEqual(relayed, 0)


class LocalSocketDaemon(DaemonTestCase):
    local_socket = True

    def test_port_zero_serves_the_local_socket(self):
        path = self.daemon.socket_path
        self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode))
        self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode), 0o777)
        log = self.daemon.log_text()
        self.assertIn("Starting listening on port [%s]." % path, log)
        self.assertIn("Listening started on port [0]. Addresses: [%s]." % path, log)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.connect(path)
            status, fields, _ = split_answer(
                raw_exchange(connection, PREFLIGHT.replace(b"\r\n\r\n", b"\r\nConnection: close\r\n\r\n"))
                .decode("latin-1"))
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(fields["access-control-allow-origin"], "*")

    @classmethod
    def tearDownClass(cls):
        path = cls.daemon.socket_path
        super().tearDownClass()
        if os.path.exists(path):
            raise AssertionError("the local socket is still there after the stop")


class StartFailures(unittest.TestCase):
    def test_a_local_socket_that_cannot_be_bound_ends_the_start_with_the_reason(self):
        daemon = Daemon(local_socket=True)
        try:
            shutil.rmtree(os.path.join(daemon.root, "tmp"))
            process = daemon.launch(0)
            process.wait(timeout=120)
            self.assertNotEqual(process.returncode, 0)
            log = daemon.log_text()
            self.assertIn("Unable to listen on the local socket \"%s\": No such file or directory" % daemon.socket_path,
                          log)
            self.assertIn("Unable to create endpoint. Port might be in use.", log)
        finally:
            daemon.close()

    def test_a_port_held_on_every_ipv4_address_ends_the_start_with_the_reason(self):
        # Listening on every address, the IPv6 listener alone would leave the IPv4 clients to
        # whoever holds the port there.
        daemon = Daemon()
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as holder:
                holder.bind(("0.0.0.0", 0))
                holder.listen()
                port = holder.getsockname()[1]
                process = daemon.launch(port)
                process.wait(timeout=120)
            self.assertEqual(process.returncode, 100)
            log = daemon.log_text()
            self.assertRegex(log, r" error [^\n]*Unable to listen on \[0\.0\.0\.0\] port \[%d\]: Address already in "
                             r"use\." % port)
            self.assertIn("Unable to create endpoint. Port might be in use.", log)
            self.assertNotIn("Listening started", log)
        finally:
            daemon.close()

    def test_a_key_piece_that_is_not_64_hex_digits_ends_the_start(self):
        # Passwords stored under another key would not read: the start ends, the value unlogged.
        daemon = Daemon(preferences={"CryptorKeyPieceA": "c0ffee" * 10})
        try:
            process = daemon.launch(0)
            process.wait(timeout=120)
            self.assertNotEqual(process.returncode, 0)
            log = daemon.log_text()
            self.assertIn("The preference \"CryptorKeyPieceA\" must hold 64 hexadecimal digits.", log)
            self.assertNotIn("c0ffee", log)
            self.assertNotIn("Listening started", log)
        finally:
            daemon.close()

    def test_a_web_option_without_directory_ends_the_start(self):
        result = subprocess.run([daemon_program(), "-f", "-web", "-all"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, check=False)
        # Like the frame's own options: the message, and the start ends with the exit code so far.
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"Option \"web\" requires an argument.", result.stdout)
        self.assertNotIn(b"Listening started", result.stdout)


if __name__ == "__main__":
    unittest.main()
