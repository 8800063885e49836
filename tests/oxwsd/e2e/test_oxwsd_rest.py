"""oxwsd's REST API as the clients of a Swagger description use it, against the stand-in
central server: npm's swagger-client (tests/oxwsd/browser, installed by scripts/setup.sh)
calls every operation of /api/swagger.json and ajv checks each answer against the schema
listed for its status; curl sends JSON text with escapes and UTF-8, and the bytes the
stand-in records are those the central server would read; refused methods, queries
and bodies that name another object than the path or a parameter twice (in REST, JSON-RPC
and SOAP), downloads and a description without a model."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from urllib.parse import quote

from oxwsd_run import HERE, PEER_DIR, DaemonTestCase, curl, exchange, free_port, split_answer

sys.path.insert(0, PEER_DIR)
import central_model  # noqa: E402  (the stand-in's own service namespace)

BROWSER_DIR = os.environ.get("OX_BROWSER_DIR", os.path.join(HERE, "..", "browser"))
NODE_PATIENCE_S = 300
USER = "demo:demo"
# What the stand-in sends for GetReportFile (central_fixture.json).
REPORT = "name,type\nexample.com.,Master\n2.0.192.in-addr.arpa.,Slave\n"


class RESTClients(DaemonTestCase):
    # Any server may be named, so that one that cannot be reached can be.
    preferences = {"AllowedCentralServers": "*"}

    def relayed(self, command):
        """The bodies of the XML commands of that name the stand-in received since the last
        "clear", as bytes."""
        return [bytes.fromhex(entry["body"]) for entry in self.standin.control("requests")["requests"]
                if entry["name"] == "XMLCommand" and entry["fields"].get("command") == command]

    def test_swagger_client_calls_every_operation_as_described(self):
        if not os.path.isdir(os.path.join(BROWSER_DIR, "node_modules", "swagger-client")):
            raise RuntimeError("swagger-client is missing: run scripts/setup.sh (npm ci in %s)" % BROWSER_DIR)
        node = shutil.which("node") or shutil.which("nodejs")
        user, _, password = USER.partition(":")
        result = subprocess.run([node, os.path.join(HERE, "swagger_client_calls.cjs"), self.daemon.url(""),
                                 BROWSER_DIR, user, password],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=NODE_PATIENCE_S, check=False)
        lines = result.stdout.decode("utf-8", "replace").splitlines()
        self.assertTrue(lines, result.stderr.decode("utf-8", "replace"))
        report = json.loads(lines[-1])
        self.assertNotIn("failure", report)
        ids = report["ids"]
        self.assertEqual(len(ids), len(set(ids)), ids)
        self.assertNotIn("", ids)
        # Every operation the stand-in's model offers: lists, items, adds, changes,
        # removals, property definitions, the report download and the system information.
        called = {(entry["method"], entry["path"]) for entry in report["operations"]}
        for operation in [("get", "/dnsZones"), ("post", "/dnsZones"), ("get", "/dnsZones/{dnsZoneRef}"),
                          ("put", "/users/{userRef}"), ("delete", "/ipamRecords/{addrRef}"),
                          ("get", "/ranges/{ref}/propertyDefinitions"), ("get", "/reports/{ref}/file"),
                          ("get", "/tavelin"), ("get", "/dnsZones/{dnsZoneRef}/dnsRecords")]:
            self.assertIn(operation, called)
        self.assertEqual(report["mismatches"], [], "%d of %d answers differ from the description" % (
            len(report["mismatches"]), len(report["operations"])))

    def test_json_text_reaches_the_central_server_as_its_characters(self):
        not_carried = "holds a character that the central server cannot take (U+0000 or one above U+00FF)."
        cases = [
            # (Content-Type, the value's JSON text, the bytes the central server reads, or
            # the reason of the refusal)
            ("application/json", "caf\\u00e9", b"caf\xe9"),
            ("application/json", "caf\u00e9", b"caf\xe9"),  # UTF-8 without a charset
            ("application/json; charset=iso-8859-1", "caf\u00e9", b"caf\xe9"),
            ("application/json; charset=utf-8", "caf\u00e9", b"caf\xe9"),
            ("application/json", "\\u00FF\\u0041", b"\xffA"),
            # Above 0xFF the central server cannot take a character, escaped or not: the
            # request is refused, nothing is changed and relayed.
            ("application/json", "a\\u20acb", not_carried),
            ("application/json", "a\u20acb", not_carried),
            ("application/json", "a\\ud83d\\ude00b", not_carried),
            ("application/json", "a\\ud83db", "holds bytes that are no UTF-8 character."),
            ("application/json", "a\\ude00b", "holds bytes that are no UTF-8 character."),
        ]
        for content_type, text, expected in cases:
            with self.subTest(content_type=content_type, text=text):
                self.standin.control("clear")
                body = '{"properties": {"owner": "[%s]"}}' % text
                status, _, answer = exchange(self.daemon, "PUT", "/api/dnsZones/1", body, user=USER,
                                             headers=["Content-Type: " + content_type])
                sent = self.relayed("SetProperties")
                if isinstance(expected, bytes):
                    self.assertEqual(status, 204, answer)
                    self.assertEqual(len(sent), 1)
                    self.assertIn(b"[" + expected + b"]\x00", sent[0])
                else:
                    self.assertEqual(status, 400, answer)
                    self.assertEqual(json.loads(answer), {"error": {
                        "code": 293, "message": 'The request\'s "properties:owner" ' + expected}})
                    self.assertEqual(sent, [])

        # A zero byte cannot be carried: the body is refused, nothing is relayed.
        self.standin.control("clear")
        status, _, answer = exchange(self.daemon, "PUT", "/api/dnsZones/1",
                                     '{"properties": {"owner": "a\\u0000b"}}', user=USER,
                                     headers=["Content-Type: application/json"])
        self.assertEqual(status, 400)
        self.assertEqual(json.loads(answer)["error"]["code"], 32700)
        self.assertEqual(self.relayed("SetProperties"), [])

    def test_a_body_is_read_in_the_character_set_its_type_names(self):
        def put(body, content_type):
            with tempfile.NamedTemporaryFile() as file:
                file.write(body)
                file.flush()
                status, _, text = split_answer(curl("-i", "-X", "PUT", "-u", USER, "-H", "Content-Type: " + content_type,
                                                    "--data-binary", "@" + file.name,
                                                    self.daemon.url("/api/dnsZones/1")))
            return int(status.split()[1]), text

        def xml(value):
            return (b"<params><properties><property><name>owner</name><value>[" + value +
                    b"]</value></property></properties></params>")

        field = 'The request\'s "properties:property:value" '
        not_utf8 = "not well-formed (invalid token) at line 1, column 60."
        cases = [
            # A type without a charset is read in the set the body declares, else in UTF-8,
            # as XML says; its characters reach the central server as one byte each.
            (xml(b"caf\xc3\xa9"), "application/xml", b"caf\xe9"),
            (xml(b"caf&#233;"), "application/xml", b"caf\xe9"),
            (b'<?xml version="1.0" encoding="ISO-8859-1"?>' + xml(b"caf\xe9"), "application/xml", b"caf\xe9"),
            (xml(b"&#x141;"), "application/xml",
             field + "holds a character that the central server cannot take (U+0000 or one above U+00FF)."),
            # Bytes that are no character of the set are refused as no XML, never read in another.
            (xml(b"caf\xe9"), "application/xml", not_utf8),
            # A charset names the set.
            (xml(b"caf\xc3\xa9"), "application/xml; charset=utf-8", b"caf\xe9"),
            (xml(b"caf\xe9"), "application/xml; charset=ISO-8859-1", b"caf\xe9"),
            (xml(b"caf\xe9"), "application/xml; charset=utf-8", not_utf8),
            # A byte order mark is no part of the text.
            (b'\xef\xbb\xbf{"properties": {"owner": "[caf\xc3\xa9]"}}', "application/json", b"caf\xe9"),
        ]
        for body, content_type, expected in cases:
            with self.subTest(body=body, content_type=content_type):
                self.standin.control("clear")
                status, answer = put(body, content_type)
                sent = self.relayed("SetProperties")
                if isinstance(expected, bytes):
                    self.assertEqual(status, 204, answer)
                    self.assertIn(b"[" + expected + b"]\x00", sent[0])
                else:
                    self.assertEqual(status, 400, answer)
                    self.assertIn("<message>%s</message>" % expected.replace('"', "&quot;").replace("'", "&apos;"),
                                  answer)
                    self.assertEqual(sent, [])

    def test_a_text_the_central_server_cannot_take_is_refused_naming_its_field(self):
        def refusal(field):
            return ('The request\'s "%s" holds a character that the central server cannot take (U+0000 or one '
                    'above U+00FF).' % field)

        euro_zone = {"dnsZone": {"name": "\u20acuro-zone.example.", "type": "Master"}}
        comment = "Dvo\u0159\u00e1k \u2013 zone for \u0141\u00f3d\u017a"
        soap = ('<?xml version="1.0" encoding="utf-8"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/'
                'envelope/"><e:Body><SetProperties xmlns="%s"><ref>{#4-#1}</ref><properties><property>'
                '<name>comment</name><value>%s</value></property></properties></SetProperties></e:Body>'
                '</e:Envelope>' % (central_model.SERVICE_NS, comment))
        cases = [
            # (method, path, body, Content-Type, the field the refusal names, how it is read)
            ("POST", "/api/dnsZones", json.dumps(euro_zone), "application/json", "dnsZone:name", "rest"),
            ("PUT", "/api/dnsZones/1", json.dumps({"properties": {"comment": comment}}, ensure_ascii=False),
             "application/json", "properties:comment", "rest"),
            ("POST", "/json", json.dumps({"jsonrpc": "2.0", "method": "AddDNSZone", "params": euro_zone, "id": 4}),
             "application/json", "dnsZone:name", "rpc"),
            ("POST", "/Soap", soap, "text/xml; charset=utf-8", "properties:property:value", "soap"),
            ("GET", "/api/dnsZones?filter=" + quote("\u0141"), None, "application/json", "filter", "rest"),
        ]
        for method, path, body, content_type, field, form in cases:
            with self.subTest(path=path, field=field):
                self.standin.control("clear")
                status, _, answer = exchange(self.daemon, method, path, body, user=USER,
                                             headers=["Content-Type: " + content_type])
                if form == "soap":
                    self.assertEqual(status, 200, answer)
                    self.assertIn("<errorcode>293</errorcode>", answer)
                    self.assertIn("<message>%s</message>" % refusal(field).replace('"', "&quot;")
                                  .replace("'", "&apos;"), answer)
                else:
                    self.assertEqual(status, 400, answer)
                    error = json.loads(answer)["error"]
                    self.assertEqual((error["code"], error["message"]), (293, refusal(field)))
                self.assertNotIn("XMLCommand", self.standin.request_names())

        # A name the central server can take arrives as its characters, one byte each.
        self.standin.control("clear")
        euro_zone["dnsZone"]["name"] = "caf\u00e9-zone.example."
        status, _, answer = exchange(self.daemon, "POST", "/api/dnsZones", json.dumps(euro_zone, ensure_ascii=False),
                                     user=USER, headers=["Content-Type: application/json"])
        self.assertEqual(status, 201, answer)
        self.assertIn(b"\x07\x00caf\xe9-zone.example.\x00", self.relayed("AddDNSZone")[0])

    def test_rest_answers_refusals_and_downloads(self):
        self.standin.control("clear")
        # No command removes a record's related records.
        status, fields, answer = exchange(self.daemon, "DELETE", "/api/dnsRecords/10/relatedDnsRecords", user=USER)
        self.assertEqual((status, fields.get("allow")), (405, "GET"), answer)
        self.assertEqual(json.loads(answer), {"error": {"code": 5001,
                                                        "message": "The method is not allowed on this REST path."}})
        # The body may not name another zone than the path.
        status, _, answer = exchange(self.daemon, "PUT", "/api/v2/dnsZones/1",
                                     '{"ref": "dnsZones/2", "properties": {"owner": "x"}}', user=USER,
                                     headers=["Content-Type: application/json"])
        self.assertEqual(status, 400, answer)
        self.assertEqual(json.loads(answer)["error"]["code"], 293)
        self.assertEqual(self.relayed("SetProperties") + self.relayed("RemoveObject"), [])

        # A download is the file, of the type the central server names.
        status, fields, answer = exchange(self.daemon, "GET", "/api/reports/1/file", user=USER,
                                          headers=["Accept: application/json"])
        self.assertEqual((status, fields["content-type"], answer), (200, "text/csv", REPORT))
        self.assertEqual(fields["content-disposition"], 'attachment; filename="zones.csv"')

    def test_a_request_names_one_object_and_each_parameter_once(self):
        def rest(code, message):
            return json.dumps({"error": {"code": code, "message": message}}, separators=(",", ":"))

        def xml(code, message):
            message = message.replace('"', "&quot;").replace("'", "&apos;")
            return "<soap:Body><error><code>%d</code><message>%s</message></error></soap:Body>" % (code, message)

        def rpc(code, message, request_id):
            return json.dumps({"jsonrpc": "2.0", "error": {"code": code, "message": message}, "id": request_id},
                              separators=(",", ":"))

        def query(field):
            return "The query's \"%s\" names another object than the path." % field

        def other(field):
            return "The request's \"%s\" names another object than the path." % field

        def twice(field):
            return "The request gives \"%s\" more than once." % field

        zone_1 = quote("{#4-#1}")
        zone_2 = quote("{#4-#2}")
        json_type = ["Content-Type: application/json"]
        xml_type = ["Content-Type: application/xml"]
        cases = [
            # (method, target, body, header fields, status, the whole answer, relayed: (command, XML in it))
            ("DELETE", "/api/dnsZones/1?ref=dnsZones/2", None, [], 400, rest(293, query("ref")), None),
            ("DELETE", "/api/dnsZones/1?REF=" + zone_2, None, [], 400, rest(293, query("ref")), None),
            ("GET", "/api/v2/dnsZones/1?dnsZoneRef=dnsZones/2", None, [], 400, rest(293, query("dnsZoneRef")), None),
            ("DELETE", "/api/dnsZones/1?ref=dnsZones/2", None, ["Accept: application/xml"], 400,
             xml(293, query("ref")), None),
            ("PUT", "/api/dnsZones/1", '{"Ref":"dnsZones/2","properties":{"owner":"x"}}', json_type, 400,
             rest(293, other("ref")), None),
            ("PUT", "/api/dnsZones/1?ref=dnsZones/1", '{"ref":"dnsZones/2","properties":{"owner":"x"}}', json_type,
             400, rest(293, other("ref")), None),
            # Arrays that the path names: every item is the path's object, whatever its name.
            ("PUT", "/api/dnsZones/1/access", '{"objRefs":["{-#99}"]}', json_type, 400,
             rest(293, other("objRefs:ref")), None),
            ("PUT", "/api/dnsZones/1/access", '{"objRefs":{"anything":"{-#99}"}}', json_type, 400,
             rest(293, other("objRefs:ref")), None),
            ("PUT", "/api/dnsZones/1/access?objRefs=" + quote('{"x":"{-#99}"}'), None, [], 400,
             rest(293, other("objRefs:ref")), None),
            ("PUT", "/api/dnsZones/1/access", "<params><objRefs><foo>{-#99}</foo></objRefs></params>", xml_type, 400,
             xml(293, other("objRefs:ref")), None),
            # Prefixes: the central server reads the local name.
            ("DELETE", "/api/dnsZones/1", '{"x:ref":"dnsZones/2"}', json_type, 400, rest(293, other("ref")), None),
            ("DELETE", "/api/dnsZones/1", '<params><x:ref xmlns:x="urn:x">dnsZones/2</x:ref></params>', xml_type,
             400, xml(293, other("ref")), None),
            # A value that the route takes from the path is final.
            ("DELETE", "/api/dnsZones/x/propertyDefinitions/owner?objType=User", None, [], 400,
             rest(293, query("objType")), None),
            ("PUT", "/api/dnsZones/x/propertyDefinitions/owner", '{"objType":"User"}', json_type, 400,
             rest(293, other("objType")), None),
            # One parameter twice, in every form.
            ("DELETE", "/api/dnsZones/1", "<params><ref>{#4-#1}</ref><REF>{#4-#2}</REF></params>", xml_type, 400,
             xml(293, twice("REF")), None),
            ("PUT", "/api/dnsZones/1", '{"ref":"dnsZones/1","ref":"dnsZones/2","properties":{"owner":"x"}}',
             json_type, 400, rest(293, twice("ref")), None),
            ("PUT", "/api/dnsZones/1", '{"properties":{"owner":"x","owner":"y"}}', json_type, 400,
             rest(293, twice("owner")), None),
            ("POST", "/api/command/RemoveObject", '{"ref":"{#4-#1}","Ref":"{#4-#2}"}', json_type, 400,
             rest(293, twice("Ref")), None),
            ("DELETE", "/api/dnsZones/1?ref=dnsZones/1&Ref=dnsZones/1", None, [], 400,
             rest(293, 'The query gives "ref" more than once.'), None),
            ("POST", "/api/command/RemoveObject?ref=" + zone_2, '{"ref":"dnsZones/1"}', json_type, 400,
             rest(293, 'The query and the body give "ref" different values.'), None),
            ("POST", "/json", '{"jsonrpc":"2.0","method":"RemoveObject","params":{"ref":"{#4-#1}","ref":"{#4-#2}"},'
             '"id":1}', json_type, 400, rpc(293, twice("ref"), None), None),
            ("POST", "/json", '{"jsonrpc":"2.0","method":"RemoveObject","params":{"ref":"{#4-#1}","Ref":"{#4-#2}"},'
             '"id":1}', json_type, 400, rpc(293, twice("Ref"), None), None),
            ("POST", "/json", '{"jsonrpc":"2.0","method":"GetDNSZones","method":"RemoveObject","params":'
             '{"ref":"{#4-#2}"},"id":1}', json_type, 400, rpc(293, twice("method"), None), None),
            ("POST", "/json", '{"jsonrpc":"2.0","method":"RemoveObject","params":{"ref":"{#4-#1}"},'
             '"Params":{"ref":"{#4-#2}"},"id":1}', json_type, 400, rpc(293, twice("Params"), None), None),
            ("POST", "/json?ref=" + zone_1, '{"jsonrpc":"2.0","method":"RemoveObject","params":{"x:ref":"{#4-#2}"},'
             '"id":7}', json_type, 400, rpc(293, 'The query and the body give "ref" different values.', 7), None),
            # A namespace declaration is read by its prefix, as the other attributes are.
            ("DELETE", "/api/dnsZones/1", '<x xmlns:ref="{#4-#2}"/>', xml_type, 400, xml(293, twice("xmlns:ref")),
             None),
            ("DELETE", "/api/dnsZones/1", '{"@xmlns:ref":"{#4-#2}"}', json_type, 400, rest(293, twice("xmlns:ref")),
             None),
            ("POST", "/json", '{"jsonrpc":"2.0","method":"RemoveObject","params":{"ref":"{#4-#1}",'
             '"@xmlns:ref":"{#4-#2}"},"id":1}', json_type, 400, rpc(293, twice("xmlns:ref"), 1), None),
            # The same object in other forms and letter cases: the path's reference goes on,
            # once, in the path's spelling.
            ("DELETE", "/api/dnsZones/1?Ref=dnsZones/1", None, [], 204, "", ("RemoveObject", ">{#4-#1}</ref>")),
            ("PUT", "/api/dnsZones/1?ref=" + zone_1, '{"ref":"dnsZones/1","properties":{"owner":"x"}}',
             json_type, 204, "", ("SetProperties", ">{#4-#1}</ref>")),
            ("PUT", "/api/dnsZones/1", '{"Ref":"dnsZones/1","properties":{"owner":"x"}}', json_type, 204, "",
             ("SetProperties", "<ref>{#4-#1}</ref>")),
            ("DELETE", "/api/dnsZones/1", '{"x:ref":"dnsZones/1"}', json_type, 204, "",
             ("RemoveObject", "<ref>{#4-#1}</ref>")),
            ("POST", "/api/dnsZones/1/dnsRecords", '{"DNSRECORD":{"name":"www","DnsZoneRef":"dnsZones/1"}}', json_type,
             201, "", ("AddDNSRecord", "<dnsZoneRef>{#4-#1}</dnsZoneRef>")),
            ("PUT", "/api/dnsZones/1/access", '{"objRefs":["dnsZones/1","{#4-#1}"]}', json_type, 204, "",
             ("SetObjectAccess", "><ref>{#4-#1}</ref></objRefs>")),
            ("DELETE", "/api/dnsZones/x/propertyDefinitions/owner?objType=dnsZones", None, [], 204, "",
             ("RemovePropertyDefinition", "<objType>DNSZone</objType>")),
            # An encoded "/" is data of its segment: the zone "1/access", not its access.
            ("PUT", "/api/dnsZones/1%2Faccess", '{"properties":{"owner":"x"}}', json_type, 204, "",
             ("SetProperties", "<ref>{#4-1/access}</ref>")),
            # Declarations of prefixes that name no parameter go on.
            ("DELETE", "/api/dnsZones/1", '<params xmlns="urn:x" xmlns:x="urn:x"><x:ref>dnsZones/1</x:ref></params>',
             xml_type, 204, "", ("RemoveObject", "<ref>{#4-#1}</ref>")),
        ]
        # The stand-in's model has no AddDNSRecord: an answer of its own.
        self.standin.control("answer AddDNSRecord <AddDNSRecordResponse/>")
        for method, target, text, fields, status, answer, relayed in cases:
            with self.subTest(method=method, target=target, body=text):
                self.standin.control("clear")
                got_status, _, got_answer = exchange(self.daemon, method, target, text, user=USER, headers=fields)
                self.assertEqual((got_status, got_answer), (status, answer))
                commands = [entry["fields"] for entry in self.standin.control("requests")["requests"]
                            if entry["name"] == "XMLCommand"]
                if relayed is None:
                    self.assertEqual(commands, [])
                else:
                    self.assertEqual([command["command"] for command in commands], [relayed[0]])
                    xml = commands[0]["xml"]
                    self.assertIn(relayed[1], xml)
                    # One element of the name, whatever its letter case.
                    end_tag = relayed[1][relayed[1].index("</"):].split(">")[0].lower() + ">"
                    self.assertEqual(xml.lower().count(end_tag), 1, xml)

    def test_a_soap_command_gives_each_parameter_once(self):
        def envelope(children):
            return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s"><soap:Body>'
                    '<RemoveObject xmlns="%s">%s</RemoveObject></soap:Body></soap:Envelope>'
                    % ("http://schemas.xmlsoap.org/soap/envelope/", central_model.SERVICE_NS, children))

        service = central_model.SERVICE_NS
        cases = [
            # (query, children of the command, the fault's message or None when relayed)
            ("", "<ref>{#4-#1}</ref><ref>{#4-#2}</ref>", 'The request gives "ref" more than once.'),
            ("", '<ref>{#4-#1}</ref><x:ref xmlns:x="%s">{#4-#2}</x:ref>' % service,
             'The request gives "x:ref" more than once.'),
            ("?ref=" + quote("{#4-#1}"), '<x:ref xmlns:x="%s">{#4-#2}</x:ref>' % service,
             'The query and the body give "ref" different values.'),
            ("?Ref=" + quote("{#4-#1}"), "<ref>{#4-#1}</ref>", None),
            ("", '<ref xmlns:session="urn:x">{#4-#1}</ref>', 'The request gives "xmlns:session" more than once.'),
            ("", '<ref xmlns:ns1="urn:x">{#4-#1}</ref>', None),
        ]
        for target_query, children, message in cases:
            with self.subTest(query=target_query, children=children):
                self.standin.control("clear")
                status, _, answer = exchange(self.daemon, "POST", "/Soap" + target_query, envelope(children),
                                             user=USER, headers=["Content-Type: text/xml"])
                self.assertEqual(status, 200, answer)
                relayed = [entry for entry in self.standin.control("requests")["requests"]
                           if entry["name"] == "XMLCommand"]
                if message is None:
                    self.assertNotIn("Fault", answer)
                    self.assertEqual(len(relayed), 1)
                    continue
                fault = ElementTree.fromstring(answer).find(".//oxfaultdetails")
                self.assertEqual((fault.findtext("errorcode"), fault.findtext("message")), ("293", message), answer)
                self.assertEqual(relayed, [])

    def test_a_null_property_is_null_in_both_forms(self):
        # A null value reaches the central server as the schema's pair form carries it: a
        # value element marked null, without a text; an empty text stays one.
        null_value = b"\x04value\x00\x06type\x00null\x00\x05"
        json_type = ["Content-Type: application/json"]
        cases = [
            # (method, target, body, SetProperties relays a null)
            ("PUT", "/api/dnsZones/1", '{"properties":[{"name":"owner","value":null}]}', True),
            ("PUT", "/api/dnsZones/1", '{"properties":{"owner":null}}', True),
            ("POST", "/json", '{"jsonrpc":"2.0","method":"SetProperties","params":{"ref":"{#4-#1}",'
             '"properties":[{"name":"owner","value":null}]},"id":1}', True),
            ("POST", "/json", '{"jsonrpc":"2.0","method":"SetProperties","params":{"ref":"{#4-#1}",'
             '"properties":{"owner":null}},"id":1}', True),
            ("PUT", "/api/dnsZones/1", '{"properties":{"owner":""}}', False),
        ]
        for method, target, text, null in cases:
            with self.subTest(target=target, body=text):
                self.standin.control("clear")
                status, _, answer = exchange(self.daemon, method, target, text, user=USER, headers=json_type)
                self.assertLess(status, 300, answer)
                relayed = self.relayed("SetProperties")
                self.assertEqual(len(relayed), 1)
                self.assertEqual(null_value in relayed[0], null, relayed[0])

    def test_swagger_json_of_a_central_server_that_cannot_be_reached(self):
        server = "127.0.0.1:%d" % free_port()
        status, fields, text = exchange(self.daemon, "GET", "/api/swagger.json?server=" + server)
        self.assertEqual(status, 502, text)
        self.assertEqual(fields["content-type"], "text/plain; charset=utf-8")
        self.assertEqual(text, 'Unable to connect to the server "%s".' % server)


if __name__ == "__main__":
    unittest.main()
