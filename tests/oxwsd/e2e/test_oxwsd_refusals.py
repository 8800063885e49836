"""Every refusal of oxwsd read by the clients its users have, each used as its documentation
shows: python3-zeep over the SOAP 1.1 and the SOAP 1.2 port of the WSDL raises the fault of
the refusal (the code of the party at fault, the message, the error code in its details),
Python's urllib, requests and node's fetch read the JSON-RPC or REST error with its status
and Retry-After, and a page of another origin in headless Chromium reads them with fetch.
A client that sends its whole body before it reads (urllib, requests) reads the answer to
a body refused unread. Every answer after which the daemon closes the connection says so,
and a JSON-RPC batch gets one JSON-RPC error."""

import base64
import gzip
import json
import re
import socket
import subprocess
import unittest
import urllib.error
import urllib.request

import requests
import zeep
import zeep.exceptions
import zeep.transports

from lxml import etree

from chromium_page import PageServer, run_page
from oxwsd_run import DaemonTestCase, raw_exchange, split_answer

MB = 1024 * 1024
TOO_LARGE = "Request is too large to accept."
BUSY = "The daemon is busy: the memory for requests is spent. Try again later."
PAUSED = re.compile(r"^Too many failed logins from this address\. Try again in [1-5] seconds?\.$")
BASIC = "Basic " + base64.b64encode(b"demo:demo").decode()
# SOAP binding of the WSDL, and the names of the client's and the server's faults in it.
BINDINGS = (("ServiceSoap", "Client", "Server"), ("ServiceSoap12", "Sender", "Receiver"))
HANG_S = 120


def zeep_service(daemon, binding, headers=None, auth=None):
    """A zeep service of the daemon's WSDL over the binding; its HTTP requests carry the
    header fields and the Basic credentials (user, password)."""
    session = requests.Session()
    session.headers.update(headers or {})
    session.auth = auth
    client = zeep.Client(daemon.url("/WSDL"), transport=zeep.transports.Transport(session=session))
    return client.bind("Service", binding)


def fault_of(test, call):
    """The zeep Fault that the call raises: its code, message and the daemon's error code."""
    with test.assertRaises(zeep.exceptions.Fault) as raised:
        call()
    fault = raised.exception
    detail = fault.detail
    code = detail.find("oxfaultdetails/errorcode") if detail is not None else None
    return fault.code, fault.message, int(code.text) if code is not None else None


def post_json(url, body, headers=None):
    """A POST with urllib, as its documentation shows; (status, header fields, parsed JSON)."""
    request = urllib.request.Request(url, data=body, method="POST",
                                     headers=dict({"Content-Type": "application/json"}, **(headers or {})))
    try:
        with urllib.request.urlopen(request, timeout=HANG_S) as answer:
            return answer.status, answer.headers, json.loads(answer.read())
    except urllib.error.HTTPError as error:
        return error.code, error.headers, json.loads(error.read())


def json_rpc_error(code, message):
    return {"jsonrpc": "2.0", "error": {"code": code, "message": message}, "id": None}


class Refusals(DaemonTestCase):
    log_level = 3


    def test_zeep_and_a_json_client_read_the_pause_of_their_address(self):
        for index, (binding, client_fault, _) in enumerate(BINDINGS):
            with self.subTest(binding):
                # Behind the trusted proxy on loopback, an address of its own.
                forwarded = {"X-Forwarded-For": "192.0.2.%d" % (10 + index)}
                service = zeep_service(self.daemon, binding, forwarded)
                for _ in range(10):
                    _, _, error = fault_of(self, lambda: service.Login(loginName="demo", password="wrong"))
                    self.assertEqual(error, 16394)
                code, message, error = fault_of(self, lambda: service.Login(loginName="demo", password="demo"))
                self.assertTrue(code.endswith(":" + client_fault), code)
                self.assertRegex(message, PAUSED)
                self.assertEqual(error, 5029)
                login = {"jsonrpc": "2.0", "method": "Login", "params": {"loginName": "demo", "password": "demo"},
                         "id": 4}
                status, fields, answer = post_json(self.daemon.url("/json"), json.dumps(login).encode(), forwarded)
                self.assertEqual(status, 429)
                self.assertIn(fields["Retry-After"], "12345")
                self.assertEqual((answer["error"]["code"], answer["id"]), (5029, 4))
                self.assertRegex(answer["error"]["message"], PAUSED)

    def test_json_clients_read_a_logged_in_clients_body_refused_as_too_large(self):
        # A REST body beyond the content limit is refused unread: the client sends all of
        # it, then reads.
        zone = b'{"dnsZone":{"name":"large.example.","type":"Master","authority":"' + b"a" * (31 * MB) + b'"}}'
        status, fields, answer = post_json(self.daemon.url("/api/dnsZones"), zone, {"Authorization": BASIC})
        self.assertEqual(status, 500)
        self.assertEqual(fields["Connection"], "close")
        self.assertEqual(answer, {"error": {"code": 5030, "message": TOO_LARGE}})
        answer = requests.post(self.daemon.url("/api/dnsZones"), data=zone, auth=("demo", "demo"),
                               headers={"Content-Type": "application/json"}, timeout=HANG_S)
        self.assertEqual((answer.status_code, answer.reason), (500, TOO_LARGE))
        self.assertEqual(answer.json(), {"error": {"code": 5030, "message": TOO_LARGE}})
        # 200,000 properties: a body within the limit whose tree is not.
        properties = [{"name": "property%06d" % index, "value": "value %06d" % index} for index in range(200000)]
        call = {"jsonrpc": "2.0", "method": "SetProperties", "id": 9,
                "params": {"ref": "dnsZones/1", "properties": {"property": properties}}}
        body = json.dumps(call).encode()
        self.assertGreater(len(body), 9 * 1000 * 1000)
        status, fields, answer = post_json(self.daemon.url("/json"), body, {"Authorization": BASIC})
        self.assertEqual(status, 500)
        self.assertEqual(answer, json_rpc_error(5030, TOO_LARGE))
        self.assertNotIn("SetProperties", self.standin.request_names())


    def test_a_json_rpc_batch_gets_one_error(self):
        before = self.standin.request_names()
        batch = [{"jsonrpc": "2.0", "method": "Login", "params": {"loginName": "demo", "password": "demo"}, "id": 1},
                 {"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 2}]
        status, fields, answer = post_json(self.daemon.url("/json"), json.dumps(batch).encode())
        self.assertEqual(status, 400)
        self.assertTrue(fields["Content-Type"].startswith("application/json"))
        self.assertEqual(answer, json_rpc_error(32600, "Invalid Request: batches are not supported."))
        self.assertEqual(self.standin.request_names(), before)


CODED = "The request body has a content coding that is not read: send it without one."
SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"


def soap_envelope(namespace, command):
    return ('<?xml version="1.0" encoding="UTF-8"?><env:Envelope xmlns:env="%s" xmlns:ns1="urn:tavelin">'
            '<env:Body>%s</env:Body></env:Envelope>' % (namespace, command)).encode()


class CodedBodies(DaemonTestCase):
    """Bodies in a content coding, as PHP's SoapClient sends them with the option
    'compression' => SOAP_COMPRESSION_ACCEPT | SOAP_COMPRESSION_GZIP: refused with 415 and
    "Accept-Encoding: identity" in the form of each route, unread, nothing relayed."""

    log_level = 3

    def post_coded(self, path, content_type, body, extra=None):
        headers = {"Content-Type": content_type, "Content-Encoding": "gzip", "Accept-Encoding": "gzip, deflate",
                   "User-Agent": "PHP-SOAP/8.2.7", "Connection": "Keep-Alive", "Authorization": BASIC}
        headers.update(extra or {})
        return requests.post(self.daemon.url(path), data=gzip.compress(body), headers=headers, timeout=HANG_S)

    def check_refused(self, answer, content_type):
        self.assertEqual((answer.status_code, answer.reason), (415, "Unsupported Media Type"))
        self.assertEqual(answer.headers["Accept-Encoding"], "identity")
        self.assertEqual(answer.headers["Content-Type"], content_type)
        self.assertEqual(answer.headers["Connection"], "close")

    def test_a_gzip_body_is_refused_on_each_route_in_its_form(self):
        before = self.standin.request_names()
        login = '<ns1:Login><loginName>demo</loginName><password>demo</password></ns1:Login>'
        for namespace, content_type, party, extra in (
                (SOAP11, "text/xml; charset=utf-8", "Client", {"SOAPAction": '"urn:tavelin#Login"'}),
                (SOAP12, 'application/soap+xml; charset=utf-8; action="urn:tavelin#Login"', "Sender", {})):
            with self.subTest(namespace):
                answer = self.post_coded("/Soap", content_type, soap_envelope(namespace, login), extra)
                self.check_refused(answer, content_type.split(";")[0] + "; charset=utf-8")
                tree = etree.fromstring(answer.content)
                self.assertEqual(tree.tag, "{%s}Envelope" % namespace)
                fault = tree.find("{%s}Body/{%s}Fault" % (namespace, namespace))
                code = fault.findtext("faultcode") if namespace == SOAP11 else \
                    fault.findtext("{%s}Code/{%s}Value" % (namespace, namespace))
                self.assertEqual(code, "soap:" + party)
                self.assertEqual(fault.findtext(".//oxfaultdetails/errorcode"), "5031")
                self.assertEqual(fault.findtext(".//oxfaultdetails/message"), CODED)
        call = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 7}).encode()
        for path in ("/json", "/api/json"):
            with self.subTest(path):
                answer = self.post_coded(path, "application/json", call)
                self.check_refused(answer, "application/json; charset=utf-8")
                self.assertEqual(answer.json(), json_rpc_error(5031, CODED))
        with self.subTest("REST"):
            zone = json.dumps({"dnsZone": {"name": "coded.example.", "type": "Master"}}).encode()
            answer = self.post_coded("/api/dnsZones", "application/json", zone)
            self.check_refused(answer, "application/json; charset=utf-8")
            self.assertEqual(answer.json(), {"error": {"code": 5031, "message": CODED}})
        # Nothing reached the central server: not even the Basic credentials' login.
        self.assertEqual(self.standin.request_names(), before)
        # The same calls uncoded are served.
        answer = requests.post(self.daemon.url("/json"), data=call, auth=("demo", "demo"),
                               headers={"Content-Type": "application/json"}, timeout=HANG_S)
        self.assertEqual(answer.status_code, 200)
        self.assertIn("XMLCommand", self.standin.request_names())


class StrangerRefusals(DaemonTestCase):
    """Without Basic, whose challenge comes first where a command needs a session."""

    log_level = 3
    preferences = {"AuthorizationMethods": "Kerberos"}

    def test_zeep_reads_a_strangers_large_body_refused_in_its_soap_version(self):
        for binding, client_fault, _ in BINDINGS:
            with self.subTest(binding):
                service = zeep_service(self.daemon, binding)
                code, message, error = fault_of(self, lambda: service.AddDNSZone(
                    session="none", dnsZone={"name": "large.example.", "type": "Master"}, saveComment="c" * 70000))
                self.assertTrue(code.endswith(":" + client_fault), code)
                self.assertEqual((message, error), (TOO_LARGE, 5030))
        self.assertNotIn("AddDNSZone", self.standin.request_names())

    def test_nodes_fetch_reads_a_body_refused_unread(self):
        script = """
const body = JSON.stringify({jsonrpc: "2.0", method: "GetDNSZones", params: {pad: "x".repeat(70000)}, id: 1});
fetch(process.argv[1], {method: "POST", headers: {"Content-Type": "application/json"}, body})
  .then(async answer => console.log(JSON.stringify({status: answer.status, text: answer.statusText,
                                                    body: await answer.json()})))
  .catch(error => console.log(JSON.stringify({error: String(error)})));
"""
        result = subprocess.run(["node", "-e", script, self.daemon.url("/json")], stdout=subprocess.PIPE,
                                timeout=HANG_S, check=True)
        seen = json.loads(result.stdout)
        self.assertEqual(seen, {"status": 500, "text": TOO_LARGE, "body": json_rpc_error(5030, TOO_LARGE)})

    def test_every_answer_after_which_the_connection_closes_says_so(self):
        head = "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\n"
        cases = (
            # More than the strangers of one address share of the default budget: refused unread.
            ("a stranger's large body", (head + "Content-Length: 20000000\r\n\r\n").encode() + b" " * 70000, 500),
            ("ambiguous framing", (head + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n").encode(),
             400),
            ("a method not served", b"TRACE /json HTTP/1.1\r\nHost: ws\r\n\r\n", 500),
            ("HTTP/1.0", b"GET /api/dnsZones HTTP/1.0\r\n\r\n", 401),
            ("a request that asks for it", (head + "Connection: close\r\nContent-Length: 2\r\n\r\n{}").encode(), 400),
        )
        for what, request, status in cases:
            with self.subTest(what):
                # The client keeps its side open: the daemon closes after the answer.
                with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S) as connection:
                    line, fields, _ = split_answer(raw_exchange(connection, request).decode("latin-1"))
                self.assertEqual(int(line.split()[1]), status, line)
                self.assertEqual(fields.get("connection"), "close")


class BusyRefusals(DaemonTestCase):
    """A budget of 16 MB, most of which a body that is still arriving holds."""

    log_level = 3
    preferences = {"RequestMemoryBudget": "16"}

    def test_zeep_and_json_clients_read_a_busy_daemon(self):
        held = 15 * MB
        holder = socket.create_connection(("127.0.0.1", self.daemon.port), timeout=HANG_S)
        try:
            holder.sendall(("POST /json HTTP/1.1\r\nHost: ws\r\nAuthorization: %s\r\nContent-Type: application/json"
                            "\r\nContent-Length: %d\r\n\r\n" % (BASIC, held + 1)).encode() + b" " * held)
            self.daemon.wait_until_read("the holder's body to arrive")
            for binding, _, server_fault in BINDINGS:
                with self.subTest(binding):
                    service = zeep_service(self.daemon, binding, auth=("demo", "demo"))
                    code, message, error = fault_of(self, lambda: service.AddDNSZone(
                        session="none", dnsZone={"name": "busy.example.", "type": "Master"},
                        saveComment="c" * (2 * MB)))
                    self.assertTrue(code.endswith(":" + server_fault), code)
                    self.assertEqual((message, error), (BUSY, 260))
            call = {"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"pad": "x" * (2 * MB)}, "id": 3}
            status, fields, answer = post_json(self.daemon.url("/json"), json.dumps(call).encode(),
                                               {"Authorization": BASIC})
            self.assertEqual((status, fields["Retry-After"], fields["Connection"]), (503, "2", "close"))
            self.assertEqual(answer, json_rpc_error(260, BUSY))
        finally:
            holder.close()
        self.assertNotIn("AddDNSZone", self.standin.request_names())


# A page of another origin that posts JSON-RPC calls one after the other and reads each
# answer: its status, the wait it names and its error.
CALLS_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>pending</title></head><body><pre id="results"></pre>
<script>
const results = [];
async function postAll() {
  for (const body of CALLS) {
    try {
      const answer = await fetch("DAEMON/json", {method: "POST", headers: {"Content-Type": "application/json"},
                                                 body: JSON.stringify(body)});
      results.push({status: answer.status, retryAfter: answer.headers.get("Retry-After"),
                    answer: await answer.json()});
    } catch (error) { results.push({error: String(error)}); }
  }
}
postAll().finally(() => {
  document.getElementById("results").textContent = JSON.stringify(results);
  document.title = "done";
});
</script></body></html>
"""


class RefusalsInABrowser(DaemonTestCase):
    log_level = 3
    # Without Basic: the large call gets the too-large answer, not the challenge.
    preferences = {"AuthorizationMethods": "Kerberos"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pages = PageServer()
        large = {"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"pad": "x" * 70000}, "id": 1}
        # Ten wrong passwords pause the browser's address (the loopback address), and the
        # right one hears how long to wait.
        wrong = {"jsonrpc": "2.0", "method": "Login", "params": {"loginName": "demo", "password": "wrong"}, "id": 2}
        right = {"jsonrpc": "2.0", "method": "Login", "params": {"loginName": "demo", "password": "demo"}, "id": 3}
        cls.pages.add("calls.html", CALLS_PAGE.replace("DAEMON", cls.daemon.url(""))
                      .replace("CALLS", json.dumps([large] + [wrong] * 10 + [right])))

    @classmethod
    def tearDownClass(cls):
        cls.pages.close()
        super().tearDownClass()

    def test_a_page_of_another_origin_reads_each_refusal_and_its_wait(self):
        calls = run_page(self, self.pages.url("calls.html"))
        self.assertEqual(len(calls), 12, calls)
        self.assertEqual(calls[0], {"status": 500, "retryAfter": None, "answer": json_rpc_error(5030, TOO_LARGE)})
        self.assertEqual([seen.get("status") for seen in calls[1:11]], [401] * 10, calls)
        seen = calls[11]
        self.assertEqual(seen.get("status"), 429, seen)
        self.assertIn(seen["retryAfter"], "12345")
        self.assertEqual((seen["answer"]["error"]["code"], seen["answer"]["id"]), (5029, 3))
        self.assertRegex(seen["answer"]["error"]["message"], PAUSED)


if __name__ == "__main__":
    unittest.main()
