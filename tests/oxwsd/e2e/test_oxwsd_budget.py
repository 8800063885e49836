"""What a request costs oxwsd against its bytes, measured on the process: a stranger's body
larger than a login needs is refused unread (SOAP and JSON-RPC: read as far as its address's
part of the budget goes, for the session it may name); a body of ones whose tree would pass
its limit is refused before the tree is built, so that the daemon's peak memory stays a
small multiple of the bodies, one and eight at once, and its CPU grows with the bytes; the
attributes of one element cost no more CPU than text of their bytes; multi-references are
charged for the copies they make, however their "href" is spelt; a spent budget is answered
503 with Retry-After in the request's form, strangers leave known users room and one
address's strangers leave other addresses theirs; a body is charged with the bytes that
arrive, and one user's requests share one part whatever sessions they run under, so that a
session's trickled uploads, a user's uploads on many sessions and a crowd of padded logins
leave other users answered; a parse whose client has gone is abandoned.

OX_BUDGET_BODY_MB sets the size of the bodies of ones (default 2; the figures of the
README's measurements use 10 on a release build)."""

import base64
import json
import os
import select
import socket
import threading
import time
import unittest

from oxwsd_run import DaemonTestCase, json_rpc, scaled, split_answer, wait_until

MB = 1024 * 1024
BODY = int(float(os.environ.get("OX_BUDGET_BODY_MB", "2")) * MB)
ATTRIBUTES = 60000
# The aim: a peak within this many times the bodies of the requests at once.
PEAK_FACTOR = 32
TOO_LARGE = "HTTP/1.1 500 Request is too large to accept."
# A stranger's command too large for a stranger where Basic is enabled: the challenge.
CHALLENGE = b"HTTP/1.1 401 Unauthorized"
BASIC = "Basic " + base64.b64encode(b"demo:demo").decode()
BUSY_TEXT = "The daemon is busy: the memory for requests is spent. Try again later."
# A body announced larger than a stranger's part whose first 64 KB name no live session.
SESSION_NOT_AT_START = 5032
# Bounds that only end a hung run.
HANG_S = 120
# The length that 25 bodies announce to take all but a few bytes of the default budget
# (each with its NUL).
WHOLE_BUDGET_IN_25 = 512 * MB // 25 - 1


def status_bytes(pid, field):
    with open("/proc/%d/status" % pid, encoding="ascii") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no %s for %d" % (field, pid))


def reset_peak(pid):
    """Starts the peak of resident memory (VmHWM) afresh, where the kernel lets it be."""
    try:
        with open("/proc/%d/clear_refs" % pid, "w", encoding="ascii") as refs:
            refs.write("5")
    except OSError:
        pass


def cpu_seconds(pid):
    """User plus system time of the whole process, from /proc/<pid>/stat."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def call_of_ones(size):
    """The JSON-RPC call of the finding: an array of ones in its parameters, size bytes."""
    start = b'{"jsonrpc":"2.0","method":"GetDNSZones","params":{"a":[1'
    end = b']},"id":1}'
    return start + b",1" * ((size - len(start) - len(end)) // 2) + end


def padded_call(size):
    call = b'{"jsonrpc":"2.0","method":"GetDNSZones","params":{},"id":1}'
    return call + b" " * (size - len(call))


def head(target, length, fields=(), content_type="application/json", close=True):
    lines = ["POST %s HTTP/1.1" % target, "Host: ws", "Content-Type: " + content_type,
             "Content-Length: %d" % length] + (["Connection: close"] if close else []) + list(fields)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def forwarded_for(address):
    """The field with which the trusted proxy on 127.0.0.1 names its client."""
    return "X-Forwarded-For: " + address


def call_from(port, address, method, params):
    """A JSON-RPC call of a client behind the trusted proxy, on its own connection."""
    body = json.dumps({"jsonrpc": "2.0", "method": method, "params": params, "id": 1}).encode()
    return post(port, "/json", body, (forwarded_for(address),))


def padded_login():
    """A wrong login padded to 8 KB with an array of ones among its parameters: a tree of
    almost 2 MB, more than a login needs. Measured as a stranger's once was, 64 of them
    would fill the strangers' quarter of the default budget to within 3 KB, less than a
    login needs."""
    body = (b'{"jsonrpc":"2.0","method":"login","params":{"loginName":"demo","password":"wrong","pad":[1'
            + b",1" * 3917 + b']},"id":1}')
    return body + b" " * (8192 - len(body))


def crowd_beside_a_login(port, body, count, crowd, address):
    """count posts of the body from the address crowd at once and, once each has sent its
    request, a login of demo from the other address: the crowd's answers, the login's and
    its seconds."""
    answers = [None] * count
    login = {}
    sent = threading.Semaphore(0)

    def send(index):
        answers[index] = post(port, "/json", body, (forwarded_for(crowd),), sent=sent.release)

    def log_in():
        begun = time.monotonic()
        login["answer"] = call_from(port, address, "login", {"loginName": "demo", "password": "demo"})
        login["seconds"] = time.monotonic() - begun

    senders = [threading.Thread(target=send, args=(index,)) for index in range(count)]
    for sender in senders:
        sender.start()
    for _ in range(count):
        if not sent.acquire(timeout=scaled(HANG_S)):
            raise AssertionError("the crowd did not send its requests")
    senders.append(threading.Thread(target=log_in))
    senders[-1].start()
    for sender in senders:
        sender.join()
    return answers, login["answer"], login["seconds"]


def read_answer(connection):
    """The bytes until the daemon closes; what came when it reset the connection instead."""
    connection.settimeout(HANG_S)
    received = b""
    while True:
        try:
            piece = connection.recv(65536)
        except (ConnectionResetError, socket.timeout):
            break
        if not piece:
            break
        received += piece
    return received


def post(port, target, body, fields=(), content_type="application/json", body_first=True, sent=None):
    """One request on its own connection; the answer's bytes. With body_first false the head
    goes alone and the answer is read before the body is offered, as a client that waits
    for its refusal. sent: called once the request has gone out, before its answer is read."""
    with socket.create_connection(("127.0.0.1", port), timeout=HANG_S) as connection:
        connection.sendall(head(target, len(body), fields, content_type))
        if not body_first:
            answer = read_answer(connection)
            return answer
        try:
            connection.sendall(body)
        except OSError:
            pass
        if sent:
            sent()
        return read_answer(connection)


class Measured:
    """The daemon's peak resident memory over what it held before, and its CPU, while the
    block runs."""

    def __init__(self, pid):
        self.pid = pid

    def __enter__(self):
        reset_peak(self.pid)
        self.before = status_bytes(self.pid, "VmRSS")
        self.cpu = cpu_seconds(self.pid)
        return self

    def __exit__(self, *_):
        self.peak = status_bytes(self.pid, "VmHWM") - self.before
        self.cpu = cpu_seconds(self.pid) - self.cpu


class RequestCost(DaemonTestCase):
    log_level = 3

    def request_names(self):
        return self.standin.request_names()

    def test_a_strangers_body_larger_than_a_login_needs_is_refused_unread(self):
        before = len(self.request_names())
        # With Basic enabled, the challenge in place of the too-large answer: unread for REST.
        answer = post(self.daemon.port, "/api/dnsZones", call_of_ones(BODY), body_first=False)
        self.assertTrue(answer.startswith(CHALLENGE), answer[:100])
        # SOAP and JSON-RPC read it, to find the session it may name, as far as the part of
        # its address could hold it; a longer one only as far as its first 64 KB, which name
        # none here: challenged, and told where to name it.
        with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S) as connection:
            connection.sendall(head("/json", 16 * MB) + padded_call(65536))
            answer = read_answer(connection)
        self.assertTrue(answer.startswith(CHALLENGE), answer[:100])
        self.assertEqual(json.loads(split_answer(answer.decode())[2])["error"]["code"], SESSION_NOT_AT_START)
        answer = post(self.daemon.port, "/json", call_of_ones(BODY))
        self.assertTrue(answer.startswith(CHALLENGE), answer[:100])
        answer = post(self.daemon.port, "/json", padded_call(8192))
        self.assertTrue(answer.startswith(b"HTTP/1.1 401 "), answer[:100])
        answer = post(self.daemon.port, "/json", padded_call(65536))
        self.assertTrue(answer.startswith(b"HTTP/1.1 401 "), answer[:100])
        self.assertEqual(len(self.request_names()), before)

    def test_a_latin1_body_is_measured_by_the_bytes_it_was_sent_in(self):
        # An ISO 8859-1 SOAP command with Basic credentials on a new connection: within a
        # stranger's 64 KB as sent, its UTF-8 copy far beyond (each of its characters above
        # U+007F takes two bytes there). It is logged in and relayed as any other.
        envelope = (b'<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>'
                    b'<GetDNSZones><filter>%s</filter></GetDNSZones></soap:Body></soap:Envelope>')
        for size, high in ((40000, 30000), (65000, 60000)):
            with self.subTest(size):
                body = envelope % (b"\xe9" * high + b"a" * (size - len(envelope) + 2 - high))
                self.assertEqual(len(body), size)
                before = len(self.request_names())
                answer = post(self.daemon.port, "/Soap", body, ("Authorization: " + BASIC,),
                              content_type="text/xml; charset=iso-8859-1")
                self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"), answer[:300])
                self.assertNotIn(b"<errorcode>5030</errorcode>", answer)
                relayed = self.request_names()[before:]
                self.assertEqual((relayed.count("Login"), relayed[-1]), (1, "XMLCommand"), relayed)

    def ones_at_once(self, count, fields):
        """count requests of ones at once; their answers and what they cost."""
        body = call_of_ones(BODY)
        answers = [None] * count

        def send(index):
            answers[index] = post(self.daemon.port, "/json", body, fields)

        with Measured(self.daemon.process.pid) as cost:
            senders = [threading.Thread(target=send, args=(index,)) for index in range(count)]
            for sender in senders:
                sender.start()
            for sender in senders:
                sender.join()
        return answers, cost

    def test_bodies_of_ones_cost_a_small_multiple_of_their_bytes(self):
        for fields, who, refusal in (((), "no credentials", CHALLENGE),
                                     (("Authorization: " + BASIC,), "valid Basic credentials", TOO_LARGE.encode())):
            for count in (1, 8):
                answers, cost = self.ones_at_once(count, fields)
                for answer in answers:
                    # Strangers of one address may find its part of the budget spent.
                    refusals = (refusal,) if fields else (refusal, b"HTTP/1.1 503 ")
                    self.assertTrue(answer.startswith(refusals), answer[:100])
                print("\n%d x %.0f MB of ones, %s: peak %.1f MB over the baseline (%.2f times the bodies), "
                      "CPU %.3f s" % (count, BODY / MB, who, cost.peak / MB, cost.peak / (count * BODY), cost.cpu))
                self.assertLess(cost.peak, PEAK_FACTOR * count * BODY, who)

    def mean_cpu_seconds(self, send, floor_s=0.3, most=100):
        """The daemon's mean CPU for one request: sent until the requests took floor_s."""
        spent = 0.0
        for count in range(1, most + 1):
            before = cpu_seconds(self.daemon.process.pid)
            send()
            spent += cpu_seconds(self.daemon.process.pid) - before
            if spent >= floor_s:
                break
        return spent / count

    def test_the_cpu_of_ones_grows_with_their_bytes(self):
        # On a session that the query names: no login adds its cost to each request.
        _, answer = json_rpc(self.daemon, "login", {"loginName": "demo", "password": "demo"})
        target = "/json?session=" + answer["result"]["session"]

        def sender(size):
            body = call_of_ones(size)
            return lambda: self.assertTrue(post(self.daemon.port, target, body).startswith(TOO_LARGE.encode()))

        single = self.mean_cpu_seconds(sender(BODY))
        double = self.mean_cpu_seconds(sender(2 * BODY))
        print("\nCPU of ones on a session: %.4f s for %.0f MB, %.4f s for %.0f MB"
              % (single, BODY / MB, double, 2 * BODY / MB))
        self.assertLess(double / single, 3)

    def test_attributes_cost_no_more_cpu_than_text_of_their_bytes(self):
        attributes = b"<params><a" + b"".join(b' b%d=""' % i for i in range(ATTRIBUTES)) + b"/></params>"
        text = b"<params><a>" + b"x" * (len(attributes) - 23) + b"</a></params>"
        members = b'{"a":{' + b",".join(b'"@m%d":""' % i for i in range(ATTRIBUTES)) + b"}}"
        fields = ("Authorization: " + BASIC,)
        answers = {}

        def sender(name, body, content_type):
            def send():
                answers[name] = post(self.daemon.port, "/api/dnsZones", body, fields, content_type)
            return send

        with Measured(self.daemon.process.pid) as cost:
            attribute_cpu = self.mean_cpu_seconds(sender("attributes", attributes, "application/xml"))
        member_cpu = self.mean_cpu_seconds(sender("members", members, "application/json"))
        text_cpu = self.mean_cpu_seconds(sender("text", text, "application/xml"))
        self.assertTrue(answers["attributes"].startswith(TOO_LARGE.encode()), answers["attributes"][:100])
        self.assertTrue(answers["members"].startswith(TOO_LARGE.encode()), answers["members"][:100])
        self.assertFalse(answers["text"].startswith(TOO_LARGE.encode()), answers["text"][:100])
        print("\n%d attributes of one element (%d bytes), valid Basic credentials: CPU %.4f s, peak %.1f MB over "
              "the baseline; %d \"@\" members %.4f s; text of the same bytes %.4f s"
              % (ATTRIBUTES, len(attributes), attribute_cpu, cost.peak / MB, ATTRIBUTES, member_cpu, text_cpu))
        self.assertLess(attribute_cpu, 3 * text_cpu)
        self.assertLess(member_cpu, 3 * text_cpu)


class AnotherUser:
    """For a test case with a daemon: another user logs in and runs a command, from another
    address, each answered."""

    def assert_another_user_answered(self, address):
        answer = call_from(self.daemon.port, address, "login", {"loginName": "admin", "password": "admin-secret"})
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"), answer[:200])
        session = json.loads(split_answer(answer.decode("latin-1"))[2])["result"]["session"]
        answer = call_from(self.daemon.port, address, "GetDNSZones", {"session": session})
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"), answer[:200])


class SpentBudget(AnotherUser, DaemonTestCase):
    """A budget of 16 MB: one upload holds most of it; strangers share 4 MB, those of one
    address 512 KB."""

    log_level = 3
    preferences = {"RequestMemoryBudget": "16"}

    def hold(self, size, fields, sent=16):
        """A connection whose body of size bytes has begun to arrive: the bytes sent of it are
        charged, with the buffer's step ahead of them."""
        connection = socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S)
        connection.sendall(head("/json", size, fields) + b'{"jsonrpc":"2.0"' + b" " * (sent - 16))
        return connection

    def test_a_spent_budget_is_answered_busy_in_the_requests_form(self):
        # Another user's upload holds all but 10 KB: less than the first step of a body.
        holder = self.hold(16 * MB - 10240, ("Authorization: Basic " + base64.b64encode(b"admin:admin-secret").decode(),),
                           sent=16 * MB - 20480)
        known = ("Authorization: " + BASIC,)
        try:
            self.daemon.wait_until_read("the holder's body to arrive")
            body = padded_call(2 * MB)
            for target, content_type, part in (
                    ("/json", "application/json",
                     '{"jsonrpc":"2.0","error":{"code":260,"message":"%s"},"id":null}' % BUSY_TEXT),
                    ("/api/dnsZones", "application/json", '{"error":{"code":260,"message":"%s"}}' % BUSY_TEXT),
                    ("/Soap", "text/xml", "<errorcode>260</errorcode>")):
                answer = post(self.daemon.port, target, body, known, content_type, body_first=False)
                status, fields, text = split_answer(answer.decode("latin-1"))
                self.assertEqual(status, "HTTP/1.1 503 Service Unavailable", target)
                self.assertEqual(fields.get("retry-after"), "2", target)
                self.assertIn(part, text, target)
        finally:
            holder.close()
        # The holder gone, its memory is free again.
        wait_until(lambda: not post(self.daemon.port, "/json", padded_call(2 * MB), known).startswith(b"HTTP/1.1 503"),
                   HANG_S, "the budget to have room again")

    def test_strangers_leave_known_users_room_and_other_addresses_theirs(self):
        strangers = []
        step = 65537  # what a stranger's body of 64 KB holds from its first byte on
        largest = padded_call(65536)

        def answer_from(address):
            return post(self.daemon.port, "/json", largest, (forwarded_for(address),))

        try:
            # One address's strangers hold its part: 7 bodies of 64 KB.
            for _ in range(7):
                strangers.append(self.hold(65536, (forwarded_for("198.51.100.1"),)))
            self.daemon.wait_until_read("the strangers' bodies to arrive")
            self.assertTrue(answer_from("198.51.100.1").startswith(b"HTTP/1.1 503 Service Unavailable"))
            self.assertFalse(answer_from("198.51.100.2").startswith(b"HTTP/1.1 503 "))
            # Eight more addresses do the same: the strangers' quarter is spent.
            for address in range(2, 10):
                for _ in range(7):
                    strangers.append(self.hold(65536, (forwarded_for("198.51.100.%d" % address),)))
            self.daemon.wait_until_read("the strangers' bodies to arrive")
            self.assertLess(4 * MB - 63 * step, step)
            self.assertTrue(answer_from("198.51.100.20").startswith(b"HTTP/1.1 503 Service Unavailable"))
            # A known user has the rest.
            answer = post(self.daemon.port, "/json", padded_call(2 * MB), ("Authorization: " + BASIC,))
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"), answer[:200])
        finally:
            for connection in strangers:
                connection.close()


    def test_a_users_uploads_on_many_sessions_share_its_part(self):
        # One user logs in 18 sessions and sends all but the last byte of an upload on each,
        # one after the other: each upload's buffer an eighth of the budget (with its NUL), so
        # that eight of them would leave no room for anyone. They share the user's part
        # (2 MB): the first holds it, the others are answered busy.
        length = 16 * MB // 8 - 1
        sessions = [json_rpc(self.daemon, "login", {"loginName": "demo", "password": "demo"})[1]["result"]["session"]
                    for _ in range(18)]
        uploads = []
        try:
            for session in sessions:
                connection = socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S)
                uploads.append(connection)
                try:
                    connection.sendall(head("/json?session=" + session, length) + b'{"jsonrpc":"2.0"'
                                       + b" " * (length - 17))
                except OSError:
                    pass  # answered busy: the user's part is spent
                self.daemon.wait_until_read("the upload's bytes to arrive")
            self.assert_another_user_answered("198.51.100.31")
        finally:
            for connection in uploads:
                connection.close()


class Shares(AnotherUser, DaemonTestCase):
    """The default budget of 512 MB: a user (all its sessions) holds 64 MB at most with more
    than one request, the strangers of one address 16 MB."""

    log_level = 3

    def test_a_sessions_trickled_uploads_leave_other_users_answered(self):
        _, answer = json_rpc(self.daemon, "login", {"loginName": "demo", "password": "demo"})
        target = "/json?session=" + answer["result"]["session"]
        tricklers = []
        try:
            # 25 uploads of one session announce what together is the whole budget, and trickle.
            for _ in range(25):
                connection = socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S)
                connection.sendall(head(target, WHOLE_BUDGET_IN_25) + b'{"jsonrpc":"2.0"')
                tricklers.append(connection)
            for _ in range(4):
                time.sleep(0.25)
                for connection in tricklers:
                    connection.sendall(b" ")
            self.assert_another_user_answered("198.51.100.30")
            # The trickled uploads are still being read: none was answered.
            for connection in tricklers:
                connection.sendall(b" ")
            self.daemon.wait_until_read("the trickled bytes to arrive")
            self.assertEqual(select.select(tricklers, [], [], 0)[0], [])
        finally:
            for connection in tricklers:
                connection.close()
        self.assertNotIn("answered busy", self.daemon.log_text())

    def test_padded_stranger_logins_leave_another_addresss_login_answered(self):
        self.standin.control("delay 3000 100 Login")
        try:
            before = self.standin.request_names().count("Login")
            answers, login, _ = crowd_beside_a_login(self.daemon.port, padded_login(), 68, "198.51.100.40",
                                                     "198.51.100.41")
        finally:
            self.standin.control("delay 0 0")
        self.assertTrue(login.startswith(b"HTTP/1.1 200 OK"), login[:200])
        # Too large for a stranger: with Basic enabled, a SOAP or JSON-RPC body so refused
        # after its pass is challenged, as its command is not told apart there.
        for answer in answers:
            self.assertTrue(answer.startswith(CHALLENGE), answer[:100])
        # Only the honest login reached the central server.
        self.assertEqual(self.standin.request_names().count("Login") - before, 1)

    def test_strangers_bodies_read_for_their_session_leave_other_addresses_logins_answered(self):
        # Eight addresses each send a SOAP body that names no session, announced as long as
        # their part of the budget, and stop when its buffer has grown to that part: together
        # they would hold the strangers' quarter.
        size = 16 * MB - 2
        senders = []
        try:
            for index in range(8):
                connection = socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S)
                connection.sendall(head("/Soap", size, (forwarded_for("203.0.113.%d" % (index + 1)),), "text/xml",
                                        close=False) + b"<s:Envelope")
                senders.append(connection)
            for connection in senders:
                try:
                    connection.sendall(b" " * (8 * MB + 65536))
                except OSError:
                    pass  # answered busy: its body is left unread
            self.daemon.wait_until_read()
            answer = call_from(self.daemon.port, "198.51.100.50", "login", {"loginName": "demo", "password": "demo"})
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"), answer[:200])
        finally:
            for connection in senders:
                connection.close()

    def test_multi_reference_copies_are_bounded_however_href_is_spelt(self):
        # A text of 10 KB that every level references twice more: some 4,000 copies, unless
        # they are stopped. Without credentials, from a stranger: copies beyond a login's tree
        # are refused.
        text = "t" * 10000
        for separator in (" ", "", "\f", "\v"):
            envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
                        '<GetDNSZones><filter q="1"%shref="#l0"/></GetDNSZones>' % separator)
            for level in range(12):
                envelope += ('<m id="l%d"><a q="1"%shref="#l%d"/><b q="1"%shref="#l%d"/></m>'
                             % (level, separator, level + 1, separator, level + 1))
            envelope += '<m id="l12">%s</m></s:Body></s:Envelope>' % text
            with Measured(self.daemon.process.pid) as cost:
                answer = post(self.daemon.port, "/Soap", envelope.encode(), content_type="text/xml")
            with self.subTest(separator=separator):
                self.assertTrue(answer.startswith(TOO_LARGE.encode()), answer[:100])
                print("\nA stranger's multi-references of a 10 KB text, href after %r: peak %.1f MB over the "
                      "baseline" % (separator, cost.peak / MB))
                self.assertLess(cost.peak, 8 * MB)


class Copies(DaemonTestCase):
    """A budget of 32 MB: a body not in UTF-8 is charged for its copy in UTF-8 before that is made."""

    log_level = 3
    preferences = {"RequestMemoryBudget": "32"}

    def test_a_copy_that_finds_no_room_is_never_made(self):
        # A known user's SOAP body of 12 MB in ISO 8859-1, each byte a character that takes
        # two in UTF-8: body and copy together would pass the budget.
        body = b'<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><GetDNSZones>' + \
            b"\xe9" * (12 * MB) + b"</GetDNSZones></s:Body></s:Envelope>"
        with Measured(self.daemon.process.pid) as cost:
            answer = post(self.daemon.port, "/Soap", body, ("Authorization: " + BASIC,), "text/xml")
        self.assertTrue(answer.startswith(TOO_LARGE.encode()), answer[:100])
        print("\nA body of 12 MB whose copy would pass the budget of 32 MB: peak %.1f MB over the baseline"
              % (cost.peak / MB))
        # The body's buffer, at its last step the old one beside the new one, and no copy:
        # the copy alone would add twice the body.
        self.assertLess(cost.peak, 4 * 12 * MB)


class LargeBodiesNameTheirSession(DaemonTestCase):
    """Uploads of 17 MB, more than the strangers of one address may send (16 MB) and less than
    MaxContentSize (30 MB), each on a new connection, as Python's requests without a Session
    sends them: one whose first 64 KB name a live session (JSON-RPC's params.session, SOAP's
    session) is that session's and runs; one that names it only further on is answered with
    what to do (error 5032, with the challenge where Basic is enabled), nothing relayed."""

    log_level = 3
    SIZE = 17 * MB
    SOAP = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><GetDNSZones>'
            '%s</GetDNSZones></s:Body></s:Envelope>')
    JSON = '{"jsonrpc":"2.0","method":"GetDNSZones","params":{%s},"id":1}'

    def setUp(self):
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"})
        self.assertEqual(status, 200, answer)
        self.session = answer["result"]["session"]
        self.standin.control("clear")

    def upload(self, path, body, content_type):
        body = body.encode()
        body += b" " * (self.SIZE - len(body))
        return split_answer(post(self.daemon.port, path, body, content_type=content_type).decode("latin-1"))

    def test_a_session_named_at_the_start_makes_the_upload_its_own(self):
        session_json = '"session":"%s"' % self.session
        pad_json = '"pad":"%s"' % ("x" * 70000)
        session_xml = "<session>%s</session>" % self.session
        pad_xml = "<pad>%s</pad>" % ("x" * 70000)
        cases = (
            ("JSON-RPC, session at the start", "/json", self.JSON % session_json, "application/json", "200"),
            ("SOAP, session at the start", "/Soap", self.SOAP % session_xml, "text/xml", "200"),
            ("JSON-RPC, session after 64 KB", "/json", self.JSON % (pad_json + "," + session_json), "application/json",
             "401"),
            ("SOAP, session after 64 KB", "/Soap", self.SOAP % (pad_xml + session_xml), "text/xml", "401"),
        )
        for what, path, body, content_type, expected in cases:
            with self.subTest(what):
                status, fields, text = self.upload(path, body, content_type)
                print("%s, 17 MB on a new connection: %s" % (what, status))
                self.assertEqual(status.split()[1], expected, text[:300])
                if expected == "401":
                    self.assertIn("www-authenticate", fields)
                    self.assertIn(str(SESSION_NOT_AT_START), text)
                    self.assertIn("first 64 KB of the body", text)
                    self.assertNotIn("Missing Session ID.", text)
        self.assertEqual(self.standin.request_names().count("XMLCommand"), 2)


class AbandonedParse(DaemonTestCase):
    log_level = 3

    def test_a_parse_whose_client_has_gone_is_abandoned(self):
        record = b'{"name":"' + b"x" * 100 + b'"}'
        body = b'{"jsonrpc":"2.0","method":"GetDNSZones","params":{"a":[' + b",".join([record] * 40000) + b']},"id":1}'
        with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S) as connection:
            connection.sendall(head("/json", len(body), ("Authorization: " + BASIC,)) + body)
        line = "abandoned by their clients while their bodies were measured: 1 since"
        wait_until(lambda: line in self.daemon.log_text(), HANG_S,
                   "the daemon to abandon the parse")
        self.assertNotIn("GetDNSZones", self.standin.request_names())


if __name__ == "__main__":
    unittest.main()
