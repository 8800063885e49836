"""The generic request and response kinds of the net object protocol, written on their own
for tests from the format's definition (values big-endian, texts C strings):

  Simple exchange    the request's first packet begins with a one-byte request code; the
                     answer's first packet with a one-byte answer code and the u32 length
                     of the answer body, then the body.
  Server request     the body begins with the u32 server id (0xFFFFFFFF: none).
  ReadFile (6)       request: file name, u8 text-mode flag, in one packet; answer: u32 file
                     size, then the content.
  WriteFile (7)      request: file name, u8 text-mode flag, u32 size (0 from the library's
                     own requests), then the content; answer: empty.
  Properties store   the first packet opens with the u32 item count; every packet holds
                     whole items (key, value).
  AddReverseConnection (26)  a text, then the server-information record.

The data that the tests stream is pattern(n): byte i is (7 * i + 3) mod 251, so that both
sides can make and check it without sharing code.
"""

import struct

import oxnetobjects as nob

READ_FILE = 6
WRITE_FILE = 7
ADD_REVERSE_CONNECTION = 26

NO_SERVER = 0xFFFFFFFF


def pattern(length, start=0):
    return bytes((7 * i + 3) % 251 for i in range(start, start + length))


def chunks(data, size):
    """The data cut into parts of at most size bytes; one empty part for no data."""
    return [data[i:i + size] for i in range(0, len(data), size)] or [b""]


# --- Simple exchange -------------------------------------------------------------------------

def simple_answer_prefix(code, body_length):
    return bytes([code]) + struct.pack(">I", body_length)


def read_simple_answer(data):
    """(answer code, announced length, body) of a whole answer."""
    reader = nob.Reader(data)
    code = reader.u8()
    length = reader.u32()
    return code, length, reader.rest()


# --- Files -------------------------------------------------------------------------------------

def read_file_request(name, text_mode=0):
    return nob.cstring(name) + bytes([text_mode])


def parse_read_file_request(data):
    """(name, flag, bytes left over) of a ReadFile request."""
    reader = nob.Reader(data)
    name = reader.cstring()
    flag = reader.u8()
    return name, flag, len(reader.rest())


def write_file_head(name, text_mode=0, size=0):
    return nob.cstring(name) + bytes([text_mode]) + struct.pack(">I", size)


def parse_write_file(data):
    """(name, flag, announced size, content) of a whole WriteFile request."""
    reader = nob.Reader(data)
    name = reader.cstring()
    flag = reader.u8()
    size = reader.u32()
    return name, flag, size, reader.rest()


# --- Properties stores ---------------------------------------------------------------------------

def pack_item(key, value):
    return nob.cstring(key) + nob.cstring(value)


def store_packets(items, room):
    """The store split the way the format asks: the count, then whole items, a new packet
    whenever the next item does not fit into room bytes."""
    packets = [struct.pack(">I", len(items))]
    for key, value in items:
        item = pack_item(key, value)
        if len(packets[-1]) + len(item) > room:
            packets.append(b"")
        packets[-1] += item
    return packets


def read_store_packets(packets):
    """(count, items, whole) of a store given packet by packet; whole is False when a packet
    ends inside an item."""
    items = []
    count = None
    whole = True
    for index, data in enumerate(packets):
        reader = nob.Reader(data)
        try:
            if index == 0:
                count = reader.u32()
            while not reader.at_end():
                key = reader.cstring()
                items.append((key, reader.cstring()))
        except nob.ProtocolError:
            whole = False
    return count, items, whole


def describe_items(items):
    """key:length of every item, in order (the values may be long)."""
    return ",".join("%s:%d" % (key, len(value)) for key, value in items)


# --- AddReverseConnection ---------------------------------------------------------------------------

def parse_add_reverse_connection(data):
    reader = nob.Reader(data)
    text = reader.cstring()
    return text, nob.read_server_info(reader), reader.at_end()
