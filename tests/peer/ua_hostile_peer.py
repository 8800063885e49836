#!/usr/bin/env python3
"""Plays hostile peers against a running update agent, for the process tests: many
connections that pass the secure handshake and the Connect exchange and never log in.

  announce --count N   each connection then announces a packet of --size bytes: the
                       marker and the length, 6 bytes, and nothing after them
  inflate --count N    each connection then sends one zlib packet of about 16 KB that
                       inflates to --size bytes
  idle --count N       each connection then sends a keep-alive every second, nothing else

Each prints "OPEN <n>" once all N connections were tried (n of them were served: the
agent answered their Connect; the others it refused), then waits until the agent has
closed every open one, at most --hold seconds, and prints "CLOSED <k>" (the connections
the agent closed). The others stay open until the peer is ended (at most --linger
seconds), so that a test can see whether they still hold their slots.

  login                a central server: Connect and a login; prints "LOGIN <error code>"
                       ("closed" when the connection ends without an answer)

--source connects from another local address (127.0.0.2, ...).
"""

import argparse
import selectors
import struct
import sys
import time
import zlib

import oxnetobjects as net
import oxsecure
from ua_central import Central

FINGERPRINT = "3F:2A:central-one"
DEFAULT_SIZE = 16 * 1024 * 1024
KEEPALIVE_SECONDS = 1.0


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


def served(args):
    """A connection whose Connect the agent answered, or None when it refused it."""
    try:
        central = Central(args.port, source=args.source or None)
        if central.request(net.CONNECT, b"\0").error == 0:
            return central
        central.close()
    except (OSError, oxsecure.ProtocolError, net.ProtocolError):
        pass
    return None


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
    next_keepalive = time.monotonic() + KEEPALIVE_SECONDS
    while open_ones and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=min(KEEPALIVE_SECONDS, max(0.0, deadline - time.monotonic()))):
            try:
                data = key.fileobj.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                selector.unregister(key.fileobj)
                open_ones.discard(key.data)
        if args.command == "idle" and time.monotonic() >= next_keepalive:
            next_keepalive = time.monotonic() + KEEPALIVE_SECONDS
            for central in open_ones:
                try:
                    central.send(net.keep_alive())
                except OSError:
                    pass
    return len(connections) - len(open_ones)


def hostile(args):
    connections = [central for central in (served(args) for _ in range(args.count)) if central]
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
    try:
        central = Central(args.port, source=args.source or None)
        answer = central.request(net.CONNECT, b"\0")
        report("LOGIN", answer.error if answer.error else central.login(FINGERPRINT).error)
        central.close()
    except (OSError, oxsecure.ProtocolError, net.ProtocolError):
        report("LOGIN", "closed")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["announce", "inflate", "idle", "login"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--size", type=int, default=DEFAULT_SIZE)
    parser.add_argument("--source", default="")
    parser.add_argument("--hold", type=float, default=60.0)
    parser.add_argument("--linger", type=float, default=600.0)
    args = parser.parse_args()
    return login(args) if args.command == "login" else hostile(args)


if __name__ == "__main__":
    sys.exit(main())
