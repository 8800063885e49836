"""The central server's side of the update agent's requests, for tests: one connection over
the secure channel (oxsecure.py) carrying net objects (oxnetobjects.py).

A request goes out in parts of at most MAX_PART bytes with status 0x03 / 0x01 and 0x0B /
0x09 on the last; the answer comes back with status 0x08 on its last part, or as an error
reply with the code in the header and the error message as data. Keep-alives that ask for
an answer are answered.

The agent's bodies: Login = login name, a text, fingerprint, u32 keep-alive ms, u32
receive time-out ms; an upload (Update 3, UploadToServer 0x8012) = u8 update type, file
name, installer arguments, signature (hex), u32 size, the data; UploadedPackageInfo
(0x8013) = signature, answered by the status byte; UpdateServer (0x8014) = signature;
GetServiceVersion (0x8043) = service name, answered by a version text and a u32 build.
"""

import struct

import oxnetobjects as net
import oxsecure

MAX_PART = 30000
# Each read waits this long for the agent: generous, since the tests may run on a busy
# machine; it only ends a hung run.
TIMEOUT_SECONDS = 120.0

LOGIN = 1
UPDATE = 3
CRASH_DUMP = 14
UPLOAD_TO_SERVER = 0x8012
UPLOADED_PACKAGE_INFO = 0x8013
UPDATE_SERVER = 0x8014
GET_SERVICE_VERSION = 0x8043


class Answer:
    def __init__(self, error=0, data=b"", text=""):
        self.error = error
        self.data = data
        self.text = text


class Central:
    """One connection to the agent."""

    def __init__(self, port, source=None, channel=None, compress=False):
        """channel: a secure channel already set up (by default one is made to the port,
        asking for compressed packets with compress)."""
        if channel is None:
            sock = oxsecure.connect(port, timeout=TIMEOUT_SECONDS, source=source)
            channel = oxsecure.client_handshake(sock, encrypt=True, compress=compress)
        self.channel = channel
        self.next_id = 1

    def close(self):
        self.channel.close()

    def send(self, payload):
        self.channel.send(net.pack_packet(payload))

    def start_request(self, kind, *body, parts=None):
        """Sends the request whose body is the pieces given, one after the other (large
        bodies are cut without copying them first); only its first parts when parts is
        given, to leave it unfinished. Returns its id."""
        ident = self.next_id
        self.next_id += 1
        pieces = net.split_parts(body, MAX_PART)
        for index, part in enumerate(pieces[:parts]):
            status = net.REQUESTER | (net.NEW if index == 0 else 0) | (net.LAST if index == len(pieces) - 1 else 0)
            self.send(b"".join([net.Header(ident, kind, status).pack(), *part]))
        return ident

    def request(self, kind, *body):
        """Sends the request and returns its answer."""
        return self.answer(self.start_request(kind, *body))

    def answer(self, ident):
        """The answer to the request of that id (its data once whole, or its error)."""
        data = b""
        while True:
            header, rest = net.unpack_header(net.read_packet(self.channel))
            if header.type == net.KEEPALIVE:
                if header.status & net.REQUESTER:
                    self.send(net.keep_alive())
                continue
            if header.type == net.ERROR:
                return Answer(header.error, b"", "connection error")
            if header.id != ident:
                continue
            if header.error:
                text = net.message_text(*net.read_error_message(net.Reader(rest))) if rest else ""
                return Answer(header.error, rest, text)
            data += rest
            if header.status & net.LAST:
                return Answer(0, data)

    def connect_exchange(self):
        """The server-information record of the Connect answer."""
        return net.read_server_info(net.Reader(self.request(net.CONNECT, b"\0").data))

    def login(self, fingerprint, name="central", keep_alive=0, receive_timeout=0):
        return self.request(LOGIN, self.login_body(fingerprint, name, keep_alive, receive_timeout))

    @staticmethod
    def login_body(fingerprint, name="central", keep_alive=0, receive_timeout=0):
        return net.cstring(name) + net.cstring("") + net.cstring(fingerprint) + struct.pack(">II", keep_alive,
                                                                                              receive_timeout)

    @staticmethod
    def upload_fields(name, args, signature, size):
        """What comes before the package data in an upload body."""
        return bytes([1]) + net.cstring(name) + net.cstring(args) + net.cstring(signature) + struct.pack(">I", size)

    def upload(self, kind, name, args, signature, size, data):
        return self.request(kind, self.upload_fields(name, args, signature, size), data)

    def package_status(self, signature):
        return self.request(UPLOADED_PACKAGE_INFO, net.cstring(signature))

    def install(self, signature):
        return self.request(UPDATE_SERVER, net.cstring(signature))

    def service_version(self, name):
        """(version, build) of the service's program."""
        reader = net.Reader(self.request(GET_SERVICE_VERSION, net.cstring(name)).data)
        return reader.cstring(), reader.u32()


def connect_and_login(port, fingerprint, source=None):
    """A Connect and a login on a new connection from source: the login's error code (the
    Connect's when that failed), or "closed" when the agent ended the connection first."""
    try:
        central = Central(port, source=source)
        answer = central.request(net.CONNECT, b"\0")
        code = answer.error if answer.error else central.login(fingerprint).error
        central.close()
        return code
    except (OSError, oxsecure.ProtocolError, net.ProtocolError):
        return "closed"
