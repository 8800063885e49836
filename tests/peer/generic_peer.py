#!/usr/bin/env python3
"""Command-line peer for the generic request and response kinds of the net object protocol
(oxgeneric.py) over the secure channel. It prints what it saw, one fact per line:

  PORT <n>                                         (server role, once listening)
  REPLY <id> <type> <status> <error> <text>        (an error reply, or an empty answer)
  DONE / ERROR <reason>

Server role: accepts one connection, answers keep-alives and Connect, and answers the
generic requests by type; the line it prints for each comes first:
  40 simple          SIMPLE code=<c> body=<text> packets=<n>; answers code c+1 and the
                     body reversed, split over two packets
  41 server          SERVER <id in hex> <rest of the body>; empty answer
  42 stream to net   STREAM body=<text before the pattern> length=<n> content=<match|differs>
                     packets=<n>; empty answer
  43 net to stream   NETSTREAM <n>: the body is a u32 n; answers pattern(n) in 25000-byte packets
  44 properties      PROPERTIES count=<n> items=<key:length,...> whole=<yes|no> packets=<n>;
                     empty answer
  45 net to props    answers the store alpha=1, Beta=two, gamma=three, one item per packet
  6  ReadFile        READFILE <name> <flag> packets=<n>; the name "pattern-<n>" answers
                     pattern(n) after its size, in 20000-byte packets
  7  WriteFile       WRITEFILE name=<name> flag=<f> size=<s> length=<n> content=<match|differs>
                     packets=<n>; empty answer
  26 AddReverseConnection  REVERSE <text> <version> <platform> <kind> <guid?> <complete?>
A requester's error reply prints ABORTED <id> <error>.

Client role: connects to --port and runs the steps in order (their words joined by ":"):
  simple                    type 40, code 7, "hel" and "lo" in two packets:
                            SIMPLE answer=<c> length=<n> body=<text>
  readfile:<name>           type 6: READFILE size=<s> length=<n> content=<match|differs>
                            packets=<n>, or the REPLY of an error
  writefile:<name>:<n>[:<size>]  type 7 with pattern(n) in 20000-byte packets: REPLY
  stream                    type 42, empty: STREAM body=<text> length=<n> content=<...> packets=<n>
  netstream:<n>             type 43 with pattern(n) in 20000-byte packets: REPLY
  properties-get            type 44, empty: PROPERTIES ... as above
  properties-put            type 45 with alpha=1, Beta=two, gamma=three, one per packet: REPLY
  properties-overcount      type 45 whose count cannot fit: REPLY (before the rest is sent)
"""

import struct
import sys

import oxgeneric as gen
import oxnetobjects as nob
import oxsecure

SIMPLE = 40
SERVER = 41
STREAM_TO_NET = 42
NET_TO_STREAM = 43
PROPERTIES_TO_NET = 44
NET_TO_PROPERTIES = 45

STORE = [("alpha", "1"), ("Beta", "two"), ("gamma", "three")]
STREAM_PART = 25000
FILE_PART = 20000


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


def send_parts(channel, header_for, parts):
    """Sends the parts as consecutive packets; header_for(index, last) gives each header."""
    for index, part in enumerate(parts):
        channel.send(nob.pack_packet(header_for(index, index == len(parts) - 1).pack() + part))


def answer(channel, request, parts):
    send_parts(channel, lambda index, last: nob.Header(request.id, request.type, nob.LAST if last else 0), parts)


def send_request(channel, ident, kind, parts):
    def header_for(index, last):
        status = nob.REQUESTER | (nob.NEW if index == 0 else 0) | (nob.LAST if last else 0)
        return nob.Header(ident, kind, status)
    send_parts(channel, header_for, parts)


def reply_text(header, data):
    if not header.error or not data:
        return ""
    return nob.message_text(*nob.read_error_message(nob.Reader(data)))


def report_reply(header, data):
    report("REPLY", header.id, header.type, "0x%02X" % header.status, header.error, reply_text(header, data))


def next_object(channel):
    """The next packet that is not a keep-alive (keep-alives that ask are answered)."""
    while True:
        header, data = nob.unpack_header(nob.read_packet(channel))
        if header.type != nob.KEEPALIVE:
            return header, data
        if header.status & nob.REQUESTER:
            channel.send(nob.pack_packet(nob.keep_alive()))


def collect_answer(channel):
    """The packets of one answer up to its last one (or an error reply): (headers, datas)."""
    headers, datas = [], []
    while True:
        header, data = next_object(channel)
        headers.append(header)
        datas.append(data)
        if header.error or header.status & nob.LAST:
            return headers, datas


def content_word(data, expected):
    return "match" if data == expected else "differs"


# --- Server role: answering the library's requests ------------------------------------------------

def serve_simple(channel, request, packets):
    data = b"".join(packets)
    code, body = data[0], data[1:]
    report("SIMPLE", "code=%d" % code, "body=%s" % body.decode(), "packets=%d" % len(packets))
    reversed_body = body[::-1]
    half = len(reversed_body) // 2
    answer(channel, request, [gen.simple_answer_prefix(code + 1, len(reversed_body)) + reversed_body[:half],
                              reversed_body[half:]])


def serve_server(channel, request, packets):
    reader = nob.Reader(b"".join(packets))
    report("SERVER", "%08X" % reader.u32(), reader.rest().decode())
    answer(channel, request, [b""])


def serve_stream(channel, request, packets):
    data = b"".join(packets)
    head, _, content = data.partition(b":")
    report("STREAM", "body=%s" % head.decode(), "length=%d" % len(content),
           "content=%s" % content_word(content, gen.pattern(len(content))), "packets=%d" % len(packets))
    answer(channel, request, [b""])


def serve_net_to_stream(channel, request, packets):
    length = nob.Reader(b"".join(packets)).u32()
    report("NETSTREAM", length)
    answer(channel, request, gen.chunks(gen.pattern(length), STREAM_PART))


def report_store(packets):
    count, items, whole = gen.read_store_packets(packets)
    report("PROPERTIES", "count=%d" % count, "items=%s" % gen.describe_items(items),
           "whole=%s" % ("yes" if whole else "no"), "packets=%d" % len(packets))


def serve_properties(channel, request, packets):
    report_store(packets)
    answer(channel, request, [b""])


def serve_net_to_properties(channel, request, packets):
    answer(channel, request, gen.store_packets(STORE, 1))


def serve_read_file(channel, request, packets):
    name, flag, _ = gen.parse_read_file_request(b"".join(packets))
    report("READFILE", name, flag, "packets=%d" % len(packets))
    content = gen.pattern(int(name.split("-")[1]))
    answer(channel, request, gen.chunks(struct.pack(">I", len(content)) + content, FILE_PART))


def serve_write_file(channel, request, packets):
    name, flag, size, content = gen.parse_write_file(b"".join(packets))
    report("WRITEFILE", "name=%s" % name, "flag=%d" % flag, "size=%d" % size, "length=%d" % len(content),
           "content=%s" % content_word(content, gen.pattern(len(content))), "packets=%d" % len(packets))
    answer(channel, request, [b""])


def serve_add_reverse(channel, request, packets):
    text, info, complete = gen.parse_add_reverse_connection(b"".join(packets))
    report("REVERSE", text, info["version"], info["platform"], info["kind"],
           "guid" if info.get("guid") else "no-guid", "complete" if complete else "left-over")
    answer(channel, request, [b""])


SERVE = {SIMPLE: serve_simple, SERVER: serve_server, STREAM_TO_NET: serve_stream, NET_TO_STREAM: serve_net_to_stream,
         PROPERTIES_TO_NET: serve_properties, NET_TO_PROPERTIES: serve_net_to_properties,
         gen.READ_FILE: serve_read_file, gen.WRITE_FILE: serve_write_file,
         gen.ADD_REVERSE_CONNECTION: serve_add_reverse}


def server_info():
    return {"version": 4160, "fingerprint": 1, "platform": 12, "platform_text": "Python peer", "kind": 1,
            "version_text": "1.0", "updatable": 1, "build": 7, "second": 0, "guid": "{peer}", "option": 0}


def run_server(args):
    key, conn = oxsecure.accept_one(report, 30.0)
    channel = oxsecure.server_handshake(conn, key)
    pending = {}
    while True:
        try:
            header, data = next_object(channel)
        except ConnectionError:
            break
        if header.status & nob.CANCEL:
            report("CANCELLED", header.id)
            pending.pop(header.id, None)
            continue
        if header.error:
            report("ABORTED", header.id, header.error)
            pending.pop(header.id, None)
            continue
        pending.setdefault(header.id, []).append(data)
        if not header.status & nob.LAST:
            continue
        packets = pending.pop(header.id)
        if header.type == nob.CONNECT:
            answer(channel, header, [nob.pack_server_info(server_info())])
        elif header.type in SERVE:
            SERVE[header.type](channel, header, packets)
        else:
            error = nob.pack_error_message('Request of type "$t" is not supported.', {"t": str(header.type)})
            channel.send(nob.pack_packet(nob.Header(header.id, header.type, nob.LAST, 771).pack() + error))
    report("DONE")
    return 0


# --- Client role: asking the library's responses -----------------------------------------------------

def report_answer_or_reply(headers, datas, on_answer):
    if headers[-1].error:
        return report_reply(headers[-1], datas[-1])
    return on_answer(b"".join(datas), len(datas))


def step_simple(channel, ident):
    send_request(channel, ident, SIMPLE, [b"\x07hel", b"lo"])
    headers, datas = collect_answer(channel)

    def on_answer(data, _):
        code, length, body = gen.read_simple_answer(data)
        report("SIMPLE", "answer=%d" % code, "length=%d" % length, "body=%s" % body.decode())
    report_answer_or_reply(headers, datas, on_answer)


def step_readfile(channel, ident, name):
    send_request(channel, ident, gen.READ_FILE, [gen.read_file_request(name)])
    headers, datas = collect_answer(channel)

    def on_answer(data, packets):
        reader = nob.Reader(data)
        size = reader.u32()
        content = reader.rest()
        report("READFILE", "size=%d" % size, "length=%d" % len(content),
               "content=%s" % content_word(content, gen.pattern(len(content))), "packets=%d" % packets)
    report_answer_or_reply(headers, datas, on_answer)


def step_writefile(channel, ident, name, length, size=0):
    data = gen.write_file_head(name, 0, int(size)) + gen.pattern(int(length))
    send_request(channel, ident, gen.WRITE_FILE, gen.chunks(data, FILE_PART))
    headers, datas = collect_answer(channel)
    report_reply(headers[-1], datas[-1])


def step_stream(channel, ident):
    send_request(channel, ident, STREAM_TO_NET, [b""])
    headers, datas = collect_answer(channel)

    def on_answer(data, packets):
        head, _, content = data.partition(b":")
        report("STREAM", "body=%s" % head.decode(), "length=%d" % len(content),
               "content=%s" % content_word(content, gen.pattern(len(content))), "packets=%d" % packets)
    report_answer_or_reply(headers, datas, on_answer)


def step_netstream(channel, ident, length):
    send_request(channel, ident, NET_TO_STREAM, gen.chunks(gen.pattern(int(length)), FILE_PART))
    headers, datas = collect_answer(channel)
    report_reply(headers[-1], datas[-1])


def step_properties_get(channel, ident):
    send_request(channel, ident, PROPERTIES_TO_NET, [b""])
    headers, datas = collect_answer(channel)
    if headers[-1].error:
        return report_reply(headers[-1], datas[-1])
    report_store(datas)


def step_properties_put(channel, ident):
    send_request(channel, ident, NET_TO_PROPERTIES, gen.store_packets(STORE, 1))
    headers, datas = collect_answer(channel)
    report_reply(headers[-1], datas[-1])


def step_properties_overcount(channel, ident):
    """A count that the bytes allowed could never hold: refused on the first packet."""
    first = (0x7FFFFFFF).to_bytes(4, "big") + gen.pack_item("alpha", "1")
    channel.send(nob.pack_packet(nob.Header(ident, NET_TO_PROPERTIES, nob.REQUESTER | nob.NEW).pack() + first))
    headers, datas = collect_answer(channel)
    report_reply(headers[-1], datas[-1])


STEPS = {"simple": step_simple, "readfile": step_readfile, "writefile": step_writefile, "stream": step_stream,
         "netstream": step_netstream, "properties-get": step_properties_get,
         "properties-put": step_properties_put, "properties-overcount": step_properties_overcount}


def run_client(args):
    sock = oxsecure.connect(args.port)
    channel = oxsecure.client_handshake(sock)
    for ident, step in enumerate(args.steps, start=1):
        name, *words = step.split(":")
        STEPS[name](channel, ident, *words)
    report("DONE")
    channel.close()
    return 0


def main():
    parser = nob.role_arguments(__doc__)
    args = parser.parse_intermixed_args()
    return nob.run_role(args, run_server, run_client, report, (oxsecure.ProtocolError,))


if __name__ == "__main__":
    sys.exit(main())
