"""Checks of the stand-in central server that need no C++ side: the WSDL it serves loads in
python3-zeep with every operation on both bindings, and each canned answer of its fixture
is valid for the response type of its command (so later tests that call through zeep or
reshape by the model see consistent data).

Run: python3 -m unittest test_central_standin (from tests/peer).
"""

import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import zeep
from lxml import etree

import central_model as model
import central_standin
import oxnetobjects as net
import oxsecure
from ua_central import Central

HERE = os.path.dirname(os.path.abspath(__file__))
TNS = "{%s}" % model.SERVICE_NS


def qualified(text):
    """An answer element with the service namespace as default namespace, as answers travel."""
    wrapper = '<w xmlns="%s" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">%s</w>' % (model.SERVICE_NS, text)
    return etree.fromstring(wrapper)[0]


class StandInProcess:
    def __init__(self, *arguments):
        self.process = subprocess.Popen([sys.executable, "-u", os.path.join(HERE, "central_standin.py")] +
                                        list(arguments), stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.control_port = int(self.process.stdout.readline().split()[1])

    def close(self):
        self.process.terminate()
        self.process.wait(30)
        self.process.stdout.close()


class StandInTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = StandInProcess()
        central = Central(cls.standin.port)
        try:
            central.connect_exchange()
            answer = central.request(central_standin.GET_WSDL, struct.pack(">I", 1) + net.cstring("ox"))
            if answer.error:
                raise RuntimeError("GetWSDL failed: %d %s" % (answer.error, answer.text))
            roots = net.read_xml_stream(net.Reader(answer.data[len(model.DECLARATION):]))
        finally:
            central.close()
        cls.directory = tempfile.TemporaryDirectory()
        path = os.path.join(cls.directory.name, "service.wsdl")
        with open(path, "w", encoding="utf-8") as out:
            out.write(ElementTree.tostring(roots[0], encoding="unicode"))
        cls.client = zeep.Client(path)

    @classmethod
    def tearDownClass(cls):
        cls.standin.close()
        cls.directory.cleanup()

    def test_every_operation_on_both_bindings(self):
        expected = set(model.command_names())
        for service in self.client.wsdl.services.values():
            for port in service.ports.values():
                operations = port.binding._operations
                self.assertEqual(set(operations), expected, port.name)
                for name, operation in operations.items():
                    self.assertEqual(operation.soapaction, model.SERVICE_NS + name)
                    self.assertIsNotNone(operation.input.body, name)
                    self.assertIsNotNone(operation.output.body, name)

    def test_canned_answers_match_the_response_types(self):
        with open(central_standin.DEFAULT_FIXTURE, encoding="utf-8") as source:
            answers = json.load(source)["answers"]
        for name, text in answers.items():
            with self.subTest(command=name):
                element = self.client.get_element("ns0:%sResponse" % name)
                element.parse(qualified(text), self.client.wsdl.types)  # raises on a mismatch
        # The check has teeth: an element the type does not have is refused.
        with self.assertRaises(zeep.exceptions.XMLParseError):
            self.client.get_element("ns0:AddDNSZoneResponse").parse(
                qualified("<AddDNSZoneResponse><ref>x</ref><extra>1</extra></AddDNSZoneResponse>"),
                self.client.wsdl.types)

    def test_derived_record_keeps_its_own_fields(self):
        element = self.client.get_element("ns0:GetDNSRecordsResponse")
        with open(central_standin.DEFAULT_FIXTURE, encoding="utf-8") as source:
            text = json.load(source)["answers"]["GetDNSRecords"]
        value = element.parse(qualified(text), self.client.wsdl.types)
        records = value.dnsRecords.dnsRecord
        self.assertEqual(records[1].aging, 168)


class FaultControlTest(unittest.TestCase):
    def setUp(self):
        self.standin = StandInProcess()
        self.control_stream = socket.create_connection(("127.0.0.1", self.standin.control_port)).makefile("rw")
        self.central = Central(self.standin.port)
        self.central.connect_exchange()

    def tearDown(self):
        self.central.close()
        self.control_stream.close()
        self.standin.close()

    def control(self, line):
        self.control_stream.write(line + "\n")
        self.control_stream.flush()
        return json.loads(self.control_stream.readline())

    def test_held_answer_keeps_the_connection_alive(self):
        self.control("delay -1")
        self.control("keepalive 20")
        self.central.send(net.Header(9, central_standin.GET_WSDL_INSTANCE, net.REQUESTER | net.NEW | net.LAST).pack()
                          + b"\x01")
        for _ in range(3):
            header, _ = net.unpack_header(net.read_packet(self.central.channel))
            self.assertEqual(header.type, net.KEEPALIVE)
        self.assertTrue(self.control("wait-requests 2 30000")["ok"])  # Connect and the held request

    def test_drop_after_answers_that_many_first(self):
        self.control("drop 1")
        self.assertEqual(self.central.request(central_standin.GET_WSDL_INSTANCE, b"\x01").error, 0)
        with self.assertRaises((ConnectionError, OSError)):
            self.central.request(central_standin.GET_WSDL_INSTANCE, b"\x01")
        self.assertEqual(self.control("wait-connections 0 30000"), {"ok": True, "open": 0})
        names = [entry["name"] for entry in self.control("requests")["requests"]]
        self.assertEqual(names, ["Connect", "GetWSDLInstance", "GetWSDLInstance"])

    def outcomes(self):
        self.assertTrue(self.control("wait-settled 30000")["ok"])
        return [(entry["name"], entry["outcome"]) for entry in self.control("requests")["requests"]]

    def outcomes_once_settled(self, count, timeout_s=30):
        """Every request's outcome once the count-th request has one (held requests before it stay pending)."""
        deadline = time.monotonic() + timeout_s
        while True:
            outcomes = [entry["outcome"] for entry in self.control("requests")["requests"]]
            settled = len(outcomes) >= count and outcomes[count - 1] != "pending"
            if settled or time.monotonic() > deadline:
                return outcomes
            time.sleep(0.01)

    def test_the_record_tells_what_became_of_each_request(self):
        self.control("fail 1037")
        self.assertEqual(self.central.request(central_standin.GET_WSDL_INSTANCE, b"\x01").error, 1037)
        self.assertEqual(self.central.request(central_standin.GET_WSDL_INSTANCE, b"\x01").error, 0)
        self.control("cut")
        with self.assertRaises((ConnectionError, OSError)):
            self.central.request(central_standin.GET_WSDL_INSTANCE, b"\x01")
        self.assertEqual(self.outcomes(), [("Connect", "answered"), ("GetWSDLInstance", "refused 1037"),
                                           ("GetWSDLInstance", "answered"), ("GetWSDLInstance", "cut")])

    def test_a_named_delay_holds_only_that_request_and_hangup_closes_every_connection(self):
        self.control("delay -1 1 Login")
        self.assertEqual(self.central.request(central_standin.GET_WSDL_INSTANCE, b"\x01").error, 0)
        self.central.send(net.Header(7, central_standin.LOGIN, net.REQUESTER | net.NEW | net.LAST).pack() +
                          net.cstring("demo") + net.cstring("demo"))
        self.assertTrue(self.control("wait-requests 3 30000")["ok"])
        self.assertEqual(self.outcomes()[1:], [("GetWSDLInstance", "answered"), ("Login", "held")])
        self.assertEqual(self.control("hangup"), {"ok": True, "closed": 1})
        self.assertEqual(self.control("wait-connections 0 30000"), {"ok": True, "open": 0})

    def test_strings_are_read_and_written_in_iso_8859_1(self):
        # The central server's strings hold one byte a character, as the daemon writes them:
        # the record shows the characters, and an answer carries each as its one byte.
        login = struct.pack(">IIIB", 5, 0, 0, 0) + b"\0"
        self.assertNotEqual(self.central.request(central_standin.LOGIN, b"b\xfccher\0x\0" + login).error, 0)
        self.assertEqual(self.central.request(central_standin.LOGIN, b"demo\0demo\0" + login).error, 0)
        self.control("answer GetDNSZones <GetDNSZonesResponse><note>caf\u00e9</note></GetDNSZonesResponse>")
        command = b"\x04GetDNSZones\0\x04comment\0\x07\0Z\xfcrich\0\x05\x05\0" + struct.pack(">H", 1)
        answer = self.central.request(central_standin.XML_COMMAND, command)
        self.assertEqual(answer.error, 0)
        self.assertIn(b"\x07\x00caf\xe9\x00", answer.data)
        fields = [entry["fields"] for entry in self.control("requests")["requests"]
                  if entry["name"] in ("Login", "XMLCommand")]
        self.assertEqual(fields[0]["login"], "b\u00fccher")
        self.assertIn("<comment>Z\u00fcrich</comment>", fields[2]["xml"])

    def test_a_hold_keeps_the_answer_until_release(self):
        self.control("hold 1 GetWSDLInstance")
        held = self.central.start_request(central_standin.GET_WSDL_INSTANCE, b"\x01")
        self.assertTrue(self.control("wait-requests 2 30000")["ok"])
        # Requests of other names are answered meanwhile.
        self.assertEqual(self.central.request(central_standin.GET_WSDL, struct.pack(">I", 1) + net.cstring("ox")).error,
                         0)
        # The stand-in settles an answer's record just after it sends it, so wait for that.
        self.assertEqual(self.outcomes_once_settled(3), ["answered", "pending", "answered"])
        self.assertEqual(self.control("release"), {"ok": True})
        while True:
            header, _ = net.unpack_header(net.read_packet(self.central.channel))
            if header.id == held and header.status & net.LAST:
                break
        self.assertEqual((header.type, header.error), (central_standin.GET_WSDL_INSTANCE, 0))
        self.assertEqual(self.outcomes(), [("Connect", "answered"), ("GetWSDLInstance", "answered"),
                                           ("GetWSDL", "answered")])
        # A release also ends the holds still to come.
        self.control("hold 3")
        self.control("release")
        self.assertEqual(self.central.request(central_standin.GET_WSDL_INSTANCE, b"\x01").error, 0)
        # A held answer whose connection closes is never sent.
        self.control("clear")
        self.control("hold 1")
        self.central.start_request(central_standin.GET_WSDL_INSTANCE, b"\x01")
        self.assertTrue(self.control("wait-requests 1 30000")["ok"])
        self.assertEqual(self.control("hangup"), {"ok": True, "closed": 1})
        self.assertEqual(self.outcomes(), [("GetWSDLInstance", "held")])

    def test_an_answer_whose_connection_goes_is_cut_and_the_standin_serves_on(self):
        # A file far larger than the socket buffers, for a client that reads nothing: the
        # answer is still being written when the connection is hung up.
        self.control("file GetLogFile " + json.dumps({"content": "x" * (16 << 20)}))
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.settimeout(120)
        sock.connect(("127.0.0.1", self.standin.port))
        reader = Central(self.standin.port, channel=oxsecure.client_handshake(sock, encrypt=True, compress=False))
        try:
            reader.connect_exchange()
            login = net.cstring("demo") + net.cstring("demo") + struct.pack(">IIIB", 5, 0, 0, 0) + net.cstring("")
            self.assertEqual(reader.request(central_standin.LOGIN, login).error, 0)
            reader.start_request(central_standin.GET_LOG_FILE, central_standin.xml_text_to_events("<GetLogFile/>"))
            self.assertTrue(self.control("wait-requests 4 30000")["ok"])
            self.assertEqual(self.control("hangup")["closed"], 2)
            # The request ran; only its answer was cut off.
            self.assertEqual(self.outcomes()[-1], ("GetLogFile", "cut"))
        finally:
            reader.close()
        later = Central(self.standin.port)
        try:
            later.connect_exchange()
            self.assertEqual(later.request(central_standin.GET_WSDL_INSTANCE, b"\x01").error, 0)
        finally:
            later.close()


class BrokenChannel:
    """A channel whose connection has gone: every send fails."""
    compressing = False

    def send(self, _data):
        raise BrokenPipeError(32, "Broken pipe")


class SentChannel:
    """A channel that takes every send."""
    compressing = False

    def __init__(self):
        self.sent = []

    def send(self, data):
        self.sent.append(data)


class OutcomeTest(unittest.TestCase):
    """What the record says of a request whose answer cannot go out, on one connection served
    in this process: a request that ran is "cut", a refusal stays "refused", and "dropped" means
    that nothing of it ran."""

    LOGIN = net.cstring("demo") + net.cstring("demo") + struct.pack(">IIIB", 5, 0, 0, 0) + net.cstring("")
    WRONG_LOGIN = net.cstring("demo") + net.cstring("wrong") + struct.pack(">IIIB", 5, 0, 0, 0) + net.cstring("")
    COMMAND = central_standin.xml_text_to_events("<GetDNSZones/>") + struct.pack(">H", 1)

    @classmethod
    def setUpClass(cls):
        arguments = central_standin.argparse.Namespace(
            fixture=None, record=None, drop_after=None, fail=None, delay=None, keepalive_ms=0, guid=None,
            version_text=None, wsdl_file=None, wsdl_doc_file=None)
        cls.standin = central_standin.StandIn(arguments)

    def serve(self, kind, body, channel, logged_in=False, gone=False):
        """Serves one request on a new connection; the connection and the request's outcome."""
        ends = socket.socketpair()
        self.addCleanup(ends[0].close)
        self.addCleanup(ends[1].close)
        connection = central_standin.Connection(self.standin, 1, ends[0], None)
        connection.channel = channel
        connection.user = "demo" if logged_in else None
        if gone:
            connection.closed.set()
        connection.handle(net.Header(1, kind, net.REQUESTER | net.NEW | net.LAST), body)
        return connection, self.standin.records[-1]["outcome"]

    def test_only_a_request_that_never_ran_is_dropped(self):
        rows = [
            # (name, control, request type, body, logged in, connection gone, outcome, user after)
            ("login answered", None, central_standin.LOGIN, self.LOGIN, False, False, "answered", "demo"),
            ("login ran, answer lost", None, central_standin.LOGIN, self.LOGIN, False, False, "cut", "demo"),
            ("command ran, answer lost", None, central_standin.XML_COMMAND, self.COMMAND, True, False, "cut", "demo"),
            ("wrong login, refusal lost", None, central_standin.LOGIN, self.WRONG_LOGIN, False, False,
             "refused 16394", None),
            ("refused unrun, refusal lost", "fail 1037", central_standin.GET_WSDL_INSTANCE, b"\x01", False, False,
             "refused 1037", None),
            ("closed by drop", "drop 0", central_standin.LOGIN, self.LOGIN, False, False, "dropped", None),
            ("gone before it was served", None, central_standin.LOGIN, self.LOGIN, False, True, "dropped", None),
        ]
        for name, control, kind, body, logged_in, gone, outcome, user in rows:
            with self.subTest(name):
                if control:
                    self.standin.control(control)
                channel = SentChannel() if outcome == "answered" else BrokenChannel()
                connection, got = self.serve(kind, body, channel, logged_in, gone)
                self.assertEqual(got, outcome)
                self.assertEqual(connection.user, user)


if __name__ == "__main__":
    unittest.main()
