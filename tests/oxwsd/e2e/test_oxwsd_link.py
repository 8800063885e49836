"""oxwsd's link to the central server as the stand-in plays it, with CentralTimeout 2 s: a
command's time is its own (a link that is quiet before or during it is not broken, whatever
keep-alives come), a central server that accepts connections and never says a word ends a
login, a session's command and a Basic command at CentralTimeout with 504, the service
documents fail as the gateway (never 200, nothing kept), and a password that the central
server refuses at a re-login ends its session. Each class runs one stand-in and one daemon;
the daemon must stop with exit 0.

Decided by events and answers: the stand-in records what reached it and whether it
answered; a time the daemon keeps (CentralTimeout) is only a floor of a wait here."""

import base64
import http.client
import json
import math
import os
import re
import signal
import socket
import threading
import time
import unittest

from oxwsd_run import DaemonTestCase, GoneCentralServerCase, connections_to, raw_exchange, scaled, wait_until
from test_oxwsd_clients import SOAP12, soap_body

CENTRAL_TIMEOUT_S = 2
# The daemon cannot have answered a time-out before its deadline; the test's clock and the
# daemon's may differ by their rounding.
FLOOR_S = CENTRAL_TIMEOUT_S - 0.05
# Bounds that only end a hung run.
HANG_S = 120
LATE = 'No answer to the request "%s" came in time.'
STOP_TIMEOUT_S = 2
# What a time-out may take beyond its deadline on a loaded machine: far less than the
# send's own limit (240 s) that held a write before.
MARGIN_S = 10
# A large write: enough bytes (compressing poorly) that the sockets' buffers take only part
# of them, few enough for a loaded machine to read and relay them quickly.
LARGE_BYTES = 6 * 1024 * 1024
# The central server's own key pieces of the passwords the sessions keep for their re-logins.
KEYS = {"CryptorKeyPieceA": "5a" * 32, "CryptorKeyPieceB": "0123456789abcdef" * 4}


def call(daemon, method, path, body=None, headers=None, source="127.0.0.1"):
    """One request on a new connection from the source address; (status, header fields in
    lower case, body text, seconds until the answer)."""
    connection = http.client.HTTPConnection("127.0.0.1", daemon.port, timeout=scaled(HANG_S),
                                            source_address=(source, 0))
    started = time.monotonic()
    try:
        connection.request(method, path, body=body, headers=dict(headers or {}))
        answer = connection.getresponse()
        text = answer.read().decode("utf-8", "replace")
        fields = {name.lower(): value for name, value in answer.getheaders()}
        return answer.status, fields, text, time.monotonic() - started
    finally:
        connection.close()


def rpc(daemon, method, params, source="127.0.0.1"):
    """A JSON-RPC call; (status, error code or None, the answer object, seconds)."""
    body = json.dumps({"jsonrpc": "2.0", "method": method, "params": params, "id": 1})
    status, _, text, seconds = call(daemon, "POST", "/json", body, {"Content-Type": "application/json"}, source)
    answer = json.loads(text)
    return status, answer.get("error", {}).get("code"), answer, seconds


def soap_code(text):
    found = re.search(r"<errorcode>(\d+)</errorcode>", text)
    return int(found.group(1)) if found else None


def log_in(daemon, user="demo", password="demo", source="127.0.0.1"):
    status, code, answer, _ = rpc(daemon, "Login", {"loginName": user, "password": password}, source)
    if status != 200:
        raise AssertionError("login of %s: %d %r" % (user, status, answer))
    return answer["result"]["session"]


def large_write():
    """A write whose one parameter holds LARGE_BYTES of base64 text."""
    comment = base64.b64encode(os.urandom(LARGE_BYTES * 3 // 4)).decode()
    return {"method": "RemoveObject", "ref": "{#4-#1}", "saveComment": comment}


def basic(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


class LinkTestCase(DaemonTestCase):
    preferences = dict(KEYS, CentralTimeout=str(CENTRAL_TIMEOUT_S))

    def tearDown(self):
        for line in ("release", "hold 0", "delay 0 0", "keepalive 0", "mute off", "freeze off"):
            self.standin.control(line)

    def requests(self):
        """The names of the requests that reached the stand-in, oldest first (not the cancels
        that came after them)."""
        return [entry["name"] for entry in self.standin.control("requests")["requests"] if entry["event"] == "request"]

    def outcomes(self, name):
        """The outcomes of the requests of that name, once each has one."""
        if not self.standin.control("wait-settled 60000")["ok"]:
            raise AssertionError("the stand-in's requests did not settle")
        return [entry["outcome"] for entry in self.standin.control("requests")["requests"]
                if entry["event"] == "request" and entry["name"] == name]

    def assert_time_out(self, answer, request):
        """A JSON-RPC answer (rpc) that is the gateway's time-out of the request, no earlier
        than the deadline."""
        status, code, body, seconds = answer
        self.assertEqual((status, code), (504, 258), body)
        self.assertEqual(body["error"]["message"], LATE % request)
        self.assertGreaterEqual(seconds, FLOOR_S)

    def hang_up(self):
        """Closes every connection of the stand-in, and waits until the daemon has closed its
        side of each: every session's next command finds its connection broken and logs in
        again, and none of them is written to a link that is gone."""
        self.standin.control("hangup")
        wait_until(lambda: not connections_to(self.standin.port), HANG_S, "the daemon to close its links")

    def retire(self, session, source="127.0.0.1"):
        """A command of the session that the central server holds past the deadline: its
        answer is the time-out, and the session's next command logs in again."""
        self.standin.control("hold 1 XMLCommand")
        self.assert_time_out(rpc(self.daemon, "GetDNSZones", {"session": session}, source), "XMLCommand")
        self.standin.control("release")


class QuietLinks(LinkTestCase):
    def test_a_held_command_is_the_gateways_time_out_however_often_keep_alives_come(self):
        # No keep-alives, one every 3 s (longer than the deadline) and one every 300 ms: a
        # session's command, a Basic command and a login that the central server holds each
        # end at the deadline with 504 and 258, while the central server still holds them,
        # and no re-login comes of it.
        for keepalive_ms in (0, 3000, 300):
            with self.subTest(keepalive_ms=keepalive_ms):
                self.standin.control("keepalive %d" % keepalive_ms)
                session = log_in(self.daemon)
                self.standin.control("clear")

                self.standin.control("hold 1 XMLCommand")
                self.assert_time_out(rpc(self.daemon, "GetDNSZones", {"session": session}), "XMLCommand")
                self.assertEqual(self.requests(), ["XMLCommand"])
                self.standin.control("release")

                # A Basic client's command on a new connection: its login is answered, its
                # command held.
                self.standin.control("clear")
                self.standin.control("hold 1 XMLCommand")
                status, _, text, seconds = call(self.daemon, "GET", "/api/dnsZones",
                                                headers={"Authorization": basic("demo", "demo")})
                self.assertEqual((status, json.loads(text)["error"]["code"]), (504, 258), text)
                self.assertGreaterEqual(seconds, FLOOR_S)
                self.assertEqual([name for name in self.requests() if name != "GetWSDLInstance"],
                                 ["Connect", "Login", "XMLCommand"])
                self.standin.control("release")

                self.standin.control("clear")
                self.standin.control("hold 1 Login")
                self.assert_time_out(rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"}), "Login")
                self.assertEqual(self.requests(), ["Connect", "Login"])
                self.standin.control("release")

                # The timed-out command's connection carries no other command: the session's
                # next one logs in again, once, and runs.
                self.standin.control("clear")
                status, code, answer, _ = rpc(self.daemon, "GetDNSZones", {"session": session})
                self.assertEqual((status, code), (200, None), answer)
                self.assertEqual(self.outcomes("Login"), ["answered"])
                self.assertEqual(self.outcomes("XMLCommand"), ["answered"])

    def test_a_link_quiet_for_longer_than_the_deadline_carries_the_next_command(self):
        # A session without traffic for twice the deadline, no keep-alives from the central
        # server: its link is quiet, not broken, and the next command goes over it.
        session = log_in(self.daemon)
        self.standin.control("clear")
        time.sleep(2 * CENTRAL_TIMEOUT_S)  # the quiet the test is about, not a wait for an event
        status, code, answer, _ = rpc(self.daemon, "GetDNSZones", {"session": session})
        self.assertEqual((status, code), (200, None), answer)
        self.assertEqual(self.requests(), ["XMLCommand"])


class HungCentralServer(LinkTestCase):
    """A central server that accepts connections and never says a word, not even the secure
    channel's handshake: every request that needs a new connection to it ends at
    CentralTimeout with 504 (the handshake's own 15 s would come much later, as 502)."""

    def test_a_login_a_sessions_command_and_a_basic_command_end_at_the_deadline(self):
        session = log_in(self.daemon)
        # The session's connection goes (a time-out retires it): its next command needs a
        # new one.
        self.retire(session)
        self.standin.control("mute on")
        try:
            cases = {
                "a login": lambda: rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"}),
                "a session's command": lambda: rpc(self.daemon, "GetDNSZones", {"session": session}),
                "a Basic command": lambda: self.basic_zones(),
            }
            for what, run in cases.items():
                with self.subTest(what):
                    muted = self.standin.control("wait-muted 0 0")["muted"]
                    self.assert_time_out(run(), "Login")
                    # The daemon had reached the central server, which said nothing.
                    self.assertTrue(self.standin.control("wait-muted %d 60000" % (muted + 1))["ok"])
        finally:
            self.standin.control("mute off")
        # Back: the session logs in again and runs its command.
        status, code, answer, _ = rpc(self.daemon, "GetDNSZones", {"session": session})
        self.assertEqual((status, code), (200, None), answer)

    def test_commands_that_wait_for_one_re_login_end_at_their_deadline_too(self):
        # Three commands of a session whose connection went: one logs in again, the others
        # wait for it (and, as it brought no connection, try in what is left of their own
        # time), and each ends at its deadline, never later and never as a broken link.
        session = log_in(self.daemon)
        self.retire(session)
        self.standin.control("mute on")
        answers = []
        lock = threading.Lock()

        def command():
            answer = rpc(self.daemon, "GetDNSZones", {"session": session})
            with lock:
                answers.append(answer)

        threads = [threading.Thread(target=command) for _ in range(3)]
        try:
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(scaled(HANG_S))
            self.assertGreaterEqual(self.standin.control("wait-muted 0 0")["muted"], 1)
        finally:
            self.standin.control("mute off")
        self.assertEqual([(status, code) for status, code, _, _ in answers], [(504, 258)] * 3)
        self.assertTrue(all(seconds >= FLOOR_S for _, _, _, seconds in answers), answers)

    def basic_zones(self):
        status, _, text, seconds = call(self.daemon, "GET", "/api/dnsZones",
                                        headers={"Authorization": basic("demo", "demo")})
        body = json.loads(text)
        return status, body.get("error", {}).get("code"), body, seconds


class FlappingLink(LinkTestCase):
    """A link to the central server that breaks as soon as a session has logged in over it,
    while sessions send commands: a command whose tries both fail without running (its
    connection found broken, and the re-login's too) is the gateway's failure, 502 with 515,
    and one written to a link that broke meanwhile 502 with 514; no session ends for it (none
    hears 5003), and once the link holds, each session's next command runs."""

    SESSIONS = 16
    COMMANDS = 3

    def test_sessions_outlive_a_flapping_link(self):
        sessions = [log_in(self.daemon) for _ in range(self.SESSIONS)]
        answers = []
        lock = threading.Lock()

        def commands(session):
            for _ in range(self.COMMANDS):
                status, code, _, _ = rpc(self.daemon, "GetDNSZones", {"session": session})
                with lock:
                    answers.append((status, code))

        self.hang_up()
        self.standin.control("close-after Login -1")
        try:
            threads = [threading.Thread(target=commands, args=(session,)) for session in sessions]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(scaled(HANG_S))
        finally:
            self.standin.control("close-after Login 0")
        self.assertEqual(len(answers), self.SESSIONS * self.COMMANDS)
        # A command that reached the stand-in before the link went may have run and been answered.
        self.assertEqual(set(answers) - {(502, 515), (502, 514), (200, None)}, set(), answers)
        for session in sessions:
            self.assertEqual(rpc(self.daemon, "GetDNSZones", {"session": session})[:2], (200, None))


class PasswordChangeBehindOneAddress(LinkTestCase):
    """An office behind one address holds twelve sessions of one user when the password
    changes: the first session's re-login meets the central server's refusal, which counts
    once as a failed login of the address; the others end with it without asking the central
    server, which counts nothing. The user's login with the new password, and another user's,
    go on from that address."""

    SOURCE = "127.0.0.61"

    def test_one_refusal_is_one_failed_login(self):
        self.standin.control("user office old")
        sessions = [log_in(self.daemon, "office", "old", self.SOURCE) for _ in range(12)]
        self.standin.control("user office new")
        self.hang_up()
        self.standin.control("clear")
        for session in sessions:
            self.assertEqual(rpc(self.daemon, "GetDNSZones", {"session": session}, self.SOURCE)[:2], (401, 16394))
        self.assertEqual(self.outcomes("Login"), ["refused 16394"])
        for user, password in (("office", "new"), ("demo", "demo")):
            with self.subTest(user=user):
                status, code, answer, _ = rpc(self.daemon, "Login", {"loginName": user, "password": password},
                                              self.SOURCE)
                self.assertEqual((status, code), (200, None), answer)


class OneTimePerRequest(LinkTestCase):
    """A request has one CentralTimeout at the central server, whatever its steps: a Basic
    request's login and its command, or a session's re-login and its command, each held by the
    central server for 0.6 of it, end at the request's deadline with the gateway's time-out of
    the command, where a deadline for each step would have seen the command answered."""

    # Grown with the machine's slowness: one held step and a new connection's login must end
    # well within it.
    TIMEOUT_S = max(3, math.ceil(scaled(3)))
    HELD_MS = TIMEOUT_S * 600
    preferences = dict(LinkTestCase.preferences, CentralTimeout=str(TIMEOUT_S))

    def setUp(self):
        log_in(self.daemon)  # the model is known before any step is held

    def assert_command_late(self, answer):
        status, code, body, seconds = answer
        self.assertEqual((status, code), (504, 258), body)
        self.assertEqual(body["error"]["message"], LATE % "XMLCommand")
        self.assertGreaterEqual(seconds, self.TIMEOUT_S - 0.05)

    def test_a_basic_requests_login_and_command(self):
        self.standin.control("user basic secret")
        self.standin.control("clear")
        self.standin.control("delay %d 2 Login,XMLCommand" % self.HELD_MS)
        status, _, text, seconds = call(self.daemon, "GET", "/api/dnsZones",
                                        headers={"Authorization": basic("basic", "secret")})
        body = json.loads(text)
        self.assert_command_late((status, body.get("error", {}).get("code"), body, seconds))
        self.assertEqual(self.outcomes("Login"), ["answered"])

    def test_a_login_before_the_body_and_the_command_after_it(self):
        # A body larger than a login needs: the Basic credentials log in as its head
        # arrives, and the command after the body has what the login left.
        self.standin.control("user upload secret")
        self.standin.control("delay %d 2 Login,XMLCommand" % self.HELD_MS)
        status, _, text, seconds = call(self.daemon, "POST", "/json", self.large_removal(),
                                        {"Content-Type": "application/json",
                                         "Authorization": basic("upload", "secret")})
        body = json.loads(text)
        self.assert_command_late((status, body.get("error", {}).get("code"), body, seconds))

    def test_the_time_a_body_takes_to_arrive_is_not_counted(self):
        # The same request, its body sent slowly for longer than CentralTimeout after its
        # head's login: that time passes at the client, and the command runs.
        self.standin.control("user slow secret")
        body = self.large_removal().encode()
        head = ("POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                "Authorization: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                % (basic("slow", "secret"), len(body))).encode()
        pieces = 10
        with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=scaled(HANG_S)) as connection:
            connection.sendall(head)
            for index in range(pieces):
                time.sleep(1.2 * self.TIMEOUT_S / pieces)  # the client's pace, not a wait for an event
                connection.sendall(body[index * len(body) // pieces:(index + 1) * len(body) // pieces])
            answer = raw_exchange(connection, b"", scaled(HANG_S))
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer[:300])

    @staticmethod
    def large_removal():
        """A JSON-RPC write larger than a login needs, with no session of its own."""
        return json.dumps({"jsonrpc": "2.0", "method": "RemoveObject", "id": 1,
                           "params": {"ref": "{#4-#1}", "saveComment": "x" * 100000}})

    def test_a_sessions_re_login_and_command(self):
        session = log_in(self.daemon)
        self.hang_up()
        self.standin.control("clear")
        self.standin.control("delay %d 2 Login,XMLCommand" % self.HELD_MS)
        self.assert_command_late(rpc(self.daemon, "GetDNSZones", {"session": session}))
        self.assertEqual(self.outcomes("Login"), ["answered"])
        # The session stays: its next command logs in again and runs.
        self.assertEqual(rpc(self.daemon, "GetDNSZones", {"session": session})[:2], (200, None))


class FrozenCentralServer(LinkTestCase):
    """A central server that stops reading while a session's large write goes to it: the
    daemon's send waits for room that never comes, and the write still ends at its deadline,
    its connection closed; the session's next command, sent while it waits, is not held
    behind it either."""

    def test_a_large_write_and_a_command_behind_it_end_at_their_deadlines(self):
        session = log_in(self.daemon)
        answers = {}

        def command(name, params):
            answers[name] = rpc(self.daemon, params.pop("method"), dict(params, session=session))

        self.standin.control("freeze on")
        self.standin.control("clear")
        large = threading.Thread(target=command, args=("large", large_write()))
        large.start()
        # The session's next command once the large one is at its connection: the stand-in
        # takes a packet of it before it stops.
        self.assertTrue(self.standin.control("wait-frozen 1 60000")["ok"])
        behind = threading.Thread(target=command, args=("behind", {"method": "GetDNSZones"}))
        behind.start()
        for thread in (large, behind):
            thread.join(scaled(HANG_S))
        self.assert_time_out(answers["large"], "XMLCommand")
        # The command behind it ends by its own deadline as the gateway's failure: a time-out
        # of its re-login (the large write's connection is closed, and the stand-in reads no
        # Connect), its own time-out where that came before the large write's connection was
        # closed (on a busy machine the two deadlines lie close), or, where its one packet went
        # out between two of the large write's before their send stopped, the broken link of
        # a command that may have run.
        status, code, body, _ = answers["behind"]
        self.assertIn((status, code, body["error"]["message"]),
                      ((504, 258, LATE % "Login"), (504, 258, LATE % "XMLCommand"),
                       (502, 514, "Network connection was unexpectedly broken.")))
        for name, (_, _, body, seconds) in answers.items():
            self.assertLess(seconds, CENTRAL_TIMEOUT_S + scaled(MARGIN_S), (name, body))
        self.standin.control("freeze off")
        # The large write's connection was closed: the session logs in again and runs.
        status, code, answer, _ = rpc(self.daemon, "GetDNSZones", {"session": session})
        self.assertEqual((status, code), (200, None), answer)


class FrozenAtTheStop(LinkTestCase):
    """SIGTERM while a session's large write waits in its send to a central server that
    stopped reading, with a CentralTimeout far beyond the stop's: the stop waits StopTimeout
    for it, then cuts it off, and the daemon ends with exit 0."""

    preferences = dict(LinkTestCase.preferences, CentralTimeout=str(HANG_S), StopTimeout=str(STOP_TIMEOUT_S))

    def test_the_stop_cuts_the_send_off_at_its_bound(self):
        session = log_in(self.daemon)
        answers = []
        self.standin.control("freeze on")
        write = threading.Thread(target=lambda: answers.append(self.cut_off_write(session)))
        write.start()
        self.assertTrue(self.standin.control("wait-frozen 1 60000")["ok"])
        started = time.monotonic()
        self.daemon.process.send_signal(signal.SIGTERM)
        code = self.daemon.process.wait(timeout=scaled(HANG_S))
        took = time.monotonic() - started
        write.join(scaled(HANG_S))
        self.assertEqual(code, 0)
        self.assertGreaterEqual(took, STOP_TIMEOUT_S - 0.05)
        self.assertLess(took, STOP_TIMEOUT_S + scaled(MARGIN_S))
        # Cut off without an answer, and counted so.
        self.assertEqual(answers, [None])
        self.assertIn("The stop cut off 1 request(s) under way.", self.daemon.log_text())

    def cut_off_write(self, session):
        """The large write's status, None when its connection closed without an answer."""
        params = large_write()
        try:
            return rpc(self.daemon, params.pop("method"), dict(params, session=session))[0]
        except (http.client.HTTPException, OSError):
            return None


class FailedDocuments(GoneCentralServerCase, LinkTestCase):
    """The WSDL, its documentation and the old WSDL route fail as the gateway: 502 or 504 with
    the fault of the SOAP 1.1 Server, no ETag, nothing a client or a cache may keep; and the
    daemon keeps nothing of a failure either. A request names the central server that is
    gone as its server."""

    PATHS = {"/WSDL": "GetWSDL", "/_oxwebext/oxwebext.dll?WSDL": "GetWSDL", "/WSDLDoc": "GetWSDLDoc"}

    @classmethod
    def gone_preferences(cls, server):
        return dict(LinkTestCase.preferences, AllowedCentralServers="*")

    def document(self, path, query=""):
        # The old route separates its query's parts with "?" as well.
        return call(self.daemon, "GET", path + ("?" + query if query else ""))

    def assert_failure(self, answer, status, code):
        got, fields, text, _ = answer
        self.assertEqual(got, status, text)
        self.assertEqual(soap_code(text), code, text)
        self.assertIn("<faultcode>soap:Server</faultcode>", text)
        self.assertNotIn("etag", fields)
        self.assertIn("no-store", fields.get("cache-control", ""))

    def test_a_central_server_gone_or_hung_is_the_gateways_failure(self):
        for path, request in self.PATHS.items():
            with self.subTest(path=path, central="gone"):
                self.assert_failure(self.document(path, "server=" + self.gone), 502, 515)
            with self.subTest(path=path, central="holding its answer"):
                self.standin.control("hold 1 " + request)
                answer = self.document(path)
                self.standin.control("release")
                self.assert_failure(answer, 504, 258)
                self.assertGreaterEqual(answer[3], FLOOR_S)
            with self.subTest(path=path, central="accepting and never answering"):
                self.standin.control("mute on")
                answer = self.document(path)
                self.standin.control("mute off")
                self.assert_failure(answer, 504, 258)
            with self.subTest(path=path, central="back"):
                # Nothing of the failures was kept: the document comes, and only it is tagged.
                status, fields, text, _ = self.document(path)
                self.assertEqual(status, 200, text)
                self.assertIsNone(soap_code(text))
                self.assertIn("etag", fields)
        # An HTML client reads the fault after the document type.
        status, fields, text, _ = self.document("/WSDLDoc", "server=" + self.gone)
        self.assertTrue(text.startswith("<!DOCTYPE HTML"), text)
        self.assertEqual(fields["content-type"], "text/html; charset=utf-8")


class RefusedRelogin(LinkTestCase):
    """A session whose password the central server refuses at its re-login (changed since the
    login) ends: that request hears the refusal (401, SOAP: the fault), later requests naming
    the session 5003, the refused password never reaches the central server again, and the
    refusal counts as a failed login of the request's address."""

    def session_of(self, user, source="127.0.0.1"):
        """A session of the user (password "old") whose next command logs in again."""
        self.standin.control("user %s old" % user)
        session = log_in(self.daemon, user, "old", source)
        self.retire(session, source)
        return session

    def test_the_request_hears_the_refusal_in_its_form_and_the_session_ends(self):
        forms = {
            "JSON-RPC": lambda session: rpc(self.daemon, "GetDNSZones", {"session": session})[:2],
            "REST": lambda session: self.rest_code(session),
            "SOAP 1.2": lambda session: self.soap_code(session),
        }
        for form, run in forms.items():
            with self.subTest(form):
                user = "changed-" + form.split()[0].replace("-", "").lower()
                session = self.session_of(user)
                self.standin.control("user %s new" % user)
                self.standin.control("clear")
                # SOAP answers faults with 200, as it does a refused login.
                self.assertEqual(run(session), (200 if form.startswith("SOAP") else 401, 16394))
                self.assertEqual(self.outcomes("Login"), ["refused 16394"])
                for later in forms.values():
                    self.assertEqual(later(session)[1], 5003)
                # Nothing more reached the central server: the password is not sent again.
                self.assertEqual(self.requests(), ["Connect", "Login"])

    def test_requests_together_send_the_refused_password_once(self):
        session = self.session_of("together")
        self.standin.control("user together new")
        self.standin.control("clear")
        answers = []
        lock = threading.Lock()
        body = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": session}, "id": 1})

        def command():
            status, fields, text, _ = call(self.daemon, "POST", "/json", body, {"Content-Type": "application/json"})
            with lock:
                answers.append((status, json.loads(text)["error"]["code"], "www-authenticate" in fields))

        threads = [threading.Thread(target=command) for _ in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(scaled(HANG_S))
        # Those that waited for the refused re-login hear what a later request hears: 400
        # with 5003, no challenge for credentials.
        self.assertEqual(sorted(answers), [(400, 5003, False)] * 5 + [(401, 16394, True)])
        self.assertEqual(self.outcomes("Login"), ["refused 16394"])

    def test_the_other_sessions_that_hold_a_refused_password_never_send_it(self):
        # One user's sessions, opened with one password from several addresses, and one
        # opened with the new password, each of which logs in again at its next command; the
        # central server refuses the old password at the first re-login.
        sources = ["127.0.0.%d" % (51 + number) for number in range(3)]
        sessions = [self.session_of("siblings", source) for source in sources]
        self.standin.control("user siblings new")
        renewed = log_in(self.daemon, "siblings", "new")
        self.retire(renewed)
        self.standin.control("clear")
        for session, source in zip(sessions, sources):
            # Each ends with the refusal, as the one whose re-login met it, and its password
            # does not reach the central server again.
            self.assertEqual(rpc(self.daemon, "GetDNSZones", {"session": session}, source)[:2], (401, 16394))
            self.assertEqual(rpc(self.daemon, "GetDNSZones", {"session": session}, source)[:2], (400, 5003))
        self.assertEqual(self.outcomes("Login"), ["refused 16394"])
        self.assertEqual(rpc(self.daemon, "GetDNSZones", {"session": renewed})[:2], (200, None))
        self.assertEqual(self.outcomes("Login"), ["refused 16394", "answered"])

    def test_the_refusal_counts_as_a_failed_login_of_the_address(self):
        source = "127.0.0.41"
        session = self.session_of("counted", source)
        bystander = self.session_of("bystander", source)
        self.standin.control("user counted new")
        # Nine wrong passwords from the address, then the refused re-login: ten failures.
        for _ in range(9):
            self.assertEqual(rpc(self.daemon, "Login", {"loginName": "demo", "password": "wrong"}, source)[:2],
                             (401, 16394))
        self.assertEqual(rpc(self.daemon, "GetDNSZones", {"session": session}, source)[:2], (401, 16394))
        self.standin.control("clear")
        # The address is paused: a login, and a re-login of another session, from it hear so
        # at once, and nothing reaches the central server.
        for what, params in (("a login", ("Login", {"loginName": "demo", "password": "demo"})),
                             ("a re-login", ("GetDNSZones", {"session": bystander}))):
            with self.subTest(what):
                status, code, _, _ = rpc(self.daemon, *params, source=source)
                self.assertEqual((status, code), (429, 5029))
        self.assertEqual(self.requests(), [])

    def rest_code(self, session):
        status, _, text, _ = call(self.daemon, "GET", "/api/dnsZones?session=" + session)
        return status, json.loads(text).get("error", {}).get("code")

    def soap_code(self, session):
        status, _, text, _ = call(self.daemon, "POST", "/Soap", soap_body("GetDNSZones", [("session", session)], SOAP12),
                                  {"Content-Type": "application/soap+xml"})
        return status, soap_code(text)


if __name__ == "__main__":
    unittest.main()
