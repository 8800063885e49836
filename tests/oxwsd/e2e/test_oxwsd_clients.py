"""oxwsd relaying to the stand-in central server, driven by the clients its users have: curl
for JSON-RPC, REST and SOAP, python3-zeep over the SOAP 1.1 and the SOAP 1.2 port of the
WSDL, a central server that drops, cuts off or holds its answers, and a stop with sessions
open. Each class runs one stand-in and one daemon."""

import base64
import json
import os
import re
import socket
import sys
import threading
import unittest

import requests
import zeep

from oxwsd_run import (PEER_DIR, SESSION_ID, Daemon, DaemonTestCase, GoneCentralServerCase, Standin, curl, exchange,
                       json_rpc, raw_exchange, wait_until)

sys.path.insert(0, PEER_DIR)
import central_model  # noqa: E402  (the stand-in's own WSDL)

SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
# What the stand-in answers GetDNSZones (central_fixture.json).
ZONE_NAMES = ["example.com.", "2.0.192.in-addr.arpa."]


def login(daemon, user="demo", password="demo"):
    status, answer = json_rpc(daemon, "Login", {"loginName": user, "password": password})
    if status != 200:
        raise AssertionError("login of %s: %d %r" % (user, status, answer))
    return answer["result"]["session"]


def soap_body(command, children, envelope=SOAP11):
    inner = "".join("<%s>%s</%s>" % (name, value, name) for name, value in children)
    return ('<?xml version="1.0" encoding="utf-8"?><e:Envelope xmlns:e="%s"><e:Body>'
            '<%s xmlns="%s">%s</%s></e:Body></e:Envelope>' % (envelope, command, central_model.SERVICE_NS, inner,
                                                             command))


class Clients(DaemonTestCase):
    # Level 7 logs every body and header, which the secrets test reads.
    log_level = 7

    def recorded(self, name=None):
        names = self.standin.request_names()
        return names if name is None else names.count(name)

    def test_json_rpc_sessions_and_their_errors(self):
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"}, 7)
        self.assertEqual(status, 200)
        self.assertEqual(set(answer), {"jsonrpc", "result", "id"})
        self.assertEqual((answer["jsonrpc"], answer["id"]), ("2.0", 7))
        session = answer["result"]["session"]
        self.assertRegex(session, SESSION_ID)

        status, answer = json_rpc(self.daemon, "GetDNSZones", {"session": session}, "zones")
        self.assertEqual(status, 200)
        self.assertEqual(answer["id"], "zones")  # a string id stays a string
        self.assertEqual([zone["name"] for zone in answer["result"]["dnsZones"]], ZONE_NAMES)
        self.assertEqual(answer["result"]["totalResults"], 2)

        self.assertEqual(json_rpc(self.daemon, "Logout", {"session": session})[0], 200)
        cases = [
            # (what, body or (method, params), status, error code)
            ("a logged-out session", ("GetDNSZones", {"session": session}), 400, 5003),
            ("no session", ("GetDNSZones", {}), 401, 5002),
            ("a wrong password", ("Login", {"loginName": "demo", "password": "wrong"}), 401, 16394),
            ("a body that is no JSON", "{\"jsonrpc\": ", 400, 32700),
            ("another JSON-RPC version", '{"jsonrpc":"1.0","method":"GetDNSZones","params":{},"id":1}', 400, 32600),
        ]
        for what, request, expected_status, code in cases:
            with self.subTest(what):
                if isinstance(request, tuple):
                    status, answer = json_rpc(self.daemon, *request)
                else:
                    status, _, text = exchange(self.daemon, "POST", "/json", request)
                    answer = json.loads(text)
                self.assertEqual(status, expected_status)
                self.assertEqual(answer["error"]["code"], code)
                self.assertEqual(answer["jsonrpc"], "2.0")

    def test_rest_statuses(self):
        created = {"dnsZone": {"name": "new.example.", "type": "Master"}}
        properties = {"properties": {"owner": "dns"}}
        cases = [
            # (method, path, body, user, status, the answer's first member)
            ("GET", "/api/dnsZones", None, "demo:demo", 200, "result"),
            ("GET", "/api/v2/dnsZones/1", None, "demo:demo", 200, "result"),
            ("POST", "/api/dnsZones", created, "demo:demo", 201, "result"),
            ("PUT", "/api/dnsZones/1", properties, "demo:demo", 204, None),
            ("DELETE", "/api/dnsZones/3", None, "demo:demo", 204, None),
            ("GET", "/api/dnsZones", None, None, 401, "error"),
            ("GET", "/api/dnsZones", None, "demo:wrong", 401, "error"),
            ("GET", "/api/nowhere", None, "demo:demo", 400, "error"),
            ("POST", "/api/dnsZones", "{\"dnsZone\": [", "demo:demo", 400, "error"),
        ]
        for method, path, body, user, expected_status, member in cases:
            with self.subTest(method=method, path=path, user=user):
                status, fields, text = exchange(self.daemon, method, path, body, user)
                self.assertEqual(status, expected_status, text)
                self.assertEqual(fields["content-type"], "application/json; charset=utf-8")
                self.assertEqual(fields["content-length"], str(len(text.encode("utf-8"))))
                if member is None:
                    self.assertEqual(text, "")
                else:
                    self.assertEqual(list(json.loads(text)), [member])
                if status == 401:
                    self.assertEqual(fields["www-authenticate"], 'Basic realm="Tavelin"')
                else:
                    self.assertNotIn("www-authenticate", fields)

        _, _, text = exchange(self.daemon, "GET", "/api/dnsZones/1", user="demo:demo")
        self.assertEqual(json.loads(text)["result"]["dnsZone"]["name"], "example.com.")
        _, _, text = exchange(self.daemon, "POST", "/api/dnsZones", created, "demo:demo")
        self.assertEqual(json.loads(text), {"result": {"ref": "dnsZones/3"}})
        _, _, text = exchange(self.daemon, "GET", "/api/nowhere", user="demo:demo")
        self.assertEqual(json.loads(text), {"error": {"code": 5001, "message": "Invalid REST command."}})

    def test_soap_faults_come_with_status_200(self):
        cases = [
            # (what, body, envelope namespace of the answer, error code)
            ("an unknown session", soap_body("GetDNSZones", [("session", "no-such-session")]), SOAP11, "5003"),
            ("no session", soap_body("GetDNSZones", []), SOAP11, "5002"),
            ("SOAP 1.2 without a session", soap_body("GetDNSZones", [], SOAP12), SOAP12, "5002"),
            ("a wrong password", soap_body("Login", [("loginName", "demo"), ("password", "wrong")]), SOAP11,
             "16394"),
        ]
        for what, body, namespace, code in cases:
            with self.subTest(what):
                status, fields, text = exchange(self.daemon, "POST", "/Soap", body,
                                                headers=["Content-Type: text/xml; charset=utf-8"])
                self.assertEqual(status, 200)
                self.assertTrue(fields["content-type"].startswith("text/xml"))
                # The answer keeps the request's prefix and SOAP version.
                self.assertIn('<e:Envelope xmlns:e="%s"' % namespace, text)
                self.assertIn("<e:Fault>", text)
                self.assertIn("<errorcode>%s</errorcode>" % code, text)
        status, _, text = exchange(self.daemon, "POST", "/Soap", "<e:Envelope><e:Body>",
                                   headers=["Content-Type: text/xml"])
        self.assertEqual(status, 200)
        self.assertIn("<soap:Fault>", text)  # unparsed: the default prefix

    def test_an_unchanged_answer_is_not_sent_again(self):
        _, fields, text = exchange(self.daemon, "GET", "/api/dnsZones", user="demo:demo")
        etag = fields["etag"]
        self.assertRegex(etag, r"^[0-9A-F]{32}$")
        status, again, body = exchange(self.daemon, "GET", "/api/dnsZones", user="demo:demo",
                                       headers=["If-None-Match: " + etag.lower()])
        self.assertEqual((status, body, again["content-length"], again["etag"]), (304, "", "0", etag))
        status, _, body = exchange(self.daemon, "GET", "/api/dnsZones", user="demo:demo",
                                   headers=["If-None-Match: 0" + etag[1:]])
        self.assertEqual((status, body), (200, text))

    def test_a_kept_alive_connection_keeps_its_session(self):
        before = (self.recorded("Login"), self.recorded("XMLCommand"))
        out = os.path.join(self.daemon.root, "kept-alive")
        written = curl("-u", "demo:demo", "-o", out, "-o", out, "-o", out,
                       "-w", "%{num_connects} %{http_code}\n", self.daemon.url("/api/dnsZones"),
                       self.daemon.url("/api/dnsZones/1"), self.daemon.url("/api/v2/dnsZones"))
        self.assertEqual(written, "1 200\n0 200\n0 200\n")
        # One login for the connection's credentials, three relayed commands.
        self.assertEqual((self.recorded("Login"), self.recorded("XMLCommand")), (before[0] + 1, before[1] + 3))

    def test_zeep_over_soap_1_1_and_1_2(self):
        # The WSDL the daemon serves, with its ports located at the daemon itself (its routes
        # ignore letter case).
        client = zeep.Client(self.daemon.url("/WSDL"))
        ports = {port.binding.name.localname: port.binding_options["address"].lower()
                 for service in client.wsdl.services.values() for port in service.ports.values()}
        soap = self.daemon.url("/soap").lower()
        self.assertEqual(ports, {"ServiceSoap": soap, "ServiceSoap12": soap})
        for binding, fault_code in (("ServiceSoap", "Client"), ("ServiceSoap12", "Sender")):
            with self.subTest(binding):
                service = client.bind("Service", binding)
                session = service.Login(loginName="demo", password="demo")["session"]
                self.assertRegex(session, SESSION_ID)
                zones = service.GetDNSZones(session=session)
                self.assertEqual([zone["name"] for zone in zones["dnsZones"]["dnsZone"]], ZONE_NAMES)
                self.assertEqual(zones["totalResults"], 2)
                zone = service.GetDNSZone(session=session, dnsZoneRef="{#4-#1}")
                self.assertEqual(zone["name"], "example.com.")
                service.Logout(session=session)
                with self.assertRaises(zeep.exceptions.Fault) as raised:
                    service.GetDNSZones(session=session)
                self.assertEqual(raised.exception.message, "Invalid or expired session specified.")
                self.assertTrue(raised.exception.code.endswith(fault_code), raised.exception.code)

    def test_a_password_the_central_server_cannot_take_is_refused_and_no_failed_login(self):
        # An address of its own behind the trusted proxy (the loopback), so that only these
        # logins count for its pause.
        address = ["X-Forwarded-For: 198.51.100.23"]
        refusal = ('The request\'s "%s" holds a character that the central server cannot take (U+0000 or one '
                   'above U+00FF).')
        logins = self.recorded("Login")
        for _ in range(12):
            status, _, text = exchange(self.daemon, "POST", "/json",
                                       {"jsonrpc": "2.0", "method": "Login", "id": 3,
                                        "params": {"loginName": "demo", "password": "d\u20acmo"}},
                                       headers=["Content-Type: application/json"] + address)
            self.assertEqual((status, json.loads(text)), (400, {"jsonrpc": "2.0", "id": 3, "error": {
                "code": 293, "message": refusal % "password"}}))
            status, _, text = exchange(self.daemon, "GET", "/api/dnsZones", user="demo:d\u20acmo", headers=address)
            self.assertEqual((status, json.loads(text)), (400, {"error": {
                "code": 293, "message": refusal % "Authorization"}}))
        session = requests.Session()
        session.headers.update({"X-Forwarded-For": "198.51.100.23"})
        service = zeep.Client(self.daemon.url("/WSDL"), transport=zeep.Transport(session=session)).bind(
            "Service", "ServiceSoap")
        with self.assertRaises(zeep.exceptions.Fault) as raised:
            service.Login(loginName="demo", password="d\u20acmo")
        self.assertEqual(raised.exception.message, refusal % "password")
        # None of them reached the central server, none counts toward the address's pause.
        self.assertEqual(self.recorded("Login"), logins)
        self.assertRegex(service.Login(loginName="demo", password="demo")["session"], SESSION_ID)
        status, _, _ = exchange(self.daemon, "GET", "/api/dnsZones", user="demo:demo", headers=address)
        self.assertEqual(status, 200)

    def test_passwords_and_session_ids_never_reach_the_log(self):
        secret = "admin-secret"
        json_session = login(self.daemon, "admin", secret)
        _, _, text = exchange(self.daemon, "POST", "/Soap",
                              soap_body("Login", [("loginName", "admin"), ("password", secret)]),
                              headers=["Content-Type: text/xml"])
        soap_session = re.search(r"<session>([^<]+)</session>", text).group(1)
        self.assertEqual(exchange(self.daemon, "GET", "/api/dnsZones", user="admin:" + secret)[0], 200)
        self.assertEqual(exchange(self.daemon, "GET", "/api/dnsZones?session=" + json_session)[0], 200)
        self.assertEqual(json_rpc(self.daemon, "Logout", {"session": soap_session})[0], 200)

        log = self.daemon.log_text()
        self.assertIn("Request(Login) from [admin:", log)  # bodies and requests were logged
        for value in (secret, json_session, soap_session, base64.b64encode(b"admin:" + secret.encode()).decode()):
            self.assertNotIn(value, log)


class SessionInTheBody(DaemonTestCase):
    """Clients that name their session in the body, as the service describes it: a JSON-RPC
    client and zeep send commands larger than a login on a new connection, a SOAP client
    sends one multi-reference as SOAP::Lite and Axis do, and the forms that .NET, SoapUI and
    Axis write (declarations on every element, a list of multi-references) pass the checks,
    as does a REST XML client that puts back what it got."""

    def relayed_comments(self):
        """The saveComment of every AddDNSZone that reached the central server."""
        comments = []
        for entry in self.standin.control("requests")["requests"]:
            if entry["name"] == "XMLCommand" and entry["fields"].get("command") == "AddDNSZone":
                found = re.search(r"<saveComment[^>]*>([^<]*)</saveComment>", entry["fields"]["xml"])
                comments.append(found.group(1) if found else None)
        return comments

    def test_json_rpc_names_its_session_in_the_body_of_a_large_command(self):
        session = login(self.daemon)
        for size in (70000, 300000):
            comment = "c" * size
            body = json.dumps({"jsonrpc": "2.0", "method": "AddDNSZone", "id": 1, "params": {
                "session": session, "dnsZone": {"name": "large.example.", "type": "Master"}, "saveComment": comment}})
            with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=60) as connection:
                answer = raw_exchange(connection, (
                    "POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nConnection: close\r\n"
                    "Content-Length: %d\r\n\r\n%s" % (len(body), body)).encode()).decode("latin-1")
            with self.subTest(size=size):
                self.assertTrue(answer.startswith("HTTP/1.1 200 OK"), answer[:200])
                self.assertIn('"result":{"ref":"{#4-#3}"}', answer)
                self.assertEqual(self.relayed_comments()[-1], comment)

    def test_zeep_names_its_session_in_the_body_of_a_large_command(self):
        session = zeep.Client(self.daemon.url("/WSDL")).service.Login(loginName="demo", password="demo")["session"]
        for size in (70000, 300000):
            comment = "z" * size
            # A client of its own: a new connection.
            service = zeep.Client(self.daemon.url("/WSDL")).service
            ref = service.AddDNSZone(session=session, dnsZone={"name": "large.example.", "type": "Master"},
                                     saveComment=comment)
            with self.subTest(size=size):
                self.assertEqual(ref, "{#4-#3}")
                self.assertEqual(self.relayed_comments()[-1], comment)

    def test_a_multi_reference_is_relayed_with_its_copy(self):
        session = login(self.daemon)
        envelope = ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope '
                    'xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" '
                    'xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" '
                    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soapenv:Body>'
                    '<ns1:AddDNSZone soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" '
                    'xmlns:ns1="%s"><session xsi:type="xsd:string">%s</session>'
                    '<dnsZone><name>ref.example.</name><type>Master</type></dnsZone>'
                    '<saveComment href="#id0"/></ns1:AddDNSZone>'
                    '<multiRef id="id0" soapenc:root="0" xsi:type="soapenc:string">a shared comment</multiRef>'
                    '</soapenv:Body></soapenv:Envelope>' % (central_model.SERVICE_NS, session))
        status, _, text = exchange(self.daemon, "POST", "/Soap", envelope, headers=["Content-Type: text/xml"])
        self.assertEqual(status, 200, text)
        self.assertIn("{#4-#3}", text)
        self.assertEqual(self.relayed_comments()[-1], "a shared comment")


    def relayed_properties(self):
        """The (name, value) pairs of the last SetProperties that reached the central server."""
        entries = [entry for entry in self.standin.control("requests")["requests"]
                   if entry["name"] == "XMLCommand" and entry["fields"].get("command") == "SetProperties"]
        if not entries:
            return None
        return re.findall(r"<name[^>]*>([^<]*)</name><value[^>]*>([^<]*)</value>", entries[-1]["fields"]["xml"])

    def test_the_forms_of_soap_stacks_and_a_rest_xml_round_trip_pass_the_checks(self):
        session = login(self.daemon)
        service = central_model.SERVICE_NS
        instance = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema"'
        pairs = [("owner", "a"), ("site", "b")]
        envelopes = {
            # .NET (ASMX, WCF's basic binding): the default namespace on the command, the
            # schema's item name, declarations on the envelope.
            ".NET": '<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s" %s><soap:Body>'
                    '<SetProperties xmlns="%s"><session>%s</session><ref>{#4-#1}</ref><properties>'
                    '<property><name>owner</name><value>a</value></property><property><name>site</name>'
                    '<value>b</value></property></properties></SetProperties></soap:Body></soap:Envelope>'
                    % (SOAP11, instance, service, session),
            # SoapUI over SOAP 1.2: a prefix declared on the envelope for every element.
            "SoapUI": '<soap:Envelope xmlns:soap="%s" xmlns:web="%s"><soap:Header/><soap:Body><web:SetProperties>'
                      '<web:session>%s</web:session><web:ref>{#4-#1}</web:ref><web:properties><web:property>'
                      '<web:name>owner</web:name><web:value>a</web:value></web:property><web:property>'
                      '<web:name>site</web:name><web:value>b</web:value></web:property></web:properties>'
                      '</web:SetProperties></soap:Body></soap:Envelope>' % (SOAP12, service, session),
            # Axis 1 (rpc/encoded): the pairs as multi-references, declarations on each.
            "Axis": '<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s" %s>'
                    '<soapenv:Body><ns1:SetProperties soapenv:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/" '
                    'xmlns:ns1="%s"><session xsi:type="xsd:string">%s</session><ref xsi:type="xsd:string">{#4-#1}'
                    '</ref><properties soapenc:arrayType="ns1:Property[2]" xsi:type="soapenc:Array" '
                    'xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/"><item href="#id0"/><item href="#id1"/>'
                    '</properties></ns1:SetProperties>%s%s</soapenv:Body></soapenv:Envelope>'
                    % (SOAP11, instance, service, session,
                       *('<multiRef id="id%d" soapenc:root="0" soapenv:encodingStyle="http://schemas.xmlsoap.org/'
                         'soap/encoding/" xsi:type="ns2:Property" xmlns:ns2="%s" xmlns:soapenc="http://schemas.'
                         'xmlsoap.org/soap/encoding/"><name xsi:type="xsd:string">%s</name><value xsi:type='
                         '"xsd:string">%s</value></multiRef>' % (index, service, name, value)
                         for index, (name, value) in enumerate(pairs))),
        }
        for stack, envelope in envelopes.items():
            with self.subTest(stack=stack):
                self.standin.control("clear")
                content_type = ("application/soap+xml; charset=utf-8" if stack == "SoapUI"
                                else "text/xml; charset=utf-8")
                status, _, answer = exchange(self.daemon, "POST", "/Soap", envelope,
                                             headers=["Content-Type: " + content_type])
                self.assertEqual(status, 200, answer)
                self.assertNotIn("Fault", answer)
                self.assertEqual(self.relayed_properties(), pairs)

        # REST XML: a zone as the client got it goes back as its change.
        self.standin.control("clear")
        status, _, zone = exchange(self.daemon, "GET", "/api/dnsZones/1?session=" + session,
                                   headers=["Accept: application/xml"])
        self.assertEqual(status, 200, zone)
        status, _, answer = exchange(self.daemon, "PUT", "/api/dnsZones/1?session=" + session, zone,
                                     headers=["Content-Type: application/xml", "Accept: application/xml"])
        self.assertEqual(status, 204, answer + "\nafter GET: " + zone)
        self.assertIsNotNone(self.relayed_properties(), zone)

    def test_a_reference_with_a_value_of_its_own_is_refused(self):
        # A SOAP reference holds nothing of its own: the text beside it and the copy would
        # make another value than either, a session of two halves included. Nothing runs.
        session = login(self.daemon)
        half = len(session) // 2

        def envelope(session_element, comment_element, targets):
            return ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s"><soapenv:Body>'
                    '<ns1:AddDNSZone xmlns:ns1="%s">%s<dnsZone><name>ref.example.</name><type>Master</type>'
                    '</dnsZone>%s</ns1:AddDNSZone>%s</soapenv:Body></soapenv:Envelope>'
                    % (SOAP11, central_model.SERVICE_NS, session_element, comment_element, targets))

        message = 'The request\'s "%s" refers to another element and holds a value of its own.'
        cases = [
            # (envelope, the element named by the fault)
            (envelope('<session href="#s">%s</session>' % session[:half], "<saveComment>c</saveComment>",
                      '<s id="s">%s</s>' % session[half:]), "session"),
            (envelope("<session>%s</session>" % session, '<saveComment href="#id0">own </saveComment>',
                      '<multiRef id="id0">shared</multiRef>'), "saveComment"),
        ]
        for text, name in cases:
            with self.subTest(name=name):
                before = len(self.relayed_comments())
                status, _, answer = exchange(self.daemon, "POST", "/Soap", text, headers=["Content-Type: text/xml"])
                self.assertEqual(status, 200, answer)
                self.assertIn("<errorcode>293</errorcode>", answer)
                self.assertIn(message.replace('"', "&quot;").replace("'", "&apos;") % name, answer)
                self.assertEqual(len(self.relayed_comments()), before)

    def test_a_reference_is_resolved_to_its_end_or_refused(self):
        # A reference whose target is a reference itself stands for the value at the end of
        # that chain, wherever the targets stand after the command; one that names no element,
        # at any link, whose chain comes back to itself, that names the command or an id that
        # two elements carry, stands for no value: refused (293), nothing relayed. Targets
        # before the command are refused as the command they would be to one SOAP stack or
        # another. SOAP 1.2 knows no "href": refused there, naming the first.
        session = login(self.daemon)
        unresolved = 'The request\'s "%s" refers to "%s", which names no element of the request.'
        cycle = 'The request\'s "%s" refers to "%s" in a chain of references that comes back to itself.'
        shared = 'The request\'s "%s" carries the id "%s", which another element of the request carries too.'
        encoded = ('The request\'s "%s" refers to "%s" with a "ref" (the SOAP 1.2 encoding\'s reference), which is not '
                   'resolved: give the value in its place.')
        not_root = ('The request\'s "%s" is marked as no root of the call ("%s"): the SOAP Body\'s first element is '
                    'the command and must not be marked as no root.')
        command_reference = ('The request\'s "%s" refers to "%s": the Envelope, its Header, its Body and the command '
                             'are no references.')
        no_reference = ('The request\'s "%s" refers to "%s" with "href", which is no reference in SOAP 1.2: give the '
                        'value in its place.')
        cases = [
            # (what, the comment, its targets, the targets before the command, the comment
            # relayed or the refusal's text in SOAP 1.1, the refusal's text in SOAP 1.2 where
            # it differs)
            ("a chain", '<saveComment href="#v"/>', '<v id="v" href="#w"/><w id="w">NEWVALUE</w>', False, "NEWVALUE",
             no_reference % ("saveComment", "#v")),
            ("a chain before the command", '<saveComment href="#v"/>',
             '<v id="v" href="#w" e:root="0"/><w id="w" e:root="0">NEWVALUE</w>', True, not_root % ("v", "0"), None),
            # Targets that no encoding marks as no root: the first of them is the command.
            ("a chain before the command, unmarked", '<saveComment href="#v"/>',
             '<v id="v" href="#w"/><w id="w">NEWVALUE</w>', True, command_reference % ("v", "#w"), None),
            ("an href without a hash", '<saveComment href="v"/>', '<v id="v">NEWVALUE</v>', False,
             unresolved % ("saveComment", "v"), no_reference % ("saveComment", "v")),
            ("a chain of three", '<saveComment href="#a"/>',
             '<a id="a" href="#b"/><b id="b" href="#c"/><c id="c">{#4-#2}</c>', False, "{#4-#2}",
             no_reference % ("saveComment", "#a")),
            ("a reference to no element", '<saveComment href="#nosuch"/>', "", False,
             unresolved % ("saveComment", "#nosuch"), no_reference % ("saveComment", "#nosuch")),
            ("a chain that ends in no element", '<saveComment href="#v"/>', '<v id="v" href="#w"/>', False,
             unresolved % ("v", "#w"), no_reference % ("saveComment", "#v")),
            ("a cycle", '<saveComment href="#v"/>', '<v id="v" href="#w"/><w id="w" href="#v"/>', False,
             cycle % ("w", "#v"), no_reference % ("saveComment", "#v")),
            ("a cycle before the command", '<saveComment href="#v"/>',
             '<v id="v" href="#w" e:root="0"/><w id="w" href="#v" e:root="0"/>', True, not_root % ("v", "0"), None),
            # An id that two elements carry is the first to one SOAP stack, the last to another,
            # whatever namespace it is in.
            ("an id that two elements carry", '<saveComment href="#v"/>', '<v id="v">ONE</v><v id="v">TWO</v>', False,
             shared % ("v", "v"), no_reference % ("saveComment", "#v")),
            ("a link of a chain to an id that two elements carry", '<saveComment href="#a"/>',
             '<a id="a" href="#v"/><v id="v">ONE</v><v xmlns:x="urn:x" x:id="v">TWO</v>', False, shared % ("v", "v"),
             no_reference % ("saveComment", "#a")),
            # SOAP 1.2's own reference (its encoding's "ref") is not resolved: refused, whatever it names.
            ("a reference of the SOAP 1.2 encoding",
             '<saveComment xmlns:enc="http://www.w3.org/2003/05/soap-encoding" enc:ref="c1"/>', "", False,
             encoded % ("saveComment", "c1"), None),
        ]
        for version, content_type in ((SOAP11, "text/xml"), (SOAP12, "application/soap+xml")):
            for what, comment, targets, before_command, expected11, expected12 in cases:
                expected = expected12 if version == SOAP12 and expected12 else expected11
                command = ('<ns1:AddDNSZone xmlns:ns1="%s"><session>%s</session><dnsZone><name>ref.example.</name>'
                           '<type>Master</type></dnsZone>%s</ns1:AddDNSZone>' % (central_model.SERVICE_NS, session,
                                                                                 comment))
                body = (targets + command) if before_command else (command + targets)
                envelope = ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s" '
                            'xmlns:e="http://schemas.xmlsoap.org/soap/encoding/"><soapenv:Body>%s</soapenv:Body>'
                            '</soapenv:Envelope>' % (version, body))
                with self.subTest(version=version, what=what):
                    relayed = len(self.relayed_comments())
                    received = len(self.standin.request_names())
                    status, _, answer = exchange(self.daemon, "POST", "/Soap", envelope,
                                                 headers=["Content-Type: %s; charset=utf-8" % content_type])
                    self.assertEqual(status, 200, answer)
                    if expected.startswith("The request"):
                        self.assertIn("<errorcode>293</errorcode>", answer)
                        self.assertIn(expected.replace('"', "&quot;").replace("'", "&apos;"), answer)
                        self.assertIn(">soapenv:Sender<" if version == SOAP12 else ">soapenv:Client<", answer)
                        # The central server received nothing of it.
                        self.assertEqual(len(self.standin.request_names()), received)
                    else:
                        self.assertNotIn("Fault", answer)
                        self.assertIn("{#4-#3}", answer)
                        self.assertEqual(self.relayed_comments()[relayed:], [expected])

    def test_the_relayed_command_is_the_one_a_soap_server_reads(self):
        # The command is the Body's first element, as a SOAP server reads it, in the Envelope
        # and the Body that a namespace reader finds. Where a SOAP stack could read another
        # command than the daemon (a reference that names the command, a first element marked
        # as no root, an element named as a Body in another namespace, a second Body, an
        # Envelope of no SOAP namespace, a Body or an Envelope that is a reference), the
        # request is refused (293) and nothing reaches the central server, never the
        # RemoveObject. So too where XML readers could read the bytes otherwise: a processing
        # instruction, a document type and an encoding that is not read (UTF-7 that decodes
        # into the command) are refused with 293, and what is no XML (a declaration that holds
        # a ">", a prefix declared with no namespace) with the parse error. SOAP 1.1 and 1.2,
        # sent as a GetDNSZones.
        session = login(self.daemon)
        names_command = 'The request\'s "%s" refers to "%s", which names the command or an element that holds it.'
        no_reference = ('The request\'s "%s" refers to "%s" with "href", which is no reference in SOAP 1.2: give the '
                        'value in its place.')
        not_root = ('The request\'s "%s" is marked as no root of the call ("%s"): the SOAP Body\'s first element is '
                    'the command and must not be marked as no root.')
        body_namespace = ('The request\'s "%s" in the namespace "%s" is named as a Body, but only a Body in the '
                          'Envelope\'s namespace is one.')
        envelope_reference = ('The request\'s "%s" refers to "%s": the Envelope, its Header, its Body and the '
                              'command are no references.')
        markup = ('The request holds the markup "%s": a request\'s XML holds no document type and no processing '
                  'instruction.')
        encoding = ('The request declares the encoding "%s": a request\'s XML is read in UTF-8, US-ASCII or '
                    'ISO-8859-1 only.')
        # No XML: its reader's parse error (6000 and expat's number) and the start of its text.
        not_xml = {"declaration": (6030, "XML declaration not well-formed"),
                   "undeclared prefix": (6028, "must not undeclare prefix")}
        zones = '<ns1:GetDNSZones id="a"%%s><session>%s</session></ns1:GetDNSZones>' % session
        remove = ('<ns1:RemoveObject><session>%s</session><ref>{#4-#1}</ref>%%s</ns1:RemoveObject>' % session)
        # The declaration, then the envelope of its version and attributes.
        begin = ('%s<soap:Envelope xmlns:soap="%s" xmlns:ns1="'
                 + central_model.SERVICE_NS + '" xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/" '
                 'xmlns:e12="http://www.w3.org/2003/05/soap-encoding"%s>')
        declaration = '<?xml version="1.0" encoding="utf-8"?>'

        def utf7(text):
            return "+" + base64.b64encode(text.encode("utf-16-be")).decode().rstrip("=") + "-"
        cases = [
            # (what, the envelope's attributes, what it holds (%s: its namespace), the refusal's
            # text in SOAP 1.1 and in 1.2; None: relayed)
            ("a reference in the Header", "", '<soap:Header><x href="#a"/></soap:Header><soap:Body>%s</soap:Body>'
             % (zones % "" + remove % ""), names_command % ("x", "#a"), no_reference % ("x", "#a")),
            ("a reference inside the second element", "",
             "<soap:Body>%s</soap:Body>" % (zones % "" + remove % '<saveComment href="#a"/>'),
             names_command % ("saveComment", "#a"), no_reference % ("saveComment", "#a")),
            ("the first element marked as a root", "", '<soap:Header><x href="#a"/></soap:Header>'
             '<soap:Body>%s</soap:Body>' % (zones % ' soapenc:root="1"' + remove % ""),
             names_command % ("x", "#a"), no_reference % ("x", "#a")),
            ("a decoy marked as no root", "", "<soap:Body>%s</soap:Body>" % (zones % ' soapenc:root="0"' + remove % ""),
             not_root % ("ns1:GetDNSZones", "0"), None),
            ("a decoy marked as no root by SOAP 1.2's encoding", "",
             "<soap:Body>%s</soap:Body>" % (zones % ' e12:root="false"' + remove % ""),
             not_root % ("ns1:GetDNSZones", "false"), None),
            ("the Body's prefix rebound", "", '<soap:Body xmlns:soap="urn:x">%s</soap:Body><b:Body xmlns:b="%%s">%s'
             '</b:Body>' % (remove % "", zones % ""), body_namespace % ("soap:Body", "urn:x"), None),
            ("a Body in no namespace first", "", '<Body>%s</Body><soap:Body>%s</soap:Body>' % (remove % "", zones % ""),
             body_namespace % ("Body", ""), None),
            ("a SOAP Body in the default namespace, then another", "",
             '<Body xmlns="%%s">%s</Body><soap:Body>%s</soap:Body>' % (zones % "", remove % ""),
             "The request\'s envelope holds more than one Body.", None),
            ("a second Body", "", "<soap:Body>%s</soap:Body><soap:Body>%s</soap:Body>" % (zones % "", remove % ""),
             "The request\'s envelope holds more than one Body.", None),
            ("an empty Body that refers to the Header", "",
             '<soap:Header><t id="t">%s</t></soap:Header><soap:Body href="#t"/>' % (remove % ""),
             envelope_reference % ("soap:Body", "#t"), None),
            ("an Envelope that refers to the Header", ' href="#t"',
             '<soap:Header><t id="t"><soap:Body>%s</soap:Body></t></soap:Header>' % (remove % ""),
             envelope_reference % ("soap:Envelope", "#t"), None),
            ("the first element alone", "", "<soap:Body>%s</soap:Body>" % (zones % ""), None, None),
            ("a no-root mark behind a prefix declared with no namespace", "",
             '<soap:Body>%s</soap:Body>' % ((zones % ' xmlns:soapenc="" soapenc:root="0"').replace(
                 "</session>", '</session><x href="#r"/>') + (remove % "").replace("<ns1:RemoveObject>",
                                                                                    '<ns1:RemoveObject id="r">')),
             not_xml["undeclared prefix"], None),
        ]
        cases = [(case[0], declaration) + case[1:] for case in cases]
        hidden = "<soap:Header><?x ><soap:Body>%s</soap:Body><!--?></soap:Header><soap:Body>%s</soap:Body><!-- -->" % (
            zones % "", remove % "")
        cases += [
            # (what, the declaration and what stands before the envelope, the envelope's
            # attributes, what it holds, the refusal in both versions: the text of a 293, or
            # a parse error's code and the start of its text)
            ("a processing instruction that hides a comment's start", declaration, "",
             "<soap:Body><?x ><!--?>%s<!-- -->%s</soap:Body>" % (zones % "", remove % ""),
             markup % "<?x ><!--?>", None),
            # Shown as XML reads it, to its "?>", in part.
            ("a processing instruction in the Header that hides the Body's start", declaration, "", hidden,
             markup % hidden[len("<soap:Header>"):][:48], None),
            ("UTF-7 that decodes into the command", '<?xml version="1.0" encoding="UTF-7"?>', "",
             "<soap:Body><!--%s-->%s</soap:Body>" % (utf7("--><!-- -->" + zones % "" + "<!--"), remove % ""),
             encoding % "UTF-7", None),
            ("a declaration that holds a '>'", '<?xml version="1.0" encoding="x>"?>', "",
             "<soap:Body>%s</soap:Body>" % (zones % ""), not_xml["declaration"], None),
            ("a document type", declaration + "<!DOCTYPE soap:Envelope>", "",
             "<soap:Body>%s</soap:Body>" % (zones % ""), markup % "<!DOCTYPE soap:Envelope", None),
            ("comments and CDATA around the command", "<?xml version='1.0' encoding='UTF-8'?>\n<!-- a -->", "",
             "<soap:Body><!-- b -->%s<!-- c --></soap:Body>" % (zones % "").replace(
                 session, "<![CDATA[%s]]>" % session), None, None),
        ]
        action = central_model.SERVICE_NS + "GetDNSZones"
        for version, headers in ((SOAP11, ["Content-Type: text/xml; charset=utf-8", 'SOAPAction: "%s"' % action]),
                                 (SOAP12, ['Content-Type: application/soap+xml; charset=utf-8; action="%s"' % action])):
            for what, start, attributes, inside, refusal11, refusal12 in cases:
                envelope = (begin % (start, version, attributes) + inside.replace("%s", version) + "</soap:Envelope>")
                refusal = refusal12 if version == SOAP12 and refusal12 else refusal11
                code = 293
                if isinstance(refusal, tuple):
                    code, refusal = refusal
                if refusal:
                    refusal = refusal.replace("%s", version)
                with self.subTest(version=version, what=what):
                    received = len(self.standin.request_names())
                    status, _, answer = exchange(self.daemon, "POST", "/Soap", envelope, headers=headers)
                    self.assertEqual(status, 200, answer)
                    if refusal is None:
                        self.assertNotIn("Fault", answer)
                        self.assertEqual(self.standin.request_names()[received:], ["XMLCommand"])
                        continue
                    self.assertIn("<errorcode>%d</errorcode>" % code, answer)
                    self.assertIn(refusal.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
                                  .replace('"', "&quot;").replace("'", "&apos;"), answer)
                    self.assertEqual(len(self.standin.request_names()), received)
        self.assertNotIn("RemoveObject", [entry["fields"].get("command")
                                          for entry in self.standin.control("requests")["requests"]])

    def test_a_soap_action_that_names_another_operation_is_refused(self):
        # The SOAPAction field (SOAP 1.1) or the action of SOAP 1.2's media type whose operation
        # (its last segment, percent-decoded) is another operation of the service than the
        # Body's command in any ASCII letter case, or holds a character outside ASCII, on any
        # of its lines: refused with the client's fault, status 200, nothing relayed. The forms
        # clients send for the command itself (the service description's, PHP's "<uri>#", a
        # bare name), whatever words stand before it, an empty action and one of no operation
        # of the service go on. Two Content-Type lines are refused as a malformed head: a
        # reader in front may have gone by either.
        session = login(self.daemon)
        message = ('The request&apos;s SOAP action names the operation &quot;%s&quot;, but its Body holds the '
                   'command &quot;RemoveObject&quot;: the action must name the Body&apos;s command, or be left empty.')
        service = central_model.SERVICE_NS
        not_ascii = ('The request&apos;s SOAP action names &quot;%s&quot; beside the command &quot;RemoveObject&quot;: '
                     'an operation&apos;s name holds no character outside ASCII.')
        cases = [
            # (the action, the operation the refusal names; None: relayed), the operation its
            # last segment, percent-decoded
            (service + "GetDNSZones", "GetDNSZones"),
            (service + "#GetDNSZones", "GetDNSZones"),
            ("GetDNSZones", "GetDNSZones"),
            ("HTTP://WWW.KESTRANE.COM:80/webservices/Get%44NSZones", "GetDNSZones"),
            (" urn:other#getdnszones ", "getdnszones"),
            # A character outside ASCII there, raw or escaped: long s, "S" to other readers.
            ("urn:x#GetDN\u017fZones", ("GetDN?Zones",)),
            ("urn:x#GetDN%C5%BFZones", ("GetDN?Zones",)),
            (service + "RemoveObject", None),
            (service + "#RemoveObject", None),
            ("RemoveObject", None),
            ("", None),
            ("urn:other#NoSuchOperation", None),
            # The words before the operation, PHP's uri among them, are never judged.
            ("urn:login-gateway#RemoveObject", None),
            ("http://example.org/logout-tool#RemoveObject", None),
        ]
        body = ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="%s"><s:Body><RemoveObject '
                'xmlns="%s"><session>%s</session><ref>{#4-#1}</ref></RemoveObject></s:Body></s:Envelope>')

        def check(version, received, status, answer, named):
            self.assertEqual(status, 200, answer)
            if named is None:
                self.assertNotIn("Fault", answer)
                self.assertEqual(self.standin.request_names()[received:], ["XMLCommand"])
                return
            self.assertIn(">s:Sender<" if version == SOAP12 else ">s:Client<", answer)
            self.assertIn("<errorcode>293</errorcode>", answer)
            self.assertIn(not_ascii % named[0] if isinstance(named, tuple) else message % named, answer)
            self.assertEqual(len(self.standin.request_names()), received)

        for version in (SOAP11, SOAP12):
            for action, named in cases:
                headers = (["Content-Type: text/xml; charset=utf-8", 'SOAPAction: "%s"' % action] if version == SOAP11
                           else ['Content-Type: application/soap+xml; charset=utf-8; action="%s"' % action])
                with self.subTest(version=version, action=action):
                    received = len(self.standin.request_names())
                    status, _, answer = exchange(self.daemon, "POST", "/Soap", body % (version, service, session),
                                                 headers=headers)
                    check(version, received, status, answer, named)

        def raw(version, fields):
            content = (body % (version, service, session)).encode()
            with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=60) as connection:
                answer = raw_exchange(connection, (
                    "POST /Soap HTTP/1.1\r\nHost: ws\r\n%sConnection: close\r\nContent-Length: %d\r\n\r\n"
                    % ("".join(field + "\r\n" for field in fields), len(content))).encode() + content)
            head, _, text = answer.decode("latin-1").partition("\r\n\r\n")
            return head.split("\r\n")[0], text

        text_xml = "Content-Type: text/xml; charset=utf-8"
        lines = [
            # (the head's fields, the operation the refusal names; None: relayed)
            ([text_xml, 'SOAPAction: "%sGetDNSZones"' % service, 'SOAPAction: ""'], "GetDNSZones"),
            ([text_xml, 'SOAPAction: ""', 'SOAPAction: "GetDNSZones"'], "GetDNSZones"),
            ([text_xml, 'SOAPAction: "%sRemoveObject"' % service, 'SOAPAction: ""'], None),
        ]
        for fields, named in lines:
            with self.subTest(fields=fields):
                received = len(self.standin.request_names())
                status_line, answer = raw(SOAP11, fields)
                check(SOAP11, received, int(status_line.split()[1]), answer, named)
        for fields in (['Content-Type: application/soap+xml; charset=utf-8; action="%sGetDNSZones"' % service,
                        "Content-Type: application/soap+xml; charset=utf-8"],
                       ["Content-Type: application/soap+xml; charset=utf-8", "Content-Type: application/soap+xml; "
                        'charset=utf-8; action="%sRemoveObject"' % service]):
            with self.subTest(fields=fields):
                received = len(self.standin.request_names())
                status_line, answer = raw(SOAP12, fields)
                self.assertEqual(status_line, "HTTP/1.1 400 Content-Type field repeated.")
                self.assertIn("Content-Type field repeated.", answer)
                self.assertEqual(len(self.standin.request_names()), received)

    def test_a_large_soap_command_names_its_session_whatever_its_element_carries(self):
        # A SOAP command larger than a login, on a new connection, that names its live session
        # is that session's, its command element with an id or without: relayed, not answered
        # as a stranger's.
        session = login(self.daemon)
        for attributes in ("", ' id="c1"', ' id="c1" soapenc:root="1"'):
            comment = "i" * 70000
            body = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s" '
                    'xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/"><soap:Body><AddDNSZone xmlns="%s"%s>'
                    '<session>%s</session><dnsZone><name>large.example.</name><type>Master</type></dnsZone>'
                    '<saveComment>%s</saveComment></AddDNSZone></soap:Body></soap:Envelope>'
                    % (SOAP11, central_model.SERVICE_NS, attributes, session, comment))
            with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=60) as connection:
                answer = raw_exchange(connection, (
                    'POST /Soap HTTP/1.1\r\nHost: ws\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: '
                    '"%sAddDNSZone"\r\nConnection: close\r\nContent-Length: %d\r\n\r\n%s'
                    % (central_model.SERVICE_NS, len(body), body)).encode()).decode("latin-1")
            with self.subTest(attributes=attributes):
                self.assertTrue(answer.startswith("HTTP/1.1 200 OK"), answer[:300])
                self.assertIn("{#4-#3}", answer)
                self.assertEqual(self.relayed_comments()[-1], comment)


class SoapStacks(DaemonTestCase):
    """Every operation of the service description, sent as the SOAP stacks users have send it:
    zeep itself, and the bodies and heads of suds, Go's encoding/xml and PHP's SoapClient
    without a description (SOAP 1.1 and 1.2), written from their documented forms. Each reads
    its Envelope and Body by namespace (suds binds the Body to a second prefix, Go writes the
    default namespace), and PHP's action carries its uri's words before the operation."""

    TYPES = {name: members for name, _description, members in central_model.COMPLEX_TYPES}
    SAMPLES = {"s:string": "v-%s", "s:int": "7", "s:unsignedInt": "7", "s:boolean": "true", "tns:ObjRef": "{#4-#1}",
               "tns:ObjectType": "DNSZone", "tns:ZoneType": "Master"}
    RECORDS = {"Login": "Login", "GetReportFile": "GetReportFile", "DownloadLogFile": "GetLogFile"}
    # PHP's uri: words that name operations, which the action holds before its own.
    LOGIN_GATEWAY = "urn:login-gateway"
    LOGOUT_TOOL = "http://example.org/logout-tool"

    class Array(list):
        """The items of an array, each (item name, value)."""

    @classmethod
    def sample(cls, name, kind):
        """A value of the type: a text, a structure (dict) or an Array of one item."""
        if kind in cls.SAMPLES:
            return cls.SAMPLES[kind].replace("%s", name)
        members = cls.TYPES[kind.split(":", 1)[1]]
        if len(members) == 1 and members[0][3] == central_model.UNBOUNDED:
            return cls.Array([(members[0][0], cls.sample(members[0][0], members[0][1]))])
        return {member: cls.sample(member, member_kind) for member, member_kind, least, _ in members if least >= 1}

    @classmethod
    def arguments(cls, command, session):
        """The parameters of a call: the session and every member that must be given."""
        name, _namespace, _description, request, _response = command
        if name == "Login":
            return {"loginName": "demo", "password": "demo"}
        return {member: session if member == "session" else cls.sample(member, kind)
                for member, kind, least, _ in request if member == "session" or least >= 1}

    @classmethod
    def leaves(cls, value, name=None, item=None):
        """The (element name, text) of every text of a value, the items of arrays named item
        where the stack names them so."""
        if isinstance(value, str):
            return [(name, value)]
        if isinstance(value, cls.Array):
            return [leaf for item_name, entry in value for leaf in cls.leaves(entry, item or item_name, item)]
        return [leaf for member, entry in value.items() for leaf in cls.leaves(entry, member, item)]

    @classmethod
    def zeep_value(cls, value):
        if isinstance(value, cls.Array):
            return {value[0][0]: [cls.zeep_value(item) for _, item in value]}
        if isinstance(value, dict):
            return {name: cls.zeep_value(item) for name, item in value.items()}
        return value

    # --- each stack's elements, envelope and head

    @classmethod
    def literal(cls, name, value, prefix):
        """Document/literal, every element in the service's namespace under the prefix."""
        if isinstance(value, str):
            inner = value
        else:
            inner = "".join(cls.literal(item_name, item, prefix)
                            for item_name, item in (value if isinstance(value, cls.Array) else value.items()))
        return "<%s%s>%s</%s%s>" % (prefix, name, inner, prefix, name)

    @classmethod
    def encoded(cls, name, value, soap12):
        """PHP's rpc/encoded form of a value without a description: typed texts, structures and arrays of
        items, the arrays marked in the encoding of the version."""
        if isinstance(value, str):
            return '<%s xsi:type="xsd:string">%s</%s>' % (name, value, name)
        if isinstance(value, cls.Array):
            kind = "xsd:string" if isinstance(value[0][1], str) else ("enc:Struct" if soap12 else "SOAP-ENC:Struct")
            marks = ('enc:itemType="%s" enc:arraySize="%d" xsi:type="enc:Array"' if soap12 else
                     'SOAP-ENC:arrayType="%s[%d]" xsi:type="SOAP-ENC:Array"') % (kind, len(value))
            return "<%s %s>%s</%s>" % (name, marks, "".join(cls.encoded("item", item, soap12) for _, item in value),
                                       name)
        struct = "enc:Struct" if soap12 else "SOAP-ENC:Struct"
        return '<%s xsi:type="%s">%s</%s>' % (name, struct, "".join(cls.encoded(member, item, soap12)
                                                                    for member, item in value.items()), name)

    @classmethod
    def suds(cls, operation, arguments):
        body = ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:ns0="%s" xmlns:ns1="%s" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:SOAP-ENV="%s"><SOAP-ENV:Header/>'
                '<ns1:Body>%s</ns1:Body></SOAP-ENV:Envelope>'
                % (central_model.SERVICE_NS, SOAP11, SOAP11, cls.literal(operation, arguments, "ns0:")))
        return body, {"Content-Type": "text/xml; charset=utf-8",
                      "SOAPAction": '"%s%s"' % (central_model.SERVICE_NS, operation)}

    @classmethod
    def go(cls, operation, arguments):
        command = cls.literal(operation, arguments, "").replace(
            "<%s>" % operation, '<%s xmlns="%s">' % (operation, central_model.SERVICE_NS), 1)
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Envelope xmlns="%s"><Body xmlns="%s">%s</Body></Envelope>'
                % (SOAP11, SOAP11, command))
        return body, {"Content-Type": "text/xml; charset=utf-8",
                      "SOAPAction": central_model.SERVICE_NS + operation}

    @classmethod
    def php(cls, operation, arguments, soap12):
        uri = cls.LOGOUT_TOOL if soap12 else cls.LOGIN_GATEWAY
        inner = "".join(cls.encoded(name, value, soap12) for name, value in arguments.items())
        declarations = ('xmlns:ns1="%s" xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
                        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"' % uri)
        if soap12:
            body = ('<?xml version="1.0" encoding="UTF-8"?>\n<env:Envelope xmlns:env="%s" %s '
                    'xmlns:enc="http://www.w3.org/2003/05/soap-encoding"><env:Body><ns1:%s '
                    'env:encodingStyle="http://www.w3.org/2003/05/soap-encoding">%s</ns1:%s></env:Body>'
                    '</env:Envelope>\n' % (SOAP12, declarations, operation, inner, operation))
            return body, {"Content-Type": 'application/soap+xml; charset=utf-8; action="%s#%s"' % (uri, operation)}
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" %s '
                'xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/" '
                'SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><SOAP-ENV:Body><ns1:%s>%s</ns1:%s>'
                '</SOAP-ENV:Body></SOAP-ENV:Envelope>\n' % (SOAP11, declarations, operation, inner, operation))
        return body, {"Content-Type": "text/xml; charset=utf-8", "SOAPAction": '"%s#%s"' % (uri, operation)}

    def call(self, client, stack, operation, arguments):
        """One call in the stack's form; the text of the answer's session, or None."""
        if stack.startswith("zeep"):
            answer = getattr(client.bind("Service", stack.split()[1]), operation)(**{
                name: self.zeep_value(value) for name, value in arguments.items()})
            return answer["session"] if operation == "Login" else None
        if stack == "suds":
            body, headers = self.suds(operation, arguments)
        elif stack == "Go":
            body, headers = self.go(operation, arguments)
        else:
            body, headers = self.php(operation, arguments, stack == "PHP 1.2")
        answer = client.post(self.daemon.url("/Soap"), data=body.encode(), headers=headers, timeout=60)
        self.assertEqual(answer.status_code, 200, answer.text)
        self.assertNotIn("Fault>", answer.text)
        # The answer's envelope takes the request's prefix, "soap" for none.
        prefix = {"suds": "SOAP-ENV", "Go": "soap", "PHP 1.1": "SOAP-ENV", "PHP 1.2": "env"}[stack]
        if operation not in ("GetReportFile", "DownloadLogFile"):
            self.assertIn("<%s:Envelope xmlns:%s=\"%s\"" % (prefix, prefix, SOAP12 if stack == "PHP 1.2" else SOAP11),
                          answer.text)
        found = re.search(r"<session>([^<]+)</session>", answer.text)
        return found.group(1) if found and operation == "Login" else None

    def relayed(self, operation):
        """The record of the command at the stand-in since the last clear."""
        names = ("Login",) if operation == "Login" else (
            self.RECORDS.get(operation, "XMLCommand"), "XMLCommandWithoutSession")
        for entry in reversed(self.standin.control("requests")["requests"]):
            if entry["event"] == "request" and entry["name"] in names and (
                    operation == "Login" or entry["fields"].get("command") == operation):
                return entry
        return None

    def test_every_operation_in_the_forms_of_the_soap_stacks(self):
        operations = [command for command in central_model.included(()) if command[0] not in ("Login", "Logout")]
        stacks = ["zeep ServiceSoap", "zeep ServiceSoap12", "suds", "Go", "PHP 1.1", "PHP 1.2"]
        for stack in stacks:
            client = zeep.Client(self.daemon.url("/WSDL")) if stack.startswith("zeep") else requests.Session()
            login_command = next(c for c in central_model.COMMANDS if c[0] == "Login")
            logout_command = next(c for c in central_model.COMMANDS if c[0] == "Logout")
            session = self.call(client, stack, "Login", self.arguments(login_command, None))
            self.assertRegex(session or "", SESSION_ID, stack)
            for command in operations + [logout_command]:
                operation = command[0]
                # zeep reads no answer but a SOAP envelope: a download's file is none.
                if stack.startswith("zeep") and operation in ("GetReportFile", "DownloadLogFile"):
                    continue
                arguments = self.arguments(command, session)
                with self.subTest(stack=stack, operation=operation):
                    self.standin.control("clear")
                    self.call(client, stack, operation, arguments)
                    # The daemon answers a Logout, and the pre-login information of the second.
                    if operation in ("Logout", "web_getPreLoginInfo"):
                        continue
                    entry = self.relayed(operation)
                    self.assertIsNotNone(entry, self.standin.request_names())
                    for name, text in self.leaves(arguments, item="item" if stack.startswith("PHP") else None):
                        pattern = r"<%s( [^>]*)?>%s</%s>" % (name, re.escape(text), name)
                        self.assertRegex(entry["fields"]["xml"], pattern)

    def test_ids_references_and_nils_as_soap_stacks_read_them(self):
        # An id or a reference counts whatever its prefix (PHP takes "x:id"): a reference that
        # two elements' ids answer is refused and nothing runs; one to an element of a
        # prefixed id is resolved. A reference to a target marked nil reaches the central
        # server as the nil written on the parameter itself does.
        session = login(self.daemon)
        declarations = ('xmlns:ns1="%s" xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
                        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:x="urn:x"'
                        % central_model.SERVICE_NS)

        def envelope(command, after=""):
            return ('<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" %s>'
                    '<SOAP-ENV:Body>%s%s</SOAP-ENV:Body></SOAP-ENV:Envelope>' % (SOAP11, declarations, command, after))

        zone = '<dnsZone><name>nil.example.</name><type>Master</type></dnsZone>'
        add = '<ns1:AddDNSZone><session>%s</session>%s%%s</ns1:AddDNSZone>' % (session, zone)
        remove = '<ns1:RemoveObject><session>%s</session><ref href="#t"/></ns1:RemoveObject>' % session
        refused = ('The request&apos;s &quot;t&quot; carries the id &quot;t&quot;, which another element of the '
                   'request carries too.')
        cases = [
            # (what, body, the relayed saveComment's element, or the refusal)
            ("an id in another namespace beside an unqualified one",
             envelope(remove, '<u x:id="t">{#4-#2}</u><t id="t">{#4-#1}</t>'), None, refused),
            ("a nil written on the parameter", envelope(add % '<saveComment xsi:nil="true"/>'),
             '<saveComment xsi:nil="true" />', None),
            ("a reference to a nil target",
             envelope(add % '<saveComment href="#c1"/>', '<c id="c1" xsi:type="xsd:string" xsi:nil="true"/>'),
             '<saveComment href="#c1" xsi:nil="true" />', None),
            ("a reference and an id under prefixes",
             envelope(add % '<saveComment x:href="#c1"/>', '<c x:id="c1">shared</c>'),
             '<saveComment x:href="#c1">shared</saveComment>', None),
        ]
        for what, body, relayed, refusal in cases:
            with self.subTest(what):
                self.standin.control("clear")
                status, _, answer = exchange(self.daemon, "POST", "/Soap", body,
                                             headers=["Content-Type: text/xml; charset=utf-8"])
                self.assertEqual(status, 200, answer)
                if refusal:
                    self.assertIn("<errorcode>293</errorcode>", answer)
                    self.assertIn(refusal, answer)
                    self.assertEqual(self.standin.request_names(), [])
                    continue
                self.assertNotIn("Fault", answer)
                entry = self.relayed("AddDNSZone")
                self.assertIsNotNone(entry)
                self.assertIn(relayed, entry["fields"]["xml"])


class CentralFailures(DaemonTestCase):
    # The deadline of an exchange with the central server (every other exchange of this
    # class is answered at once), and key pieces of its own for the passwords that the
    # sessions keep for their re-logins.
    preferences = {"CentralTimeout": "5", "CryptorKeyPieceA": "5a" * 32, "CryptorKeyPieceB": "0123456789abcdef" * 4}

    def tearDown(self):
        for line in ("drop -1", "cut 0", "fail 0 0", "delay 0 0", "keepalive 0"):
            self.standin.control(line)

    def zones(self, session):
        return json_rpc(self.daemon, "GetDNSZones", {"session": session})

    def add_zone(self, form, session):
        """AddDNSZone in the form; (status, error code or None)."""
        zone = {"name": "new.example.", "type": "Master"}
        if form == "JSON-RPC":
            status, answer = json_rpc(self.daemon, "AddDNSZone", {"session": session, "dnsZone": zone})
            return status, answer.get("error", {}).get("code")
        if form == "REST":
            status, _, text = exchange(self.daemon, "POST", "/api/dnsZones?session=" + session, {"dnsZone": zone},
                                       headers=["Content-Type: application/json"])
            return status, json.loads(text).get("error", {}).get("code") if text else None
        children = [("session", session), ("dnsZone", "<name>new.example.</name><type>Master</type>")]
        status, _, text = exchange(self.daemon, "POST", "/Soap", soap_body("AddDNSZone", children),
                                   headers=["Content-Type: text/xml; charset=utf-8"])
        code = re.search(r"<errorcode>(\d+)</errorcode>", text)
        return status, int(code.group(1)) if code else None

    def test_a_write_cut_off_after_it_was_written_runs_once_and_answers_514(self):
        # The client hears that its command may have run, in the form it asked in; the
        # session logs in again and carries the next command.
        broken = {"JSON-RPC": (502, 514), "REST": (502, 514), "SOAP": (502, 514)}
        for fault, outcome in (("drop 0", "dropped"), ("cut", "cut")):
            for form, expected in broken.items():
                with self.subTest(fault=fault, form=form):
                    session = login(self.daemon)
                    self.standin.control("clear")
                    self.standin.control(fault)
                    self.assertEqual(self.add_zone(form, session), expected)
                    self.assertEqual(self.zones(session)[0], 200)
                    self.assertEqual(self.standin.outcomes(), [("XMLCommand", outcome), ("Connect", "answered"),
                                                      ("Login", "answered"), ("XMLCommand", "answered")])

    def test_a_command_refused_before_it_ran_is_sent_again_once(self):
        session = login(self.daemon)
        self.standin.control("clear")
        self.standin.control("fail 1037")
        self.assertEqual(self.add_zone("JSON-RPC", session), (200, None))
        self.assertEqual(self.standin.outcomes(), [("XMLCommand", "refused 1037"), ("Connect", "answered"),
                                          ("Login", "answered"), ("XMLCommand", "answered")])

    def test_a_held_answer_ends_at_the_deadline_while_others_are_served(self):
        held, other = login(self.daemon), login(self.daemon)
        self.standin.control("keepalive 200")  # the central server looks alive meanwhile
        self.standin.control("clear")
        self.standin.control("delay -1 1")
        outcome = {}
        waiting = threading.Thread(target=lambda: outcome.update(answer=self.zones(held)))
        waiting.start()
        try:
            self.assertTrue(self.standin.control("wait-requests 1 60000")["ok"])
            status, answer = self.zones(other)
            self.assertEqual(status, 200, answer)
        finally:
            waiting.join(120)
        status, answer = outcome["answer"]
        self.assertEqual(status, 504)
        self.assertEqual(answer["error"]["code"], 258)
        # The cancel may reach the stand-in's record just after the client has its answer.
        wait_until(lambda: ("cancel", "XMLCommand") in [(entry["event"], entry["name"]) for entry in
                                                        self.standin.control("requests")["requests"]],
                   30, "the stand-in to record the cancel")
        # The session itself is still good.
        self.assertEqual(self.zones(held)[0], 200)

    def test_a_central_server_that_never_answers_is_the_gateways_time_out(self):
        # A command and a login the central server never answers end at the deadline, each
        # in its form: 504 with 258, the fault of the SOAP Server (1.2: Receiver), as clients
        # whose retry policies retry a gateway's failure read it.
        session = login(self.daemon)
        self.standin.control("keepalive 200")  # the central server looks alive meanwhile
        zone = {"name": "new.example.", "type": "Master"}
        command = {"jsonrpc": "2.0", "method": "AddDNSZone", "id": 1, "params": {"session": session, "dnsZone": zone}}
        children = [("session", session), ("dnsZone", "<name>n.</name>")]
        late = 'No answer to the request "%s" came in time.'
        calls = {
            "JSON-RPC": lambda: exchange(self.daemon, "POST", "/json", command,
                                         headers=["Content-Type: application/json"]),
            "REST": lambda: exchange(self.daemon, "POST", "/api/dnsZones?session=" + session, {"dnsZone": zone},
                                     headers=["Content-Type: application/json"]),
            "SOAP 1.1": lambda: exchange(self.daemon, "POST", "/Soap", soap_body("AddDNSZone", children),
                                         headers=["Content-Type: text/xml"]),
            "SOAP 1.2": lambda: exchange(self.daemon, "POST", "/Soap", soap_body("AddDNSZone", children, SOAP12),
                                         headers=["Content-Type: application/soap+xml"]),
            # A Basic client whose login the central server holds.
            "REST login": lambda: exchange(self.daemon, "GET", "/api/dnsZones", user="demo:demo"),
        }
        self.standin.control("clear")
        self.standin.control("delay -1 5 Login,XMLCommand")
        answers = {}
        threads = [threading.Thread(target=lambda name=name, call=call: answers.update({name: call()}))
                   for name, call in calls.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        for name, (status, fields, text) in answers.items():
            with self.subTest(form=name):
                self.assertEqual(status, 504, text)
                request = "Login" if name == "REST login" else "XMLCommand"
                if name.startswith("SOAP"):
                    self.assertIn("<errorcode>258</errorcode>", text)
                    self.assertIn(late.replace('"', "&quot;") % request, text)
                    self.assertIn(">e:Receiver<" if name == "SOAP 1.2" else "<faultcode>e:Server</faultcode>", text)
                else:
                    self.assertEqual(json.loads(text)["error"], {"code": 258, "message": late % request})
        self.assertEqual(len(answers), len(calls))
        # zeep reads the fault of the gateway's time-out as any fault, in both SOAP versions.
        client = zeep.Client(self.daemon.url("/WSDL"))
        for binding, party in (("ServiceSoap", "Server"), ("ServiceSoap12", "Receiver")):
            with self.subTest(binding=binding):
                self.standin.control("delay -1 1 XMLCommand")
                with self.assertRaises(zeep.exceptions.Fault) as raised:
                    client.bind("Service", binding).GetDNSZones(session=session)
                self.assertEqual(raised.exception.message, late % "XMLCommand")
                self.assertTrue(raised.exception.code.endswith(party), raised.exception.code)


class UnreachableCentralServer(GoneCentralServerCase):
    """A central server that refuses every connection (a port bound but not listening): each
    request that needs it is answered as the gateway's failure, 502 with error 515, in its
    form; clients' retry policies, curl's among them, take it for the passing failure it is."""

    @classmethod
    def gone_preferences(cls, server):
        return {"DefaultCentralServer": server}

    def test_every_form_reads_the_gateways_failure(self):
        refusal = 'Unable to connect to the server "%s".' % self.gone
        login = [("loginName", "demo"), ("password", "demo")]
        cases = [
            # (what, method, path, body, headers, user)
            ("JSON-RPC login", "POST", "/json",
             {"jsonrpc": "2.0", "method": "Login", "params": dict(login), "id": 1}, ["Content-Type: application/json"],
             None),
            ("REST with Basic credentials", "GET", "/api/dnsZones", None, [], "demo:demo"),
            ("REST XML with Basic credentials", "GET", "/api/dnsZones", None, ["Accept: application/xml"], "demo:demo"),
            ("SOAP 1.1 login", "POST", "/Soap", soap_body("Login", login), ["Content-Type: text/xml"], None),
            ("SOAP 1.2 login", "POST", "/Soap", soap_body("Login", login, SOAP12),
             ["Content-Type: application/soap+xml"], None),
        ]
        for what, method, path, body, headers, user in cases:
            with self.subTest(what):
                status, fields, text = exchange(self.daemon, method, path, body, user, headers)
                self.assertEqual(status, 502, text)
                if what.startswith("SOAP"):
                    self.assertIn("<errorcode>515</errorcode>", text)
                    self.assertIn(refusal.replace('"', "&quot;"), text)
                    self.assertIn(">e:Receiver<" if "1.2" in what else "<faultcode>e:Server</faultcode>", text)
                elif "XML" in what:
                    self.assertIn("<code>515</code>", text)
                    self.assertIn(refusal.replace('"', "&quot;"), text)
                else:
                    error = json.loads(text)["error"]
                    self.assertEqual(error, {"code": 515, "message": refusal})
        # curl tries a gateway's failure again (--retry takes 502 as transient), a client's
        # error (a body that is no JSON, 400) never.
        broken = ["-H", "Content-Type: application/json", "--data-binary", '{"dnsZone": [']
        for what, arguments, status, tries in (("the gateway's failure", [], "502", 2),
                                               ("the client's error", broken, "400", 1)):
            with self.subTest(curl=what):
                before = self.daemon.log_text().count("Request(")
                # A file of its own: curl empties it before it tries again.
                written = curl("-u", "demo:demo", "--retry", "1", "--retry-delay", "1",
                               "-o", os.path.join(self.daemon.root, "answer"),
                               "-w", "%{http_code}", *arguments, self.daemon.url("/api/dnsZones"))
                self.assertEqual(written, status)
                wait_until(lambda: self.daemon.log_text().count("Request(") >= before + tries, 60,
                           "the log lines of curl's requests")
                self.assertEqual(self.daemon.log_text().count("Request(") - before, tries)


class StopWithOpenSessions(unittest.TestCase):
    def test_sigterm_ends_every_session_and_a_held_request(self):
        standin = Standin()
        # The stop waits a second for the answer that never comes, then cuts the request off.
        daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port, "StopTimeout": "1"})
        basic = held = None
        try:
            daemon.start()
            first, _ = login(daemon), login(daemon)
            # A kept-alive connection with the session of its Basic credentials.
            basic = socket.create_connection(("127.0.0.1", daemon.port), timeout=60)
            basic.sendall(b"GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n")
            self.assertTrue(basic.recv(65536).startswith(b"HTTP/1.1 200 OK\r\n"))
            self.assertTrue(standin.control("wait-connections 3 60000")["ok"])

            # And a request that the central server never answers.
            standin.control("clear")
            standin.control("delay -1 1")
            body = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": first}, "id": 1})
            held = socket.create_connection(("127.0.0.1", daemon.port), timeout=60)
            held.sendall(("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Length: %d\r\n\r\n%s" %
                          (len(body), body)).encode())
            self.assertTrue(standin.control("wait-requests 1 60000")["ok"])

            self.assertEqual(daemon.stop(), 0, daemon.log_text())
            self.assertTrue(standin.control("wait-connections 0 60000")["ok"], "sessions still connected")
            # The held client is let go; the kept-alive one is closed.
            raw_exchange(held, b"")
            self.assertEqual(raw_exchange(basic, b""), b"")
            self.assertIn("Listening stopped on port [%d]." % daemon.port, daemon.log_text())
            self.assertIn("The stop cut off 1 request(s) under way.", daemon.log_text())
        finally:
            for connection in (basic, held):
                if connection is not None:
                    connection.close()
            daemon.close()
            standin.stop()


if __name__ == "__main__":
    unittest.main()
