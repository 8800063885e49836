"""The net object protocol written on its own for tests, from the format's definition.

Packets: a marker ("<" plain, "(" zlib stream), the payload length as big-endian u32, the
payload and ">". Payloads open with an object header: u16 id, u8 type byte (255: the type
follows as u16 after the error, then a u16 0), u8 status bits (0x01 from the requester,
0x02 new, 0x04 cancel, 0x08 last), u16 error. Type 0 is the keep-alive, type 5 the
connection error.

Values are big-endian; texts are C strings. A message is u32 0xFFFF, the template, a u32
parameter count and per parameter one code byte and the value; an error message puts one
more u32 0xFFFF in front (its code travels in the header).

The server-information record (Connect answer): u16 protocol version, u8 fingerprint flag,
u8 platform code, platform text, u8 kind code, then optionally version text, u8
updatable, u32 build, u8 second flag, GUID text, u8 connection option.

The XML event stream: tag bytes 1 document value (text), 2 declaration (three texts), 3
comment, 4 start element (name), 5 end element, 6 attribute (name, value), 7 text (CDATA
byte, text), 8 unknown (text), ended by 0; tags 9 to 255 are skipped one byte each.
"""

import argparse
import struct
import zlib
import xml.etree.ElementTree as ElementTree

REQUESTER = 0x01
NEW = 0x02
CANCEL = 0x04
LAST = 0x08

KEEPALIVE = 0
CONNECT = 2
ERROR = 5

MARKER_PLAIN = b"<"
MARKER_COMPRESSED = b"("
TRAILER = b">"
COMPRESS_ABOVE = 999
MESSAGE_MARKER = 0xFFFF


class ProtocolError(Exception):
    """The other side broke the packet or object format."""


# --- Command-line peers ------------------------------------------------------------------

def role_arguments(description):
    """The arguments every peer script takes: its role, the steps of the client role and
    the port to connect to; the script adds its own."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("role", choices=["server", "client"])
    parser.add_argument("steps", nargs="*")
    parser.add_argument("--port", type=int, default=0)
    return parser


def run_role(args, run_server, run_client, report, errors=()):
    """Runs the role the arguments name; a broken connection or format (ProtocolError, OSError
    or one of errors) is reported as ERROR <kind> <text> and gives the exit status 1."""
    try:
        return run_server(args) if args.role == "server" else run_client(args)
    except (ConnectionError, ProtocolError, OSError) + tuple(errors) as error:
        report("ERROR", type(error).__name__, error)
        return 1


# --- Packets -------------------------------------------------------------------------------

def pack_packet(payload, compress=False):
    if compress and len(payload) > COMPRESS_ABOVE:
        packed = zlib.compress(payload, 6)
        if len(packed) < len(payload):
            return MARKER_COMPRESSED + struct.pack(">I", len(packed)) + packed + TRAILER
    # One join: large payloads are copied once.
    return b"".join((MARKER_PLAIN, struct.pack(">I", len(payload)), payload, TRAILER))


def split_parts(pieces, size):
    """The bytes of the pieces, one after the other, cut into parts of at most size bytes;
    each part is a list of memoryviews into the pieces (nothing is copied). No bytes at
    all still make one empty part."""
    parts = []
    part = []
    room = size
    for piece in pieces:
        view = memoryview(piece)
        while len(view) > 0:
            chunk = view[:room]
            part.append(chunk)
            room -= len(chunk)
            view = view[len(chunk):]
            if room == 0:
                parts.append(part)
                part = []
                room = size
    if part or not parts:
        parts.append(part)
    return parts


def read_packet(channel, limit=16 * 1024 * 1024):
    """The next payload from a channel with recv_exact (inflated when compressed)."""
    head = channel.recv_exact(5)
    marker = head[:1]
    (length,) = struct.unpack(">I", head[1:])
    if marker not in (MARKER_PLAIN, MARKER_COMPRESSED):
        raise ProtocolError("marker %r" % marker)
    if length > limit:
        raise ProtocolError("length %d" % length)
    body = channel.recv_exact(length + 1)
    if body[-1:] != TRAILER:
        raise ProtocolError("trailer %r" % body[-1:])
    data = body[:-1]
    return zlib.decompress(data) if marker == MARKER_COMPRESSED else data


# --- Object headers ------------------------------------------------------------------------

class Header:
    def __init__(self, ident, kind, status, error=0):
        self.id = ident
        self.type = kind
        self.status = status
        self.error = error

    def pack(self):
        if self.type < 255:
            return struct.pack(">HBBH", self.id, self.type, self.status, self.error)
        return struct.pack(">HBBHHH", self.id, 255, self.status, self.error, self.type, 0)

    def __repr__(self):
        return "id=%d type=%d status=0x%02X error=%d" % (self.id, self.type, self.status, self.error)


def unpack_header(payload):
    """The header and the object data after it."""
    if len(payload) < 6:
        raise ProtocolError("payload of %d bytes" % len(payload))
    ident, type_byte, status, error = struct.unpack(">HBBH", payload[:6])
    if type_byte != 255:
        return Header(ident, type_byte, status, error), payload[6:]
    if len(payload) < 10:
        raise ProtocolError("long header in %d bytes" % len(payload))
    (kind, _reserved) = struct.unpack(">HH", payload[6:10])
    return Header(ident, kind, status, error), payload[10:]


def keep_alive(ask_answer=False):
    return Header(0, KEEPALIVE, LAST | (REQUESTER if ask_answer else 0)).pack()


def connection_error(code):
    return Header(0, ERROR, REQUESTER, code).pack()


# --- Values --------------------------------------------------------------------------------

class Reader:
    """Reads the values of a body; its texts in the given encoding (a peer of the central
    server: ISO-8859-1, one byte a character)."""

    def __init__(self, data, encoding="utf-8"):
        self.data = data
        self.pos = 0
        self.encoding = encoding

    def at_end(self):
        return self.pos >= len(self.data)

    def take(self, count):
        if self.pos + count > len(self.data):
            raise ProtocolError("read past the end")
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def cstring(self):
        end = self.data.find(b"\0", self.pos)
        if end < 0:
            raise ProtocolError("text without NUL")
        text = self.data[self.pos:end].decode(self.encoding, "replace")
        self.pos = end + 1
        return text

    def rest(self):
        return self.data[self.pos:]


def cstring(text, encoding="utf-8"):
    return text.encode(encoding) + b"\0"


def pack_message(template, params=None):
    params = params or {}
    out = struct.pack(">I", MESSAGE_MARKER) + cstring(template) + struct.pack(">I", len(params))
    for code in sorted(params):
        out += code.encode("ascii") + cstring(params[code])
    return out


def pack_error_message(template, params=None):
    return struct.pack(">I", MESSAGE_MARKER) + pack_message(template, params)


def read_message(reader):
    if reader.u32() != MESSAGE_MARKER:
        raise ProtocolError("message marker")
    template = reader.cstring()
    params = {}
    for _ in range(reader.u32()):
        code = chr(reader.u8())
        params.setdefault(code, reader.cstring())
    return template, params


def read_error_message(reader):
    reader.u32()  # 0xFFFF in place of the code
    return read_message(reader)


def message_text(template, params):
    out = ""
    i = 0
    while i < len(template):
        if template[i] == "$" and i + 1 < len(template) and template[i + 1] in params:
            out += params[template[i + 1]]
            i += 2
        else:
            out += template[i]
            i += 1
    return out


# --- The server-information record ----------------------------------------------------------

SERVER_INFO_FIELDS = ["version", "fingerprint", "platform", "platform_text", "kind", "version_text", "updatable",
                      "build", "second", "guid", "option"]


def pack_server_info(info, fields=11):
    parts = [struct.pack(">H", info["version"]), bytes([info["fingerprint"]]), bytes([info["platform"]]),
             cstring(info["platform_text"]), bytes([info["kind"]]), cstring(info["version_text"]),
             bytes([info["updatable"]]), struct.pack(">I", info["build"]), bytes([info["second"]]),
             cstring(info["guid"]), bytes([info["option"]])]
    return b"".join(parts[:fields])


def read_server_info(reader):
    info = {"version": reader.u16(), "fingerprint": reader.u8(), "platform": reader.u8(),
            "platform_text": reader.cstring(), "kind": reader.u8()}
    readers = [("version_text", reader.cstring), ("updatable", reader.u8), ("build", reader.u32),
               ("second", reader.u8), ("guid", reader.cstring), ("option", reader.u8)]
    for name, read in readers:
        if reader.at_end():
            break
        info[name] = read()
    return info


# --- The XML event stream ------------------------------------------------------------------

def write_xml_events(element, encoding="utf-8"):
    """Events of one element and everything below it (no end tag), its texts in the encoding."""
    out = b"\x04" + cstring(element.tag, encoding)
    for name, value in element.attrib.items():
        out += b"\x06" + cstring(name, encoding) + cstring(value, encoding)
    if element.text:
        out += b"\x07\x00" + cstring(element.text, encoding)
    for child in element:
        out += write_xml_events(child, encoding)
        if child.tail:
            out += b"\x07\x00" + cstring(child.tail, encoding)
    return out + b"\x05"


def write_xml_stream(element, encoding="utf-8"):
    return write_xml_events(element, encoding) + b"\x00"


def read_xml_stream(reader):
    """Rebuilds the elements of a stream, its texts in the reader's encoding; returns the
    top-level elements. Stops after tag 0."""
    roots = []
    stack = []
    while True:
        tag = reader.u8()
        if tag == 0:
            return roots
        if tag == 1 or tag == 3 or tag == 8:
            reader.cstring()
        elif tag == 2:
            reader.cstring()
            reader.cstring()
            reader.cstring()
        elif tag == 4:
            element = ElementTree.Element(reader.cstring())
            if stack:
                stack[-1].append(element)
            else:
                roots.append(element)
            stack.append(element)
        elif tag == 5:
            if stack:
                stack.pop()
        elif tag == 6:
            name = reader.cstring()
            value = reader.cstring()
            if stack:
                stack[-1].set(name, value)
        elif tag == 7:
            reader.u8()
            text = reader.cstring()
            if stack and text:
                current = stack[-1]
                if len(current):
                    current[-1].tail = (current[-1].tail or "") + text
                else:
                    current.text = (current.text or "") + text
        # tags 9 to 255: skipped on their own
