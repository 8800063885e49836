#!/usr/bin/env python3
"""A stand-in for the central server, for the web daemon's tests and demos. It serves the
net object protocol over the secure channel (oxsecure.py, oxnetobjects.py) to any number of
connections, with canned data from a fixture file (central_fixture.json, see its comment).

Start:   central_standin.py [--port N] [--host H] [--fixture FILE ...] [--record FILE]
                            [--drop-after N] [--fail CODE[:COUNT]] [--delay MS[:COUNT]]
                            [--keepalive-ms MS] [--guid TEXT] [--version-text TEXT]
                            [--wsdl-file FILE] [--wsdl-doc-file FILE]
It prints "PORT <n>" (the protocol port) and then "CONTROL <n>" (the control port) and runs
until it is stopped (SIGTERM, SIGINT or the control command "quit").

Requests served (type: body -> answer):
  2  Connect: option byte -> server information (second flag 0)
  1  Login: name, password, u32 client type, u32 keep-alive, u32 receive time-out, u8 SSO,
     client address -> empty; refusals 16394 (unknown user or wrong password), or the
     user's own code (16395-16397)
  10 XMLCommand (after a login) and 9 XMLCommandWithoutSession (only the fixture's
     anonymous commands): XML event stream, u16 API version -> the canned answer of the
     command element's name as XML event stream; a command of the model without an answer
     gets its empty "<name>Response"; any other gets 261 "Unknown WSDL command"
  8435 GetReportFile, 8436 GetLogFile (after a login): XML event stream -> u32 header
     count, header texts, content text
  11 GetWSDL, 12 GetWSDLDoc: u32 count, namespace texts -> the WSDL 1.1 document or its
     HTML documentation as XML event stream; with --wsdl-file or --wsdl-doc-file the
     document read from that file instead (for example one written by the C++ builders:
     see wsdl_check.py and tests/support/oxCentralStandinModel.h)
  13 GetWSDLInstance: one byte -> the model's net form (central_model.py)
  16 MFAUserLookup: path, query, body, u32, u32, u32 client type, address -> user name,
     password and (unless the fixture's entry is legacy) the flag and redirect location
And it pushes Message objects (type 8372, one text) on request.

Control port: one command per line, one JSON answer per line:
  requests                   every recorded request, oldest first (see record below)
  clear                      forgets the recorded requests
  wait-requests N MS         waits until N requests are recorded (answer has "ok")
  wait-settled MS            waits until every recorded request has its outcome
  connections                the number of open protocol connections
  wait-connections N MS      waits until exactly N connections are open
  drop N                     closes the connection of the request after the next N requests,
                             without an answer ("drop -1" turns it off)
  fail CODE [COUNT]          answers the next COUNT (default 1) requests other than Connect
                             and Login with error CODE (1037 has its text), without running them
  delay MS [COUNT [NAME]]    holds the next COUNT (default 1) answers for MS milliseconds
                             (-1: never answers); keep-alives go on meanwhile. With NAME only
                             requests of that name ("Login" too) count and are held; names
                             joined by "," ("Login,XMLCommand") each count
  hold [COUNT [NAME]]        like delay, but holds the answers until "release"
  release                    sends every answer that hold holds now, and holds no more
  cut [COUNT]                sends the first half of the next COUNT answers, then drops
  close-after NAME [COUNT]   closes the connection right after answering each of the next
                             COUNT (default 1; -1: every one, until COUNT 0) requests of that
                             name ("Login": a link that breaks as soon as it is logged in)
  hangup                     closes every open protocol connection at once
  mute on|off                while on, accepts new protocol connections and never says a
                             word on them, not even the secure channel's handshake (a central
                             server that hangs); "off" closes those connections
  wait-muted N MS            waits until N connections have been accepted since "mute on"
  freeze on|off              while on, reads nothing more on the protocol connections (a
                             central server that stops reading: what the daemon sends fills
                             the sockets' buffers and then waits; a connection waiting for
                             a packet at "on" still takes that one); "off" reads on
  wait-frozen N MS           waits until N connections have stopped reading at the freeze
  keepalive MS               sends a keep-alive on every connection every MS ms (0: off)
  answer NAME XML            sets the canned answer of a command
  answer-error NAME CODE TEXT   sets an error answer of a command
  file NAME JSON             sets what GetReportFile or GetLogFile sends: {"headers": [[name,
                             value], ...], "content": text}
  user NAME PASSWORD         adds or replaces a user
  server-info GUID [VERSION] the GUID and program version of later Connect answers
  model                      the model's net form as hex ("hex"), as GetWSDLInstance sends it
  push TEXT                  pushes a Message to every logged-in connection and waits for
                             the answers ("answers": the error code of each)
  quit                       stops the stand-in
A recorded request: {"seq", "conn", "id", "type", "name", "body" (hex), "fields" (decoded),
"outcome"}; the outcome is "pending" until the request is answered, then "answered" (run and
answered), "cut" (run, the answer cut off by "cut" or by its connection going while it was
sent), "refused CODE" (an error answer, sent or not), "dropped" (not run: its
connection closed by "drop", or gone before the request was served) or "held" (never
answered).
"""

import argparse
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree
import xml.parsers.expat

import central_model as model
import oxnetobjects as net
import oxsecure

# The central server reads and writes its strings in ISO-8859-1, one byte a character.
TEXT = model.TEXT
LOGIN = 1
XML_COMMAND_WITHOUT_SESSION = 9
XML_COMMAND = 10
GET_WSDL = 11
GET_WSDL_DOC = 12
GET_WSDL_INSTANCE = 13
MFA_USER_LOOKUP = 16
MESSAGE = 0x20B4
GET_REPORT_FILE = 0x20F3
GET_LOG_FILE = 0x20F4

NAMES = {net.CONNECT: "Connect", LOGIN: "Login", XML_COMMAND_WITHOUT_SESSION: "XMLCommandWithoutSession",
         XML_COMMAND: "XMLCommand", GET_WSDL: "GetWSDL", GET_WSDL_DOC: "GetWSDLDoc",
         GET_WSDL_INSTANCE: "GetWSDLInstance", MFA_USER_LOOKUP: "MFAUserLookup", MESSAGE: "Message",
         GET_REPORT_FILE: "GetReportFile", GET_LOG_FILE: "GetLogFile"}
NEEDS_LOGIN = {XML_COMMAND, GET_REPORT_FILE, GET_LOG_FILE}

MAX_PART = 30000
# delay_ms of answers held until "release", and how often a held answer looks at its connection.
HOLD = "hold"
POLL_S = 0.05
INTERNAL_ERROR = 261
INVALID_AUTHORITY = 770
UNSUPPORTED = 771
WRONG_LOGIN = 16394
INCOMING_DISABLED = 1037
TEXTS = {
    INCOMING_DISABLED: "Incoming requests have been disabled on this server. Please select a server that is in a "
                       "mode that accepts incoming requests and try again.",
    WRONG_LOGIN: "Invalid user name or password.",
    INVALID_AUTHORITY: 'Invalid authority for user "$u".',
}
INTERNAL_TEXT = 'An internal error "$e" occurred.  Please notify Kestrane Technical Support at support@kestrane.com.'
DEFAULT_FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "central_fixture.json")


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


class Refusal(Exception):
    """An error answer: code, template and its parameters."""

    def __init__(self, code, template, params=None):
        super().__init__(template)
        self.code = code
        self.template = template
        self.params = params or {}


# --- XML texts and event streams -----------------------------------------------------------

def xml_text_to_events(text):
    """The event stream (with its end tag) of an XML text, element and attribute names kept
    as written (prefixes are not resolved)."""
    out = bytearray()
    pending = []

    def flush():
        if pending:
            out.extend(b"\x07\x00" + net.cstring("".join(pending), TEXT))
            pending.clear()

    def start(name, attributes):
        flush()
        out.extend(b"\x04" + net.cstring(name, TEXT))
        for i in range(0, len(attributes), 2):
            out.extend(b"\x06" + net.cstring(attributes[i], TEXT) + net.cstring(attributes[i + 1], TEXT))

    def end(_name):
        flush()
        out.extend(b"\x05")

    parser = xml.parsers.expat.ParserCreate()
    parser.ordered_attributes = True
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = pending.append
    parser.Parse(text, True)
    return bytes(out) + b"\x00"


def events_to_text(reader):
    """The elements of an event stream as XML text, and the name of the first one."""
    roots = net.read_xml_stream(reader)
    text = "".join(ElementTree.tostring(root, encoding="unicode") for root in roots)
    return text, (roots[0].tag if roots else "")


# --- Requests ------------------------------------------------------------------------------

def decode_fields(kind, data):
    """What the tests read back of a request's body."""
    reader = net.Reader(data, TEXT)
    if kind == net.CONNECT:
        return {"option": reader.u8() if data else None}
    if kind == LOGIN:
        fields = {"login": reader.cstring(), "password": reader.cstring(), "client_type": reader.u32(),
                  "keep_alive": reader.u32(), "receive_timeout": reader.u32(), "sso": reader.u8(),
                  "address": reader.cstring()}
    elif kind in (XML_COMMAND, XML_COMMAND_WITHOUT_SESSION, GET_REPORT_FILE, GET_LOG_FILE):
        text, command = events_to_text(reader)
        fields = {"command": command, "xml": text}
        if kind in (XML_COMMAND, XML_COMMAND_WITHOUT_SESSION):
            fields["api_version"] = reader.u16()
    elif kind in (GET_WSDL, GET_WSDL_DOC):
        fields = {"namespaces": [reader.cstring() for _ in range(reader.u32())]}
    elif kind == GET_WSDL_INSTANCE:
        fields = {"flag": reader.u8()}
    elif kind == MFA_USER_LOOKUP:
        fields = {"path": reader.cstring(), "query": reader.cstring(), "body": reader.cstring(),
                  "keep_alive": reader.u32(), "receive_timeout": reader.u32(), "client_type": reader.u32(),
                  "address": reader.cstring()}
    else:
        return {}
    fields["rest"] = reader.rest().hex()
    return fields


class Fixture:
    def __init__(self, paths):
        self.data = {}
        for path in [DEFAULT_FIXTURE] + list(paths or []):
            with open(path, encoding="utf-8") as source:
                self.merge(json.load(source))

    def merge(self, extra):
        for key, value in extra.items():
            if isinstance(value, dict) and isinstance(self.data.get(key), dict):
                self.data[key].update(value)
            else:
                self.data[key] = value

    def section(self, name):
        return self.data.setdefault(name, {})


class Controls:
    """The fault controls, shared by every connection."""

    def __init__(self, args):
        self.lock = threading.Lock()
        self.drop_after = args.drop_after
        self.fail_code, self.fail_count = self.pair(args.fail, 0)
        self.delay_ms, self.delay_count = self.pair(args.delay, 0)
        self.delay_name = None
        # Set by "release": the answers that "hold" holds wait for it (delay_ms is HOLD then).
        self.release = threading.Event()
        self.cut_count = 0
        self.close_after_name = None
        self.close_after_count = 0
        self.keepalive_ms = args.keepalive_ms

    @staticmethod
    def pair(text, default):
        if not text:
            return default, 0
        value, _, count = text.partition(":")
        return int(value), int(count or 1)

    def take(self, name):
        """Which faults apply to the next request of that name: (drop, fail code, delay ms, cut).
        Connect and Login only drop, or wait for a delay that names them."""
        counted = name not in ("Connect", "Login")
        with self.lock:
            drop = False
            if self.drop_after is not None and self.drop_after >= 0:
                drop = self.drop_after == 0
                self.drop_after = None if drop else self.drop_after - 1
            if drop:
                return drop, 0, 0, False
            delay = 0
            if self.delay_count and (name in self.delay_name.split(",") if self.delay_name else counted):
                self.delay_count -= 1
                delay = self.release if self.delay_ms == HOLD else self.delay_ms
            if not counted:
                return False, 0, delay, False
            fail = 0
            if self.fail_count:
                self.fail_count -= 1
                fail = self.fail_code
            cut = self.cut_count > 0
            if cut:
                self.cut_count -= 1
            return False, fail, delay, cut


    def take_close_after(self, name):
        """Whether the connection closes right after the answer to this request of that name."""
        with self.lock:
            if not self.close_after_count or name != self.close_after_name:
                return False
            if self.close_after_count > 0:
                self.close_after_count -= 1
            return True


class Connection:
    def __init__(self, standin, ident, sock, address):
        self.standin = standin
        self.ident = ident
        self.sock = sock
        self.address = address
        self.channel = None
        self.send_lock = threading.Lock()
        self.user = None
        self.next_push_id = 1
        self.pushes = {}
        self.closed = threading.Event()

    # --- sending
    def send_payload(self, payload):
        with self.send_lock:
            self.channel.send(net.pack_packet(payload, compress=self.channel.compressing))

    def send_answer(self, header, data, cut=False):
        parts = [data[i:i + MAX_PART] for i in range(0, len(data), MAX_PART)] or [b""]
        if cut:
            half = max(1, len(data) // 2)
            self.send_payload(net.Header(header.id, header.type, 0).pack() + data[:half])
            self.close()
            return
        for index, part in enumerate(parts):
            status = net.LAST if index == len(parts) - 1 else 0
            self.send_payload(net.Header(header.id, header.type, status).pack() + part)

    def send_error(self, header, refusal):
        self.send_payload(net.Header(header.id, header.type, net.LAST, refusal.code).pack() +
                          net.pack_error_message(refusal.template, refusal.params))

    def push(self, text):
        """Sends a Message; returns an event set when its answer came, and the answer's slot."""
        with self.send_lock:
            ident = self.next_push_id
            self.next_push_id += 1
        slot = {"event": threading.Event(), "error": None}
        self.pushes[ident] = slot
        self.send_payload(net.Header(ident, MESSAGE, net.REQUESTER | net.NEW | net.LAST).pack() +
                          net.cstring(text, TEXT))
        return slot

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    # --- receiving
    def run(self):
        try:
            self.channel = oxsecure.server_handshake(self.sock, self.standin.key)
            self.serve()
        except (ConnectionError, OSError, net.ProtocolError, oxsecure.ProtocolError, ValueError):
            pass
        finally:
            self.closed.set()
            self.sock.close()
            self.standin.forget(self)

    def serve(self):
        partial = {}
        while True:
            self.standin.wait_while_frozen()
            header, data = net.unpack_header(net.read_packet(self.channel))
            if header.type == net.KEEPALIVE:
                if header.status & net.REQUESTER:
                    self.send_payload(net.keep_alive())
                continue
            if not header.status & net.REQUESTER:
                slot = self.pushes.pop(header.id, None) if header.type == MESSAGE else None
                if slot:
                    slot["error"] = header.error
                    slot["event"].set()
                continue
            if header.status & net.CANCEL:
                partial.pop(header.id, None)
                self.standin.record(self, header, b"", "cancel")
                continue
            partial[header.id] = partial.get(header.id, b"") + data
            if header.status & net.LAST:
                body = partial.pop(header.id)
                threading.Thread(target=self.handle, args=(header, body), daemon=True).start()

    def handle(self, header, body):
        entry = self.standin.record(self, header, body)
        self.standin.settle(entry, self.serve_request(header, body))

    def serve_request(self, header, body):
        """Answers the request, or does not; the outcome for the record."""
        drop, fail, delay, cut = self.standin.controls.take(NAMES.get(header.type, str(header.type)))
        if drop:
            self.close()
            return "dropped"
        if isinstance(delay, threading.Event):
            if not self.wait_for_release(delay):
                return "held"
        elif delay:
            if delay < 0 or self.closed.wait(delay / 1000.0):
                return "held"
        if self.closed.is_set():
            # The connection went (a hangup, a drop of another request, the client) before
            # the request was served: nothing of it runs.
            return "dropped"
        try:
            if fail:
                raise Refusal(fail, TEXTS.get(fail, "Error %d." % fail))
            answer = self.standin.answer(self, header.type, body)
        except Refusal as refusal:
            return self.refuse(header, refusal)
        except (net.ProtocolError, ValueError, UnicodeDecodeError, struct.error) as error:
            return self.refuse(header, Refusal(INTERNAL_ERROR, INTERNAL_TEXT, {"e": "Bad request: %s" % error}))
        # The request ran: an answer that its connection no longer takes is cut off.
        try:
            self.send_answer(header, answer, cut)
        except OSError:
            return "cut"
        if self.standin.controls.take_close_after(NAMES.get(header.type, str(header.type))):
            self.close()
        return "cut" if cut else "answered"

    def refuse(self, header, refusal):
        """Sends the error answer; the request stays refused when its connection has gone."""
        try:
            self.send_error(header, refusal)
        except OSError:
            pass
        return "refused %d" % refusal.code


    def wait_for_release(self, release):
        """Until the hold is released (True) or the connection is closed (False)."""
        while not release.wait(POLL_S):
            if self.closed.is_set():
                return False
        return True


class StandIn:
    def __init__(self, args):
        self.args = args
        self.fixture = Fixture(args.fixture)
        for key, value in (("guid", args.guid), ("version_text", args.version_text)):
            if value:
                self.fixture.section("server")[key] = value
        self.controls = Controls(args)
        self.key = oxsecure.generate_key()
        self.lock = threading.Condition()
        self.connections = {}
        self.next_connection = 1
        self.records = []
        self.record_file = open(args.record, "a", encoding="utf-8") if args.record else None
        self.stopping = threading.Event()
        # Connections accepted while muted (None: not muted), held open without a word.
        self.muted = None
        # Set by "freeze on": the protocol connections read nothing meanwhile; how many of
        # them stopped at it.
        self.frozen = False
        self.stopped_at_freeze = 0

    # --- bookkeeping
    def forget(self, connection):
        with self.lock:
            self.connections.pop(connection.ident, None)
            self.lock.notify_all()

    def record(self, connection, header, body, event="request"):
        try:
            fields = decode_fields(header.type, body) if event == "request" else {}
        except (net.ProtocolError, struct.error, ValueError) as error:
            fields = {"error": str(error)}
        entry = {"seq": 0, "event": event, "conn": connection.ident, "id": header.id, "type": header.type,
                 "name": NAMES.get(header.type, str(header.type)), "body": body.hex(), "fields": fields,
                 "outcome": "pending" if event == "request" else ""}
        with self.lock:
            entry["seq"] = len(self.records) + 1
            self.records.append(entry)
            if self.record_file:
                self.record_file.write(json.dumps(entry) + "\n")
                self.record_file.flush()
            self.lock.notify_all()
        return entry

    def settle(self, entry, outcome):
        with self.lock:
            entry["outcome"] = outcome
            self.lock.notify_all()

    def wait_for(self, predicate, timeout_ms):
        deadline = time.monotonic() + timeout_ms / 1000.0
        with self.lock:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
            return True

    def wait_while_frozen(self):
        with self.lock:
            if not self.frozen:
                return
            self.stopped_at_freeze += 1
            self.lock.notify_all()
            while self.frozen:
                self.lock.wait()
            self.stopped_at_freeze -= 1

    # --- answers
    def server_info(self):
        server = self.fixture.section("server")
        return {"version": server.get("protocol", 4160), "fingerprint": 0, "platform": 12,
                "platform_text": "Linux", "kind": 1, "version_text": server.get("version_text", "10.5.7"),
                "updatable": 0, "build": server.get("build", 1), "second": 0,
                "guid": server.get("guid", "{00000000-0000-0000-0000-000000000000}"), "option": 0}

    def answer(self, connection, kind, body):
        reader = net.Reader(body, TEXT)
        if kind == net.CONNECT:
            return net.pack_server_info(self.server_info())
        if kind == LOGIN:
            return self.login(connection, decode_fields(LOGIN, body))
        if kind in NEEDS_LOGIN and connection.user is None:
            raise Refusal(INVALID_AUTHORITY, TEXTS[INVALID_AUTHORITY], {"u": ""})
        if kind in (XML_COMMAND, XML_COMMAND_WITHOUT_SESSION):
            _text, command = events_to_text(reader)
            if kind == XML_COMMAND_WITHOUT_SESSION and command not in self.fixture.data.get("anonymous", []):
                raise Refusal(INVALID_AUTHORITY, TEXTS[INVALID_AUTHORITY], {"u": ""})
            return self.command_answer(command)
        if kind in (GET_REPORT_FILE, GET_LOG_FILE):
            return self.file_answer(NAMES[kind])
        if kind in (GET_WSDL, GET_WSDL_DOC):
            namespaces = [reader.cstring() for _ in range(reader.u32())]
            served = self.args.wsdl_file if kind == GET_WSDL else self.args.wsdl_doc_file
            if served:
                with open(served, encoding="utf-8") as stream:
                    root = model.literal_tree(stream.read())
            else:
                root = model.build_wsdl(namespaces) if kind == GET_WSDL else model.build_documentation(namespaces)
            return model.document_stream(root, declaration=kind == GET_WSDL)
        if kind == GET_WSDL_INSTANCE:
            return model.model_net_form()
        if kind == MFA_USER_LOOKUP:
            return self.mfa_answer(decode_fields(MFA_USER_LOOKUP, body)["path"])
        raise Refusal(UNSUPPORTED, 'Request of type "$t" is not supported.', {"t": str(kind)})

    def login(self, connection, fields):
        user = self.fixture.section("users").get(fields["login"])
        if user is None:
            raise Refusal(WRONG_LOGIN, TEXTS[WRONG_LOGIN])
        if "refuse" in user:
            raise Refusal(user["refuse"], user.get("text", "Login refused."))
        allowed = (fields["sso"] and user.get("sso")) or fields["password"] == user.get("password")
        if not allowed:
            raise Refusal(WRONG_LOGIN, TEXTS[WRONG_LOGIN])
        connection.user = fields["login"]
        return b""

    def command_answer(self, command):
        canned = self.fixture.section("answers").get(command)
        if isinstance(canned, dict):
            raise Refusal(canned.get("error", INTERNAL_ERROR), canned.get("text", ""), canned.get("params"))
        if canned is None:
            if command not in model.command_names():
                raise Refusal(INTERNAL_ERROR, INTERNAL_TEXT, {"e": 'Unknown WSDL command "%s"' % command})
            canned = "<%sResponse/>" % command
        return xml_text_to_events(canned)

    def file_answer(self, name):
        entry = self.fixture.section("files").get(name, {"headers": [], "content": ""})
        data = struct.pack(">I", len(entry["headers"]))
        for key, value in entry["headers"]:
            data += net.cstring(key, TEXT) + net.cstring(value, TEXT)
        return data + net.cstring(entry["content"], TEXT)

    def mfa_answer(self, path):
        entry = self.fixture.section("mfa").get(path, {"user": "", "password": "", "legacy": True})
        data = net.cstring(entry.get("user", ""), TEXT) + net.cstring(entry.get("password", ""), TEXT)
        if entry.get("legacy"):
            return data
        return data + bytes([1 if entry.get("authenticated") else 0]) + net.cstring(entry.get("redirect", ""), TEXT)

    # --- control
    def control(self, line):
        words = line.strip().split(" ")
        command = words[0]
        if command == "requests":
            with self.lock:
                return {"requests": [dict(entry) for entry in self.records]}
        if command == "clear":
            with self.lock:
                self.records.clear()
            return {"ok": True}
        if command == "wait-requests":
            count = int(words[1])
            return {"ok": self.wait_for(lambda: len(self.records) >= count, int(words[2]))}
        if command == "wait-settled":
            return {"ok": self.wait_for(lambda: all(entry["outcome"] != "pending" for entry in self.records),
                                        int(words[1]))}
        if command == "connections":
            with self.lock:
                return {"open": len(self.connections)}
        if command == "wait-connections":
            count = int(words[1])
            ok = self.wait_for(lambda: len(self.connections) == count, int(words[2]))
            with self.lock:
                return {"ok": ok, "open": len(self.connections)}
        if command == "drop":
            with self.controls.lock:
                self.controls.drop_after = int(words[1]) if int(words[1]) >= 0 else None
            return {"ok": True}
        if command in ("fail", "delay"):
            count = int(words[2]) if len(words) > 2 else 1
            with self.controls.lock:
                setattr(self.controls, command + ("_code" if command == "fail" else "_ms"), int(words[1]))
                setattr(self.controls, command + "_count", count)
                if command == "delay":
                    self.controls.delay_name = words[3] if len(words) > 3 else None
            return {"ok": True}
        if command == "close-after":
            with self.controls.lock:
                self.controls.close_after_name = words[1]
                self.controls.close_after_count = int(words[2]) if len(words) > 2 else 1
            return {"ok": True}
        if command == "hold":
            with self.controls.lock:
                self.controls.delay_ms = HOLD
                self.controls.delay_count = int(words[1]) if len(words) > 1 else 1
                self.controls.delay_name = words[2] if len(words) > 2 else None
                self.controls.release = threading.Event()
            return {"ok": True}
        if command == "release":
            with self.controls.lock:
                if self.controls.delay_ms == HOLD:
                    self.controls.delay_count = 0
                self.controls.release.set()
            return {"ok": True}
        if command == "hangup":
            with self.lock:
                targets = list(self.connections.values())
            for connection in targets:
                connection.close()
            return {"ok": True, "closed": len(targets)}
        if command == "mute":
            with self.lock:
                released = self.muted or []
                self.muted = [] if words[1] == "on" else None
            for sock in released:
                sock.close()
            return {"ok": True, "closed": len(released)}
        if command == "freeze":
            with self.lock:
                self.frozen = words[1] == "on"
                self.lock.notify_all()
            return {"ok": True}
        if command == "wait-frozen":
            count = int(words[1])
            ok = self.wait_for(lambda: self.stopped_at_freeze >= count, int(words[2]))
            with self.lock:
                return {"ok": ok, "frozen": self.stopped_at_freeze}
        if command == "wait-muted":
            count = int(words[1])
            ok = self.wait_for(lambda: self.muted is not None and len(self.muted) >= count, int(words[2]))
            with self.lock:
                return {"ok": ok, "muted": len(self.muted or [])}
        if command == "cut":
            with self.controls.lock:
                self.controls.cut_count = int(words[1]) if len(words) > 1 else 1
            return {"ok": True}
        if command == "keepalive":
            self.controls.keepalive_ms = int(words[1])
            return {"ok": True}
        if command == "answer":
            name, _, text = line.strip()[len("answer "):].partition(" ")
            xml_text_to_events(text)  # refuse what would not parse now, not at request time
            self.fixture.section("answers")[name] = text
            return {"ok": True}
        if command == "answer-error":
            self.fixture.section("answers")[words[1]] = {"error": int(words[2]), "text": " ".join(words[3:])}
            return {"ok": True}
        if command == "file":
            name, _, text = line.strip()[len("file "):].partition(" ")
            entry = json.loads(text)
            self.fixture.section("files")[name] = {"headers": [list(pair) for pair in entry.get("headers", [])],
                                                   "content": entry.get("content", "")}
            return {"ok": True}
        if command == "user":
            self.fixture.section("users")[words[1]] = {"password": words[2] if len(words) > 2 else ""}
            return {"ok": True}
        if command == "push":
            return self.push(line.strip()[len("push "):])
        if command == "server-info":
            server = self.fixture.section("server")
            server["guid"] = words[1]
            if len(words) > 2:
                server["version_text"] = words[2]
            return {"ok": True}
        if command == "model":
            return {"hex": model.model_net_form().hex()}
        if command == "quit":
            self.stopping.set()
            return {"ok": True}
        return {"error": "unknown command %r" % command}

    def push(self, text):
        with self.lock:
            targets = [c for c in self.connections.values() if c.user is not None]
        slots = []
        for connection in targets:
            try:
                slots.append(connection.push(text))
            except OSError:
                pass
        answers = [slot["error"] if slot["event"].wait(10) else None for slot in slots]
        return {"pushed": len(slots), "answers": answers}

    # --- threads
    def serve_protocol(self, server):
        while not self.stopping.is_set():
            try:
                sock, address = server.accept()
            except OSError:
                return
            sock.settimeout(None)
            with self.lock:
                if self.muted is not None:
                    self.muted.append(sock)
                    self.lock.notify_all()
                    continue
                connection = Connection(self, self.next_connection, sock, address)
                self.next_connection += 1
                self.connections[connection.ident] = connection
            threading.Thread(target=connection.run, daemon=True).start()

    def serve_control(self, server):
        while not self.stopping.is_set():
            try:
                sock, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=self.control_session, args=(sock,), daemon=True).start()

    def control_session(self, sock):
        with sock, sock.makefile("rw", encoding="utf-8", newline="\n") as stream:
            for line in stream:
                if not line.strip():
                    continue
                try:
                    answer = self.control(line)
                except (ValueError, IndexError, xml.parsers.expat.ExpatError) as error:
                    answer = {"error": str(error)}
                stream.write(json.dumps(answer) + "\n")
                stream.flush()

    def keepalives(self):
        while not self.stopping.wait(0.05):
            interval = self.controls.keepalive_ms
            if interval <= 0:
                continue
            with self.lock:
                targets = list(self.connections.values())
            for connection in targets:
                if connection.channel is not None:
                    try:
                        connection.send_payload(net.keep_alive())
                    except OSError:
                        pass
            self.stopping.wait(interval / 1000.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--fixture", action="append", help="a JSON fixture merged over the default one")
    parser.add_argument("--record", help="appends every request as one JSON line to this file")
    parser.add_argument("--drop-after", type=int, default=None)
    parser.add_argument("--fail", help="CODE[:COUNT]")
    parser.add_argument("--delay", help="MS[:COUNT]")
    parser.add_argument("--keepalive-ms", type=int, default=0)
    parser.add_argument("--guid", help="the GUID text of the Connect answer (fixture: server.guid)")
    parser.add_argument("--version-text", help="the program version of the Connect answer")
    parser.add_argument("--wsdl-file", help="an XML document served for GetWSDL, whatever the namespaces")
    parser.add_argument("--wsdl-doc-file", help="an XHTML page served for GetWSDLDoc, whatever the namespaces")
    args = parser.parse_args()

    standin = StandIn(args)
    protocol = oxsecure.listen(args.host, args.port)
    protocol.listen(64)
    control = oxsecure.listen(args.host, 0)
    signal.signal(signal.SIGTERM, lambda *_: standin.stopping.set())
    signal.signal(signal.SIGINT, lambda *_: standin.stopping.set())
    report("PORT", protocol.getsockname()[1])
    report("CONTROL", control.getsockname()[1])
    for target, argument in ((standin.serve_protocol, protocol), (standin.serve_control, control),
                             (standin.keepalives, None)):
        threading.Thread(target=target, args=(argument,) if argument else (), daemon=True).start()
    parent = os.getppid()
    # A test that dies without stopping its stand-in leaves it to init: it then ends too.
    while not standin.stopping.wait(0.5):
        if os.getppid() != parent:
            break
    protocol.close()
    control.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
