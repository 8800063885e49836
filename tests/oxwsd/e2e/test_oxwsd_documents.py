"""oxwsd's service documents and external-authentication callback over HTTP, against the
stand-in central server: the WSDL with its ports located at the daemon under every path that
serves it, its HTML documentation, swagger.json as the Swagger 2.0 validator package and the
checks of tests/peer/swagger_check.py read it, and the Location fields of "/auth_cb". Behind a
peer that is no trusted proxy, its forwarded host and path are ignored, and nothing a client
sends starts a line of the daemon's log."""

import base64
import json
import os
import re
import socket
import subprocess
import sys
import unicodedata
import unittest
import xml.etree.ElementTree as ElementTree

from oxwsd_run import PEER_DIR, SESSION_ID, DaemonTestCase, curl, exchange, json_rpc, raw_exchange, split_answer

WSDL_NS = "{http://schemas.xmlsoap.org/wsdl/}"
DOCUMENT_TYPE = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" '
                 '"http://www.w3.org/TR/html4/strict.dtd">')


def port_locations(text):
    """The location of the first child of every port of the WSDL's first service."""
    service = ElementTree.fromstring(text.encode("utf-8")).find(WSDL_NS + "service")
    return [port[0].get("location") for port in service.findall(WSDL_NS + "port")]


class Documents(DaemonTestCase):
    # One session per user, so that a second callback for the same user fails; level 7 logs
    # every header and body, which the callback test reads.
    preferences = {"MaxUserSessions": "1"}
    log_level = 7

    def test_wsdl_ports_are_located_at_the_daemon(self):
        base = self.daemon.url("")
        cases = [
            # (path, the location of every port)
            ("/WSDL", base + "/soap"),
            ("/wsdl?ns=ox", base + "/soap"),
            ("/_oxwebext/oxwebext.dll?WSDL", base + "/_oxwebext/oxwebext.dll?Soap"),
        ]
        for path, location in cases:
            with self.subTest(path):
                status, fields, text = exchange(self.daemon, "GET", path)
                self.assertEqual(status, 200, text)
                self.assertEqual(fields["content-type"], "text/xml; charset=utf-8")
                self.assertEqual(port_locations(text), [location, location])
        # A proxy's host name is the one the ports name.
        _, _, text = exchange(self.daemon, "GET", "/WSDL", headers=["X-Forwarded-Host: ws.example:8443"])
        self.assertEqual(port_locations(text), ["http://ws.example:8443/soap"] * 2)

        status, fields, text = exchange(self.daemon, "GET", "/WSDLDoc?ns=ox")
        self.assertEqual((status, fields["content-type"]), (200, "text/html; charset=utf-8"))
        self.assertEqual(text[:90], DOCUMENT_TYPE)
        self.assertEqual(text[90:102], "<html><head>")
        self.assertIn("ox_GetSystemInfo", text)

    def test_swagger_json_passes_the_validator(self):
        status, fields, text = exchange(self.daemon, "GET", "/api/swagger.json")
        self.assertEqual(status, 200, text)
        self.assertEqual(fields["content-type"], "application/json; charset=utf-8")
        self.assertEqual(fields["access-control-allow-origin"], "*")
        self.assertIn('\n  "host": "127.0.0.1:%d",\n  "basePath": "/api/v2",\n' % self.daemon.port, text)
        # The validator, every $ref resolved and every path parameter required, fetched anew.
        check = subprocess.run([sys.executable, "-B", os.path.join(PEER_DIR, "swagger_check.py"), "--url",
                                self.daemon.url("/api/swagger.json")],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300, check=False)
        self.assertEqual((check.returncode, check.stdout.decode("utf-8", "replace")), (0, "OK\n"))

    def test_swagger_json_without_a_model_is_an_error_answer(self):
        # A central server the client may not choose gives no model, so no description: the
        # error text must not go out as a 200 application/json answer.
        status, fields, text = exchange(self.daemon, "GET", "/api/swagger.json?server=elsewhere.example")
        self.assertEqual(status, 502, text)
        self.assertEqual(fields["content-type"], "text/plain; charset=utf-8")
        self.assertIn("elsewhere.example", text)
        self.assertEqual(fields["access-control-allow-origin"], "*")

    def test_auth_callback_answers_307_with_its_location(self):
        status, fields, text = exchange(self.daemon, "GET", "/auth_cb/ok?code=1")
        self.assertEqual((status, text), (307, ""))
        location = fields["location"]
        self.assertTrue(location.startswith("/?session="), location)
        session = location[len("/?session="):]
        self.assertRegex(session, SESSION_ID)
        # The session is the user's that the central server named, and it carries commands.
        status, answer = json_rpc(self.daemon, "GetDNSZones", {"session": session})
        self.assertEqual(status, 200, answer)
        self.assertNotIn(session, self.daemon.log_text())

        cases = [
            # (path, Location)
            ("/auth_cb/ok", "/?login_error=1030&error_msg=External%20authentication%20failed."),  # one session
            ("/auth_cb/pending", "https://idp.example.com/step2"),
        ]
        for path, expected in cases:
            with self.subTest(path):
                status, fields, text = exchange(self.daemon, "POST", path, "state=x")
                self.assertEqual((status, fields.get("location"), text), (307, expected, ""))


class BehindAnUntrustedPeer(DaemonTestCase):
    """The loopback peer is no trusted proxy here: what it says about the daemon's own address
    and origin counts for nothing, and nothing that it sends starts a line in the log."""

    preferences = {"TrustedProxies": "192.0.2.1"}
    log_level = 7

    def test_forwarded_host_and_url_are_ignored(self):
        base = self.daemon.url("")
        for header in ("X-Forwarded-Host: ws.example:8443", "X-ORIGINAL-HOST: ws.example:8443",
                       "X-Original-URL: /elsewhere/soap"):
            with self.subTest(header):
                status, _, text = exchange(self.daemon, "GET", "/WSDL", headers=[header])
                self.assertEqual(status, 200, text)
                self.assertEqual(port_locations(text), [base + "/soap"] * 2)

    def test_form_post_of_another_origin_is_refused_whatever_the_peer_forwards(self):
        body = {"jsonrpc": "2.0", "method": "AddDNSZone", "params": {"name": "csrf.example"}, "id": 4}
        own = ["Content-Type: text/plain", "Origin: " + self.daemon.url("")]
        status, fields, text = exchange(self.daemon, "POST", "/json", body, user="demo:demo", headers=own)
        self.assertEqual(status, 200, text)
        forwarded = ["Content-Type: text/plain", "Origin: http://ws.example:8443", "X-Forwarded-Host: ws.example:8443"]
        status, fields, text = exchange(self.daemon, "POST", "/json", body, user="demo:demo", headers=forwarded)
        self.assertEqual(status, 403, text)
        self.assertEqual(fields["access-control-allow-origin"], "*")
        self.assertEqual(json.loads(text)["error"]["code"], 5002)
        commands = [entry["fields"].get("command") for entry in self.standin.control("requests")["requests"]]
        self.assertEqual(commands.count("AddDNSZone"), 1, commands)

    def test_request_values_start_no_log_line(self):
        # Each value carries a marker of its own: every one reaches the log, and none starts a
        # line. The user name of Basic credentials ends at its first colon.
        forged = {marker: "May 7 14:03:22 error oxwsd: " + marker for marker in ("FORGED-PATH", "FORGED-LOGIN")}
        forged["FORGED-USER"] = "May 7 14 error oxwsd FORGED-USER"
        exchange(self.daemon, "GET", "/api/dnsZones%0a" + forged["FORGED-PATH"].replace(" ", "%20"))
        exchange(self.daemon, "POST", "/json", {"jsonrpc": "2.0", "method": "login",
                                                "params": {"loginName": "x\n" + forged["FORGED-LOGIN"],
                                                           "password": "y"}, "id": 1},
                 headers=["Content-Type: application/json"])
        exchange(self.daemon, "POST", "/json", {"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 2},
                 user="u\n%s:pw" % forged["FORGED-USER"], headers=["Content-Type: application/json"])
        # A control character in a header field is refused before anything of the request is logged.
        status, _, text = split_answer(curl("-i", "-H", "X-Note: v\x1b[2J FORGED-NOTE", self.daemon.url("/WSDL")))
        self.assertEqual((status, text), ("HTTP/1.1 400 Data incorrectly formatted.", "Data incorrectly formatted."))
        lines = self.daemon.log_text().splitlines()
        for marker, value in forged.items():
            with self.subTest(marker):
                self.assertTrue([line for line in lines if marker in line], marker)
                self.assertFalse([line for line in lines if line.startswith(value)])
        self.assertFalse([line for line in lines if "FORGED-NOTE" in line])
        for line in lines:
            self.assertFalse(any(ord(char) < 0x20 or ord(char) == 0x7f for char in line), repr(line))

    def test_line_ends_of_other_readers_start_no_log_line(self):
        # Tools that split on NEL or U+2028 see a line end there, a terminal runs CSI, and a
        # byte that is no UTF-8 may show as either: in a header value (logged at level 6)
        # and in a Basic user name (logged when its login fails) each one precedes a text of
        # its own that must reach the log and start no line of it, whichever way it is split.
        forgers = [("NEL", b"\xc2\x85"), ("CSI", b"\xc2\x9b"), ("LS", b"\xe2\x80\xa8"), ("PS", b"\xe2\x80\xa9"),
                   ("STRAY", b"\x85"), ("OVERLONG", b"\xc0\x8a")]
        forged = {}
        user = b"u"
        fields = b""
        for number, (kind, forger) in enumerate(forgers):
            for where in ("USER", "NOTE"):
                marker = "FORGED-%s-%s" % (kind, where)
                # A Basic user name ends at its first colon.
                stamp = "May 7 14 error oxwsd " if where == "USER" else "May 7 14:03:22 error oxwsd: "
                forged[marker] = stamp + marker
                value = forger + forged[marker].encode("ascii")
                if where == "USER":
                    user += value
                else:
                    fields += b"X-Note-%d: x%s\r\n" % (number, value)
        credentials = base64.b64encode(user + b":pw")
        body = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {}, "id": 1}).encode("ascii")
        for request in (b"GET /WSDL HTTP/1.1\r\nHost: a\r\n%sConnection: close\r\n\r\n" % fields,
                        b"POST /json HTTP/1.1\r\nHost: a\r\nAuthorization: Basic %s\r\n"
                        b"Content-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                        % (credentials, len(body), body)):
            with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=60) as connection:
                self.assertTrue(raw_exchange(connection, request).startswith(b"HTTP/1.1 "))
        with open(self.daemon.log, "rb") as log:
            text = log.read().decode("utf-8")  # every byte that is no UTF-8 was replaced
        lines = text.splitlines()  # LF, CR, NEL, U+2028, U+2029 and the other line ends of Python
        self.assertEqual(len(lines), text.count("\n"))
        for marker, value in forged.items():
            with self.subTest(marker):
                self.assertTrue([line for line in lines if marker in line], marker)
                self.assertFalse([line for line in lines if line.startswith(value)])
        for line in lines:
            self.assertFalse([char for char in line if unicodedata.category(char) == "Cc"], repr(line))


if __name__ == "__main__":
    unittest.main()
