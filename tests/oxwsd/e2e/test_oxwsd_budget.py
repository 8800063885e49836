"""What a request costs oxwsd against its bytes, measured on the process: a stranger's body
larger than a login needs is refused unread; a body of ones whose tree would pass its limit
is refused before the tree is built, so that the daemon's peak memory stays a small multiple
of the bodies, one and eight at once, and its CPU grows with the bytes; the attributes of
one element cost no more CPU than text of their bytes; a spent budget is answered 503 with
Retry-After in the request's form, and strangers leave known users room; a parse whose
client has gone is abandoned.

OX_BUDGET_BODY_MB sets the size of the bodies of ones (default 2; the figures of the
README's measurements use 10 on a release build)."""

import base64
import os
import socket
import threading
import time
import unittest

from oxwsd_run import DaemonTestCase, json_rpc, split_answer, wait_until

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
# Bounds that only end a hung run.
HANG_S = 120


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


def head(target, length, fields=(), content_type="application/json"):
    lines = ["POST %s HTTP/1.1" % target, "Host: ws", "Content-Type: " + content_type,
             "Connection: close", "Content-Length: %d" % length] + list(fields)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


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


def post(port, target, body, fields=(), content_type="application/json", body_first=True):
    """One request on its own connection; the answer's bytes. With body_first false the head
    goes alone and the answer is read before the body is offered, as a client that waits
    for its refusal."""
    with socket.create_connection(("127.0.0.1", port), timeout=HANG_S) as connection:
        connection.sendall(head(target, len(body), fields, content_type))
        if not body_first:
            answer = read_answer(connection)
            return answer
        try:
            connection.sendall(body)
        except OSError:
            pass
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
        # With Basic enabled, the challenge in place of the too-large answer.
        answer = post(self.daemon.port, "/json", call_of_ones(BODY), body_first=False)
        self.assertTrue(answer.startswith(CHALLENGE), answer[:100])
        answer = post(self.daemon.port, "/json", padded_call(65536))
        self.assertTrue(answer.startswith(b"HTTP/1.1 401 "), answer[:100])
        self.assertEqual(len(self.request_names()), before)

    def ones_at_once(self, count, fields):
        """count requests of ones at once; their answers and what they cost."""
        body = call_of_ones(BODY)
        answers = [None] * count
        stranger = not fields

        def send(index):
            answers[index] = post(self.daemon.port, "/json", body, fields, body_first=not stranger)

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
                    self.assertTrue(answer.startswith(refusal), answer[:100])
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


class SpentBudget(DaemonTestCase):
    """A budget of 16 MB: one upload holds most of it."""

    log_level = 3
    preferences = {"RequestMemoryBudget": "16"}

    def hold(self, size, fields):
        """A connection whose body of size bytes has begun to arrive: its memory is charged."""
        connection = socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S)
        connection.sendall(head("/json", size, fields) + b'{"jsonrpc":"2.0"')
        return connection

    def test_a_spent_budget_is_answered_busy_in_the_requests_form(self):
        known = ("Authorization: " + BASIC,)
        holder = self.hold(15 * MB, known)
        try:
            time.sleep(0.5)  # the holder's body has been charged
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

    def test_strangers_leave_known_users_room(self):
        # A quarter of 16 MB is the strangers': 63 bodies of a stranger's largest size.
        strangers = []
        try:
            for _ in range(64):
                strangers.append(self.hold(65536, ()))
            time.sleep(0.5)
            answer = post(self.daemon.port, "/json", padded_call(65536), body_first=False)
            self.assertTrue(answer.startswith(b"HTTP/1.1 503 Service Unavailable"), answer[:100])
            answer = post(self.daemon.port, "/json", padded_call(2 * MB), ("Authorization: " + BASIC,))
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"), answer[:200])
        finally:
            for connection in strangers:
                connection.close()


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
