#!/usr/bin/env python3
"""Plays hostile peers against a running update agent, for the process tests: many
connections that pass the secure handshake and the Connect exchange and never log in.

  announce --count N   each connection then announces a packet of --size bytes: the
                       marker and the length, 6 bytes, and nothing after them
  inflate --count N    each connection then sends one zlib packet of about 16 KB that
                       inflates to --size bytes
  idle --count N       each connection then sends a keep-alive every second (--every S:
                       every S seconds), nothing else
  mute --count N       connections that pass the secure handshake and send nothing more,
                       not even the Connect
  silent --count N     plain TCP connections that send nothing at all, not even the
                       handshake

Each prints "OPEN <n>" once all N connections were tried (n of them were served: the
agent answered their Connect; the others it refused; for mute ones: n passed the
handshake; for silent ones: n were connected),
then waits until the agent has closed every open one, at most --hold seconds, and prints
"CLOSED <k>" (the connections the agent closed). The others stay open until the peer is ended (at most --linger
seconds), so that a test can see whether they still hold their slots.

  login                a central server: Connect and a login; prints "LOGIN <error code>"
                       ("closed" when the connection ends without an answer)
  logins --count N     one connection: Connect, then N logins with a fingerprint the agent
                       is not bound to and, with --right, one with the bound fingerprint;
                       "LOGIN <error code>" for each, "LOGIN closed" for the first that
                       finds the connection ended (and nothing after it); with --keep S
                       the connection stays open S seconds after the last answer
  unauthorised --count N  N connections one after the other, each: a Connect, one request
                       that needs a login (a service's version), then a close in order;
                       "REFUSED <error code>" for each ("REFUSED closed" when the agent
                       ended the connection first)
  replay               records the bytes that a central server sends for its handshake,
                       Connect and login ("RECORDED <login error code>"), sends them again
                       unchanged on a new connection ("REPLAY LOGIN <error code>", or
                       "REPLAY closed" when the agent ends that connection without a
                       login answer), then logs in afresh ("FRESH LOGIN <error code>")

--source connects from another local address (127.0.0.2, ...); --sources takes a
comma-separated list of them, used in turn by the connections of one command.
"""

import argparse
import itertools
import os
import selectors
import struct
import sys
import time
import zlib

import oxnetobjects as net
import oxsecure
import ua_central
from ua_central import Central

FINGERPRINT = "3F:2A:central-one"
OTHER_FINGERPRINT = "77:01:central-two"
DEFAULT_SIZE = 16 * 1024 * 1024
KEEPALIVE_SECONDS = 1.0


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


def sources(args):
    """The source address of each connection in turn (None: the system's choice)."""
    chosen = args.sources.split(",") if args.sources else [args.source or None]
    return itertools.cycle(chosen)


def served(args, source):
    """A connection whose Connect the agent answered, or None when it refused it."""
    try:
        central = Central(args.port, source=source)
        if central.request(net.CONNECT, b"\0").error == 0:
            return central
        central.close()
    except (OSError, oxsecure.ProtocolError, net.ProtocolError):
        pass
    return None


def mute(args, source):
    """A connection that passed the handshake, or None when it did not."""
    try:
        return Central(args.port, source=source)
    except (OSError, oxsecure.ProtocolError, net.ProtocolError):
        return None


def silent(args, source):
    """A TCP connection that never sends a byte, or None when it cannot be made."""
    try:
        sock = oxsecure.connect(args.port, timeout=10.0, source=source)
    except OSError:
        return None
    return Silent(sock)


class Silent:
    """What wait_for_close needs of a connection: its socket as channel.sock."""

    def __init__(self, sock):
        self.channel = self
        self.sock = sock

    def send(self, _payload):
        pass


def first_packet(args):
    if args.command == "announce":
        return net.MARKER_PLAIN + struct.pack(">I", args.size)
    if args.command == "inflate":
        packed = zlib.compress(bytes(args.size), 9)
        return net.MARKER_COMPRESSED + struct.pack(">I", len(packed)) + packed + net.TRAILER
    return net.pack_packet(net.keep_alive())


def wait_for_close(connections, args):
    """Reads (and drops) what the agent sends until it closes each connection or the hold
    time is over; idle connections send their keep-alives meanwhile. The count closed."""
    selector = selectors.DefaultSelector()
    for central in connections:
        central.channel.sock.setblocking(False)
        selector.register(central.channel.sock, selectors.EVENT_READ, central)
    open_ones = set(connections)
    deadline = time.monotonic() + args.hold
    next_keepalive = time.monotonic() + args.every
    while open_ones and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=min(args.every, max(0.0, deadline - time.monotonic()))):
            if oxsecure.ended(key.fileobj):
                selector.unregister(key.fileobj)
                open_ones.discard(key.data)
        if args.command == "idle" and time.monotonic() >= next_keepalive:
            next_keepalive = time.monotonic() + args.every
            for central in open_ones:
                try:
                    central.send(net.keep_alive())
                except OSError:
                    pass
    return len(connections) - len(open_ones)


def hostile(args):
    make = {"silent": silent, "mute": mute}.get(args.command, served)
    source = sources(args)
    connections = [central for central in (make(args, next(source)) for _ in range(args.count)) if central]
    if args.command not in ("silent", "mute"):
        packet = first_packet(args)
        for central in connections:
            try:
                central.channel.send(packet)
            except OSError:
                pass
    report("OPEN", len(connections))
    report("CLOSED", wait_for_close(connections, args))
    time.sleep(args.linger)
    return 0


def login(args):
    report("LOGIN", ua_central.connect_and_login(args.port, FINGERPRINT, args.source or None))
    return 0


def logins(args):
    central = Central(args.port, source=args.source or None)
    fingerprints = [OTHER_FINGERPRINT] * args.count + ([FINGERPRINT] if args.right else [])
    try:
        central.request(net.CONNECT, b"\0")
        for fingerprint in fingerprints:
            answer = central.login(fingerprint)
            if answer.text == "connection error":
                raise ConnectionError("connection error %d" % answer.error)
            report("LOGIN", answer.error)
        time.sleep(args.keep)
    except (OSError, oxsecure.ProtocolError, net.ProtocolError):
        report("LOGIN", "closed")
    central.close()
    return 0


def unauthorised(args):
    for _ in range(args.count):
        try:
            central = Central(args.port, source=args.source or None)
            central.request(net.CONNECT, b"\0")
            report("REFUSED", central.request(ua_central.GET_SERVICE_VERSION, net.cstring("named")).error)
            central.close()
        except (OSError, oxsecure.ProtocolError, net.ProtocolError):
            report("REFUSED", "closed")
    return 0


class Recorder:
    """A socket that keeps every byte sent through it."""

    def __init__(self, sock):
        self.sock = sock
        self.sent = []

    def sendall(self, data):
        self.sent.append(bytes(data))
        self.sock.sendall(data)

    def __getattr__(self, name):
        return getattr(self.sock, name)


def replay_login_answer(channel, login_id):
    """The error code of the answer to the replayed login, or "closed"."""
    try:
        while True:
            header, _ = net.unpack_header(net.read_packet(channel))
            if header.type == net.ERROR:
                return "closed"
            if header.id == login_id and header.type == ua_central.LOGIN and header.status & net.LAST:
                return header.error
    except (OSError, oxsecure.ProtocolError, net.ProtocolError):
        return "closed"


def replay(args):
    key_material = os.urandom(oxsecure.KEY_MATERIAL_SIZE)
    recorder = Recorder(oxsecure.connect(args.port, timeout=ua_central.TIMEOUT_SECONDS))
    central = Central(args.port, channel=oxsecure.client_handshake(recorder, encrypt=True, compress=False,
                                                                   key_material=key_material))
    central.request(net.CONNECT, b"\0")
    login_id = central.next_id
    report("RECORDED", central.login(FINGERPRINT).error)
    central.close()

    sock = oxsecure.connect(args.port, timeout=ua_central.TIMEOUT_SECONDS)
    # The agent's key is the same for every connection: its answer to the first header
    # fits the recording, which then goes out unchanged.
    sock.sendall(recorder.sent[0])
    features, length = oxsecure.read_header(sock)
    oxsecure.recv_exact(sock, length)
    try:
        sock.sendall(b"".join(recorder.sent[1:]))
    except OSError:
        pass
    answer = replay_login_answer(oxsecure.Channel(sock, features, key_material), login_id)
    report("REPLAY", *(["closed"] if answer == "closed" else ["LOGIN", answer]))
    sock.close()

    fresh = Central(args.port)
    fresh.request(net.CONNECT, b"\0")
    report("FRESH", "LOGIN", fresh.login(FINGERPRINT).error)
    fresh.close()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command",
                        choices=["announce", "inflate", "idle", "mute", "silent", "login", "logins", "replay",
                                 "unauthorised"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--size", type=int, default=DEFAULT_SIZE)
    parser.add_argument("--source", default="")
    parser.add_argument("--sources", default="")
    parser.add_argument("--hold", type=float, default=60.0)
    parser.add_argument("--linger", type=float, default=600.0)
    parser.add_argument("--right", action="store_true")
    parser.add_argument("--keep", type=float, default=0.0)
    parser.add_argument("--every", type=float, default=KEEPALIVE_SECONDS)
    args = parser.parse_args()
    commands = {"login": login, "logins": logins, "replay": replay, "unauthorised": unauthorised}
    return commands.get(args.command, hostile)(args)


if __name__ == "__main__":
    sys.exit(main())
