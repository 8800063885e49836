"""Request bodies read as every reader of their format reads them, through the daemon to the
stand-in central server, which reads its strings in ISO-8859-1 as the daemon writes them:
a text that the client wrote reaches the central server as its characters, one byte each,
in every body form and character set a client names; the bodies that XML does not read
(no well-formed XML, a set that is not read, two that disagree) are refused and nothing of
them is relayed. What the daemon relays of each XML body is what lxml reads from it (the
expected values below are written from XML 1.0 and its namespaces, not from a run)."""

import http.client
import json
import sys
import unittest

import zeep
from lxml import etree

from oxwsd_run import PEER_DIR, DaemonTestCase, json_rpc

sys.path.insert(0, PEER_DIR)
import central_model  # noqa: E402  (the stand-in's own WSDL)

SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
SERVICE = central_model.SERVICE_NS
# A value of characters above U+007F that the central server can take: "Zürich é".
VALUE = "Z\u00fcrich \u00e9"
VALUE_BYTES = VALUE.encode("latin-1")
REFUSED = None


class CDATA(bytes):
    """A value that goes on as a CDATA section."""


def text_event(value):
    """The text event of the XML command that the central server reads: its one byte a
    character, marked as CDATA for a CDATA section."""
    return b"\x07" + (b"\x01" if isinstance(value, CDATA) else b"\x00") + value + b"\x00"


def add_zone(session, comment, declaration=b'<?xml version="1.0" encoding="UTF-8"?>', prefix=b"soap",
             envelope=SOAP11):
    """A SOAP AddDNSZone whose saveComment holds the given bytes as they stand in the body."""
    return (declaration + b"<" + prefix + b":Envelope xmlns:" + prefix + b'="' + envelope.encode() + b'"><' + prefix +
            b':Body><AddDNSZone xmlns="' + SERVICE.encode() + b'"><session>' + session.encode() +
            b"</session><dnsZone><name>z.example.</name><type>Master</type></dnsZone><saveComment>" + comment +
            b"</saveComment></AddDNSZone></" + prefix + b":Body></" + prefix + b":Envelope>")


class Bodies(DaemonTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        status, answer = json_rpc(cls.daemon, "Login", {"loginName": "demo", "password": "demo"})
        if status != 200:
            raise AssertionError("login: %d %r" % (status, answer))
        cls.session = answer["result"]["session"]

    def post(self, path, body, content_type, method="POST"):
        """(status, answer text) of one request with the body's bytes as they are."""
        connection = http.client.HTTPConnection("127.0.0.1", self.daemon.port, timeout=60)
        try:
            connection.request(method, path, body=body, headers={"Content-Type": content_type})
            answer = connection.getresponse()
            return answer.status, answer.read().decode("utf-8", "replace")
        finally:
            connection.close()

    def relayed(self, command):
        """The XML commands of that name that reached the stand-in since the last "clear", as bytes."""
        return [bytes.fromhex(entry["body"]) for entry in self.standin.control("requests")["requests"]
                if entry["name"] == "XMLCommand" and entry["fields"].get("command") == command]

    def expect_relayed(self, command, value, answer):
        relayed = self.relayed(command)
        self.assertEqual(len(relayed), 1, answer)
        self.assertIn(text_event(value), relayed[0], answer)

    def test_a_text_reaches_the_central_server_as_written_from_every_body_form(self):
        utf8 = VALUE.encode("utf-8")
        latin1 = VALUE_BYTES
        iso_declaration = b'<?xml version="1.0" encoding="ISO-8859-1"?>'
        rest_xml = (b"<params><properties><property><name>owner</name><value>%s</value></property></properties>"
                    b"</params>")
        rest_json = '{"properties": {"owner": "%s"}}' % VALUE
        cases = [
            # (what, path, method, Content-Type, body, command)
            ("SOAP with charset=utf-8", "/Soap", "POST", "text/xml; charset=utf-8", add_zone(self.session, utf8),
             "AddDNSZone"),
            ("SOAP declared UTF-8, no charset", "/Soap", "POST", "text/xml", add_zone(self.session, utf8),
             "AddDNSZone"),
            ("SOAP 1.2 with neither", "/Soap", "POST", "application/soap+xml",
             add_zone(self.session, utf8, b"", b"env", SOAP12), "AddDNSZone"),
            ("SOAP declared ISO-8859-1", "/Soap", "POST", "text/xml", add_zone(self.session, latin1, iso_declaration),
             "AddDNSZone"),
            ("SOAP with charset=iso-8859-1", "/Soap", "POST", "text/xml; charset=iso-8859-1",
             add_zone(self.session, latin1, b""), "AddDNSZone"),
            ("SOAP behind UTF-8's byte order mark", "/Soap", "POST", "text/xml",
             b"\xef\xbb\xbf" + add_zone(self.session, utf8), "AddDNSZone"),
            ("JSON-RPC", "/json", "POST", "application/json",
             json.dumps({"jsonrpc": "2.0", "method": "AddDNSZone", "id": 1, "params": {
                 "session": self.session, "dnsZone": {"name": "z.example.", "type": "Master"},
                 "saveComment": VALUE}}, ensure_ascii=False).encode("utf-8"), "AddDNSZone"),
            ("REST JSON", "/api/dnsZones/1?session=" + self.session, "PUT", "application/json",
             rest_json.encode("utf-8"), "SetProperties"),
            ("REST XML, no charset", "/api/dnsZones/1?session=" + self.session, "PUT", "application/xml",
             rest_xml % utf8, "SetProperties"),
            ("REST XML declared ISO-8859-1", "/api/dnsZones/1?session=" + self.session, "PUT", "application/xml",
             iso_declaration + rest_xml % latin1, "SetProperties"),
        ]
        for what, path, method, content_type, body, command in cases:
            with self.subTest(what):
                self.standin.control("clear")
                status, answer = self.post(path, body, content_type, method)
                self.assertIn(status, (200, 201, 204), answer)
                self.assertNotIn("<errorcode>", answer)
                self.expect_relayed(command, VALUE_BYTES, answer)

    def test_the_clients_texts_arrive_as_written(self):
        # zeep over the WSDL, and envelopes as PHP's SoapClient writes them: in UTF-8, and
        # with its "encoding" option ISO-8859-1 (declared, and named as the charset).
        self.standin.control("clear")
        service = zeep.Client(self.daemon.url("/WSDL")).service
        self.assertEqual(service.AddDNSZone(session=self.session, dnsZone={"name": "z.example.", "type": "Master"},
                                            saveComment=VALUE), "{#4-#3}")
        self.expect_relayed("AddDNSZone", VALUE_BYTES, "zeep")

        def php(encoding, comment):
            return ('<?xml version="1.0" encoding="%s"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:ns1="%s" '
                    'xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
                    'xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/" '
                    'SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><SOAP-ENV:Body><ns1:AddDNSZone>'
                    '<session xsi:type="xsd:string">%s</session><dnsZone xsi:type="ns1:DNSZone"><name xsi:type='
                    '"xsd:string">z.example.</name><type xsi:type="xsd:string">Master</type></dnsZone><saveComment '
                    'xsi:type="xsd:string">' % (encoding, SOAP11, SERVICE, self.session)).encode() + comment + (
                    b"</saveComment></ns1:AddDNSZone></SOAP-ENV:Body></SOAP-ENV:Envelope>\n")

        for encoding, comment in (("UTF-8", VALUE.encode("utf-8")), ("ISO-8859-1", VALUE_BYTES)):
            with self.subTest(encoding):
                self.standin.control("clear")
                status, answer = self.post("/Soap", php(encoding, comment), "text/xml; charset=" + encoding)
                self.assertEqual(status, 200, answer)
                self.expect_relayed("AddDNSZone", VALUE_BYTES, answer)

    def test_a_charset_in_every_spelling_is_read(self):
        body = add_zone(self.session, VALUE.encode("utf-8"), b"")
        for content_type in ('text/xml; charset="UTF-8"', "text/xml;charset=utf-8", "text/xml ; CHARSET=Utf-8 ;",
                             "text/xml; charset=utf8", 'application/soap+xml; action="urn:x#AddDNSZone"; charset=UTF-8'):
            with self.subTest(content_type):
                self.standin.control("clear")
                status, answer = self.post("/Soap", body, content_type)
                self.assertEqual(status, 200, answer)
                self.expect_relayed("AddDNSZone", VALUE_BYTES, answer)

    def test_bodies_are_read_as_xml_reads_them(self):
        iso = b'<?xml version="1.0" encoding="ISO-8859-1"?>'
        cases = [
            # (what, the saveComment as it stands in the body, the declaration, Content-Type,
            # what the central server reads or REFUSED)
            ("line ends as LF", b"a\r\nb\rc", None, None, b"a\nb\nc"),
            ("a reference to CR stays CR", b"a&#13;b", None, None, b"a\rb"),
            ("a value of one blank", b"&#32;", None, None, b" "),
            ("a value of blanks", b"  ", None, None, b"  "),
            ("a value of a line end", b"\r\n", None, None, b"\n"),
            ("the five entities and references", b"&lt;&gt;&amp;&quot;&apos;&#233;&#xFC;", None, None,
             b"<>&\"'\xe9\xfc"),
            ("CDATA", b"<![CDATA[<&>]]>", None, None, CDATA(b"<&>")),
            ("UTF-8 declared and sent without a charset", VALUE.encode("utf-8"), None, "text/xml", VALUE_BYTES),
            ("latin1, an alias", VALUE_BYTES, b'<?xml version="1.0" encoding="latin1"?>', "text/xml", VALUE_BYTES),
            # Not well-formed: refused by every reader.
            ("an undeclared entity", b"a&nbsp;b", None, None, REFUSED),
            ("another undeclared entity", b"a&foo;b", None, None, REFUSED),
            ("a bare '&'", b"a&b", None, None, REFUSED),
            ("a control character", b"a\x01b", None, None, REFUSED),
            ("a reference to a control character", b"a&#1;b", None, None, REFUSED),
            ("']]>' in a text", b"a]]>b", None, None, REFUSED),
            ("'--' in a comment", b"a<!-- x -- y -->b", None, None, REFUSED),
            ("'<' in an attribute value", b'<x a="<"/>', None, None, REFUSED),
            ("attributes without a blank between them", b'<x a="1"b="2"/>', None, None, REFUSED),
            ("an attribute without quotes", b"<x a=1/>", None, None, REFUSED),
            ("an undeclared prefix", b'<x p:a="1"/>', None, None, REFUSED),
            ("'xml' bound again", b'<x xmlns:xml="urn:x"/>', None, None, REFUSED),
            ("bytes that are no UTF-8", b"caf\xe9", None, "text/xml", REFUSED),
            ("ISO-8859-1 declared, UTF-8 named", VALUE_BYTES, iso, "text/xml; charset=utf-8", REFUSED),
            ("another set declared", b"x", b'<?xml version="1.0" encoding="UTF-7"?>', "text/xml", REFUSED),
            ("another set named", b"x", None, "text/xml; charset=windows-1252", REFUSED),
            # Java's reader takes NEL for a line end in XML 1.1, expat's keeps it: read one way.
            ("XML 1.1 declared", b"a\xc2\x85b", b'<?xml version="1.1" encoding="UTF-8"?>', "text/xml", REFUSED),
            ("a charset not in HTTP's form", b"x", None, "text/xml; charset = utf-8", REFUSED),
        ]
        for what, comment, declaration, content_type, expected in cases:
            with self.subTest(what):
                body = add_zone(self.session, comment, *(() if declaration is None else (declaration,)))
                self.expect_lxml(body, content_type, expected)
                self.standin.control("clear")
                status, answer = self.post("/Soap", body, content_type or "text/xml; charset=utf-8")
                self.assertEqual(status, 200, answer)
                if expected is REFUSED:
                    self.assertIn("<faultcode>", answer)
                    self.assertEqual(self.relayed("AddDNSZone"), [])
                else:
                    self.assertNotIn("<faultcode>", answer)
                    self.expect_relayed("AddDNSZone", expected, answer)

        # Found at the envelope's level: text after the root, a second root, a declaration
        # after a blank, a byte order mark inside the command's name or its end tag (which
        # lxml reads as another name, and PHP too).
        zone = add_zone(self.session, b"x")
        bare = add_zone(self.session, b"x", b"")
        for what, body in (("text after the root", zone + b"x"), ("a second root", zone + bare),
                           ("a declaration after a blank", b" " + zone),
                           ("a byte order mark in a name", bare.replace(b"<AddDNSZone", b"<\xef\xbb\xbfAddDNSZone")),
                           ("a byte order mark in an end tag",
                            bare.replace(b"</AddDNSZone>", b"</AddDNSZone\xef\xbb\xbf>"))):
            with self.subTest(what):
                self.standin.control("clear")
                status, answer = self.post("/Soap", body, "text/xml; charset=utf-8")
                self.assertEqual(status, 200, answer)
                self.assertIn("<faultcode>", answer)
                self.assertEqual(self.relayed("AddDNSZone"), [])

    def test_the_answer_is_xml_whatever_prefix_the_request_gives_its_envelope(self):
        # A prefix is any name of XML, in any character set the request is read in; the
        # answer's envelope takes one it can write, "soap" for another.
        iso = b'<?xml version="1.0" encoding="ISO-8859-1"?>'
        for what, declaration, prefix, answer_prefix in (
                ("ASCII", iso, b"e-1.x", "e-1.x"),
                ("outside ASCII, UTF-8", b"", "\u00e9".encode("utf-8"), "soap"),
                ("outside ASCII, ISO-8859-1 declared", iso, "\u00e9".encode("latin-1"), "soap")):
            with self.subTest(what):
                self.standin.control("clear")
                status, answer = self.post("/Soap", add_zone(self.session, b"x", declaration, prefix),
                                           "text/xml")
                self.assertEqual(status, 200, answer)
                envelope = etree.fromstring(answer.encode("utf-8"))
                self.assertEqual((envelope.tag, envelope.prefix), ("{%s}Envelope" % SOAP11, answer_prefix))
                self.assertNotIn("Fault>", answer)
                self.expect_relayed("AddDNSZone", b"x", answer)

    def test_a_body_holding_a_nul_byte_is_refused_whole(self):
        # The bytes after a NUL would be lost to a reader of the body as text: no XML or JSON
        # holds one, so the request is refused in its form and nothing of it is relayed.
        zones = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "id": 1,
                            "params": {"session": self.session}}).encode()
        cases = [
            ("SOAP, NUL after the envelope", "/Soap", "text/xml; charset=utf-8",
             add_zone(self.session, b"x") + b"\x00<x/>", "AddDNSZone", "<faultcode>"),
            ("SOAP, NUL in a value", "/Soap", "text/xml; charset=utf-8", add_zone(self.session, b"a\x00b"),
             "AddDNSZone", "<faultcode>"),
            ("JSON-RPC, NUL after the call", "/json", "application/json", zones + b"\x00]", "GetDNSZones", '"error"'),
        ]
        for what, path, content_type, body, command, error in cases:
            with self.subTest(what):
                self.standin.control("clear")
                status, answer = self.post(path, body, content_type)
                self.assertEqual(status, 400, answer)
                self.assertIn(error, answer)
                self.assertIn("NUL byte", answer)
                self.assertEqual(self.relayed(command), [])

    def expect_lxml(self, body, content_type, expected):
        """lxml reads the body as the daemon does: it refuses what the daemon refuses as no
        XML and reads the value the daemon relays (a charset of the head, which lxml does not
        see, is given to it as the document's encoding)."""
        charset = None
        if content_type and "charset=" in content_type.replace(" ", ""):
            charset = content_type.split("=", 1)[1].strip()
        try:
            parser = etree.XMLParser(encoding=charset, resolve_entities=False, no_network=True)
            root = etree.fromstring(body, parser)
        except (etree.XMLSyntaxError, LookupError, ValueError):
            if expected is not REFUSED:
                raise
            return
        if expected is REFUSED:
            # Readers differ on it (a charset and a declaration that disagree: lxml takes
            # the charset), or it names a set no reader reads alike: the daemon refuses.
            return
        comment = root.find(".//{%s}saveComment" % SERVICE)
        self.assertEqual((comment.text or "").encode("latin-1"), expected)


if __name__ == "__main__":
    unittest.main()
