#!/usr/bin/env python3
"""Command-line peer for the net object protocol over the secure channel. It prints what
it saw, one fact per line, for the test to read:

  PORT <n>                                        (server role, once listening)
  CONNECT <version> <fingerprint> <platform> <kind> <updatable> <guid>
  LOGIN <error>
  KEEPALIVE <status>
  REPLY <id> <type> <status> <error> <text>       (an answer or error reply)
  REFUSED <error>                                 (a connection error packet)
  XML <serialised tree>
  DONE / ERROR <reason>

Client role: connects to --port and runs the named steps in order:
  connect    Connect request (id 1, one option byte 0), prints the answer
  login      a Login request (type 1, id 7) without data, prints the answer's error code
  keepalive  keep-alive asking for an answer (0x09)
  unknown    a request of unregistered type 0x4321 split over two packets
  authority  a request of type 0x8014 (needs a login)
  open       a request of type 3 with "abc" (needs no login)
  big        5000 bytes of type 3, compressed when the channel compresses
  xml        a request of type 0x8015 carrying <a id="1">x<b>y</b></a>
  ignored    packets the server ignores, in one write: a keep-alive that asks for no
             answer and data for an object that does not exist
  refused    expects a connection error as the first packet
  hold       keeps the connection open until it ends
With --plain the client asks for no encryption in the handshake; with --source it connects
from that local address. With --together the last
message of its handshake goes out in one write with the first step's request.

Server role: accepts one connection, answers keep-alives and Connect (protocol version
--version, or only the first five fields with --short-info), answers type 3 with the
reversed data, and with --refuse sends connection error 1030 instead of anything else.
With --ignore-connect it never answers a Connect request (IGNORED <id>) but keeps the
connection alive with a keep-alive every 200 ms; a cancel prints CANCELLED <id>.
"""

import select
import struct
import sys
import xml.etree.ElementTree as ElementTree

import oxnetobjects as nob
import oxsecure

# The login type of the protocol's families.
LOGIN = 1


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


def next_object(channel):
    """The next payload that is not a keep-alive without the answer bit."""
    while True:
        header, data = nob.unpack_header(nob.read_packet(channel))
        if header.type == nob.KEEPALIVE and not header.status & nob.REQUESTER:
            continue
        return header, data


def report_reply(header, data):
    text = ""
    if header.error and data:
        template, params = nob.read_error_message(nob.Reader(data))
        text = nob.message_text(template, params)
    report("REPLY", header.id, header.type, "0x%02X" % header.status, header.error, text)


def send(channel, header, data=b""):
    channel.send(nob.pack_packet(header.pack() + data))


def step_connect(channel):
    send(channel, nob.Header(1, nob.CONNECT, nob.REQUESTER | nob.NEW | nob.LAST), b"\x00")
    header, data = next_object(channel)
    if header.error:
        return report_reply(header, data)
    info = nob.read_server_info(nob.Reader(data))
    report("CONNECT", info["version"], info["fingerprint"], info["platform"], info["kind"],
           info.get("updatable"), info.get("guid"))


def step_login(channel):
    """A login without credentials (the test daemon lets every peer in)."""
    send(channel, nob.Header(7, LOGIN, nob.REQUESTER | nob.NEW | nob.LAST))
    header, _ = next_object(channel)
    report("LOGIN", header.error)


def step_keepalive(channel):
    channel.send(nob.pack_packet(nob.keep_alive(ask_answer=True)))
    while True:
        header, _ = nob.unpack_header(nob.read_packet(channel))
        if header.type == nob.KEEPALIVE:
            return report("KEEPALIVE", "0x%02X" % header.status)


def step_unknown(channel):
    send(channel, nob.Header(2, 0x4321, nob.REQUESTER | nob.NEW), b"part one")
    report_reply(*next_object(channel))
    send(channel, nob.Header(2, 0x4321, nob.REQUESTER | nob.LAST), b"part two")


def step_authority(channel):
    send(channel, nob.Header(3, 0x8014, nob.REQUESTER | nob.NEW | nob.LAST), b"abc")
    report_reply(*next_object(channel))


def step_open(channel):
    send(channel, nob.Header(4, 3, nob.REQUESTER | nob.NEW | nob.LAST), b"abc")
    header, data = next_object(channel)
    report("REPLY", header.id, header.type, "0x%02X" % header.status, header.error, data.decode())


def step_big(channel):
    """A request of 5000 bytes sent compressed; the answer is compared inflated."""
    data = bytes(range(50)) * 100
    channel.send(nob.pack_packet(nob.Header(6, 3, nob.REQUESTER | nob.NEW | nob.LAST).pack() + data,
                                 compress=channel.compressing))
    header, answer = next_object(channel)
    report("BIG", header.error, "match" if answer == data[::-1] else "differs", len(answer))


def step_xml(channel):
    tree = ElementTree.fromstring('<a id="1">x<b>y</b></a>')
    send(channel, nob.Header(5, 0x8015, nob.REQUESTER | nob.NEW | nob.LAST), nob.write_xml_stream(tree))
    header, data = next_object(channel)
    if header.error:
        return report_reply(header, data)
    reader = nob.Reader(data)
    roots = nob.read_xml_stream(reader)
    report("XML", "".join(ElementTree.tostring(root, encoding="unicode") for root in roots))


def step_hold(channel):
    """Keeps the connection until the other side ends it or the peer is stopped."""
    try:
        while True:
            nob.read_packet(channel)
    except (ConnectionError, OSError):
        report("CLOSED")


def step_ignored(channel):
    stray = nob.Header(0x7777, 3, nob.REQUESTER).pack() + b"stale"
    channel.send(nob.pack_packet(nob.keep_alive()) + nob.pack_packet(stray))


def step_refused(channel):
    header, data = nob.unpack_header(nob.read_packet(channel))
    if header.type == nob.ERROR:
        report("REFUSED", header.error)
    else:
        report("UNEXPECTED", header)


STEPS = {"connect": step_connect, "login": step_login, "keepalive": step_keepalive, "unknown": step_unknown,
         "authority": step_authority, "open": step_open, "xml": step_xml, "ignored": step_ignored,
         "refused": step_refused, "hold": step_hold, "big": step_big}


def run_client(args):
    sock = oxsecure.connect(args.port, source=args.source or None)
    channel = oxsecure.client_handshake(sock, encrypt=not args.plain, hold_last=args.together)
    for step in args.steps:
        STEPS[step](channel)
    report("DONE")
    channel.close()
    return 0


def server_info(args):
    return {"version": args.version, "fingerprint": 1, "platform": 12, "platform_text": "Python peer", "kind": 1,
            "version_text": "1.0", "updatable": 1, "build": 7, "second": 0, "guid": "{peer}", "option": 0}


def run_server(args):
    key, conn = oxsecure.accept_one(report, 30.0)
    channel = oxsecure.server_handshake(conn, key)
    if args.refuse:
        channel.send(nob.pack_packet(nob.connection_error(1030)))
        report("DONE")
        channel.close()
        return 0
    while True:
        if args.ignore_connect and not select.select([conn], [], [], 0.2)[0]:
            channel.send(nob.pack_packet(nob.keep_alive()))
            continue
        try:
            header, data = nob.unpack_header(nob.read_packet(channel))
        except ConnectionError:
            break
        if header.type == nob.KEEPALIVE:
            if header.status & nob.REQUESTER:
                channel.send(nob.pack_packet(nob.keep_alive()))
            continue
        if header.status & nob.CANCEL:
            report("CANCELLED", header.id)
            continue
        if not header.status & nob.LAST:
            continue
        if header.type == nob.CONNECT and args.ignore_connect:
            report("IGNORED", header.id)
        elif header.type == nob.CONNECT:
            fields = 5 if args.short_info else 11
            answer = nob.pack_server_info(server_info(args), fields)
            send(channel, nob.Header(header.id, header.type, nob.LAST), answer)
        elif header.type == 3:
            send(channel, nob.Header(header.id, header.type, nob.LAST), data[::-1])
        else:
            error = nob.pack_error_message('Request of type "$t" is not supported.', {"t": str(header.type)})
            send(channel, nob.Header(header.id, header.type, nob.LAST, 771), error)
    report("DONE")
    return 0


def main():
    parser = nob.role_arguments(__doc__)
    parser.add_argument("--version", type=int, default=4160)
    parser.add_argument("--short-info", action="store_true")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--source", default="", help="client: the local address to connect from")
    parser.add_argument("--together", action="store_true",
                        help="client: the handshake's last message goes out with the first request")
    parser.add_argument("--ignore-connect", action="store_true", help="server: never answer a Connect request")
    args = parser.parse_intermixed_args()
    return nob.run_role(args, run_server, run_client, report, (oxsecure.ProtocolError,))


if __name__ == "__main__":
    sys.exit(main())
