#!/usr/bin/env python3
"""Attacks on the update agent's slots before login, and a central server that logs in
meanwhile, for the process tests and for measuring. Every connection of an attacker
passes the secure handshake and the Connect exchange and never logs in.

  refresh --count N   holds N connections, from the sources in turn; whenever the agent
                      closes one of them, sends a packet that the agent drops (17 bytes:
                      data for an object that does not exist) on every other one and
                      opens --more (4) new ones
  churn --rate R      opens R connections a second, from the sources in turn, holds each
                      until the agent closes it and sends the packet that the agent drops
                      on each every --every seconds (0.05), blind to what the agent does
  central --tries N   a central server: N logins, each on a new connection from the next
                      source after a pause of --pause seconds; "LOGIN <error code>" for
                      each ("LOGIN closed" when the connection ends without an answer),
                      then "DONE"; with --void-stall S, a try closed while the central
                      server itself had sat S seconds or more on its turn (a starved
                      process: the agent saw it quiet) prints "VOID stalled <ms>" and is
                      made again, at most --max-void times

The attackers print "HOLDING <n>" once they hold --count connections (90 by default),
then run until they are ended (SIGTERM, or --duration seconds); on the way out they
print "STATS opened <n> closed <k> refused <r> failed <f> skipped <s> seconds <t>":
connections whose Connect was answered, of them those the agent closed, those it refused
(a connection error), those that broke on the way, those not tried because MAX_PENDING
were on their way already, and the attack's duration.

With --login-refresh an attacker's first refresh on each connection is a real step, a
login with a fingerprint the agent is not bound to; later ones are the dropped packet.

--sources: comma-separated local addresses to connect from (loopback addresses, or
addresses of an IPv6 network routed to the loopback device); --host: the agent's address.
--rtt S emulates a round trip of S seconds: each message waits half of it on its way out,
and the first answer to it half on its way in; an attacker reacts to a close half a
round trip late.
"""

import argparse
import heapq
import itertools
import selectors
import signal
import socket
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import oxnetobjects as net
import oxsecure
import ua_central
from ua_central import Central

FINGERPRINT = "3F:2A:central-one"
OTHER_FINGERPRINT = "77:01:central-two"
# Data for object 0x7777, which no connection has: the agent drops it unread.
DROPPED_PACKET = net.pack_packet(net.Header(0x7777, 3, net.REQUESTER).pack() + b"stale")
# Opens in flight at most: an attacker has only so many hands.
MAX_PENDING = 256


def report(*words):
    print(" ".join(str(w) for w in words), flush=True)


class DelayedSocket:
    """A socket whose messages take half the round trip each way: the first send after a
    receive waits half of it, and so does the first receive after a send. It keeps the
    longest time this side took to send after what it had received last (or after the
    connect): its own stall, the emulated half round trip aside."""

    def __init__(self, sock, rtt):
        self.sock = sock
        self.half = rtt / 2.0
        self.sending = True
        self.last_in = time.monotonic()
        self.longest_stall = 0.0

    def sendall(self, data):
        self.longest_stall = max(self.longest_stall, time.monotonic() - self.last_in)
        if not self.sending:
            self.sending = True
            time.sleep(self.half)
        self.sock.sendall(data)
        self.last_in = time.monotonic()

    def recv(self, count):
        data = self.sock.recv(count)
        if self.sending:
            self.sending = False
            time.sleep(self.half)
        self.last_in = time.monotonic()
        return data

    def __getattr__(self, name):
        return getattr(self.sock, name)


def open_channel(args, source, sockets=None):
    """A connection that has passed the handshake, as a Central; its DelayedSocket is
    appended to sockets when given."""
    time.sleep(args.rtt / 2.0)
    raw = socket.create_connection((args.host, args.port), timeout=ua_central.TIMEOUT_SECONDS,
                                   source_address=(source, 0))
    sock = DelayedSocket(raw, args.rtt)
    if sockets is not None:
        sockets.append(sock)
    try:
        return Central(args.port, channel=oxsecure.client_handshake(sock, encrypt=True, compress=False))
    except BaseException:
        raw.close()
        raise


class Attacker:
    """Connections that never log in, held until the agent closes them."""

    def __init__(self, args):
        self.args = args
        self.sources = itertools.cycle(args.sources.split(","))
        self.lock = threading.Lock()
        self.selector = selectors.DefaultSelector()
        self.wake_read, self.wake_write = socket.socketpair()
        self.selector.register(self.wake_read, selectors.EVENT_READ, None)
        self.workers = ThreadPoolExecutor(max_workers=MAX_PENDING)
        self.ready = []
        self.held = {}
        self.timers = []
        self.pending = 0
        self.stats = {"opened": 0, "closed": 0, "refused": 0, "failed": 0, "skipped": 0}
        self.started = time.monotonic()
        self.stopping = False

    def count(self, what):
        with self.lock:
            self.stats[what] += 1

    def open_one(self, source):
        try:
            central = open_channel(self.args, source)
            if central.request(net.CONNECT, b"\0").error:
                central.close()
                self.count("refused")
                return
            self.count("opened")
            with self.lock:
                self.ready.append(central)
            self.wake_write.send(b"x")
        except (OSError, oxsecure.ProtocolError, net.ProtocolError):
            self.count("failed")
        finally:
            with self.lock:
                self.pending -= 1

    def open(self, count):
        for _ in range(count):
            with self.lock:
                if self.pending >= MAX_PENDING:
                    self.stats["skipped"] += 1
                    continue
                self.pending += 1
            self.workers.submit(self.open_one, next(self.sources))

    def later(self, delay, action):
        heapq.heappush(self.timers, (time.monotonic() + delay, id(action), action))

    def take_ready(self):
        with self.lock:
            ready, self.ready = self.ready, []
        for central in ready:
            # From now on the timers delay what goes out.
            sock = central.channel.sock = central.channel.sock.sock
            sock.setblocking(False)
            self.held[sock] = central
            self.selector.register(sock, selectors.EVENT_READ, central)

    def refresh(self):
        for central in list(self.held.values()):
            try:
                if self.args.login_refresh and not getattr(central, "login_sent", False):
                    # A real step, taken once: a login with a fingerprint of its own.
                    central.login_sent = True
                    central.start_request(ua_central.LOGIN, Central.login_body(OTHER_FINGERPRINT))
                else:
                    central.channel.send(DROPPED_PACKET)
            except OSError:
                pass

    def closed(self, sock):
        self.selector.unregister(sock)
        self.held.pop(sock, None)
        sock.close()
        self.count("closed")
        if self.args.command == "refresh":
            # The close reaches the attacker half a round trip late; the refresh takes
            # another half on its way.
            self.later(self.args.rtt, self.refresh)
            self.later(self.args.rtt / 2.0, lambda: self.open(self.args.more))

    def run(self, on_tick):
        deadline = time.monotonic() + self.args.duration
        while not self.stopping and time.monotonic() < deadline:
            timeout = 0.05
            if self.timers:
                timeout = max(0.0, min(timeout, self.timers[0][0] - time.monotonic()))
            for key, _ in self.selector.select(timeout):
                if key.data is None:
                    self.wake_read.recv(4096)
                    continue
                if oxsecure.ended(key.fileobj):
                    self.closed(key.fileobj)
            self.take_ready()
            while self.timers and self.timers[0][0] <= time.monotonic():
                heapq.heappop(self.timers)[2]()
            on_tick()
        report("STATS", *itertools.chain.from_iterable(self.stats.items()), "seconds",
               round(time.monotonic() - self.started))
        self.workers.shutdown(wait=False, cancel_futures=True)


def attack(args):
    attacker = Attacker(args)
    signal.signal(signal.SIGTERM, lambda *_: setattr(attacker, "stopping", True))
    state = {"announced": False, "next": time.monotonic(), "refreshed": time.monotonic()}

    def tick():
        if args.command == "churn":
            now = time.monotonic()
            while state["next"] <= now:
                attacker.open(1)
                state["next"] += 1.0 / args.rate
            if state["refreshed"] + args.every <= now:
                state["refreshed"] = now
                attacker.refresh()
        if not state["announced"] and len(attacker.held) >= args.count:
            state["announced"] = True
            report("HOLDING", len(attacker.held))

    if args.command == "refresh":
        attacker.open(args.count)
    attacker.run(tick)
    return 0


def central(args):
    sources = itertools.cycle(args.sources.split(","))
    tries = voided = 0
    while tries < args.tries:
        time.sleep(args.pause)
        sockets = []
        try:
            server = open_channel(args, next(sources), sockets)
            answer = server.request(net.CONNECT, b"\0")
            if not answer.error:
                answer = server.login(FINGERPRINT)
            outcome = answer.error
            server.close()
        except (OSError, oxsecure.ProtocolError, net.ProtocolError):
            outcome = "closed"
        stall = sockets[0].longest_stall if sockets else 0.0
        if outcome == "closed" and args.void_stall and stall >= args.void_stall and voided < args.max_void:
            voided += 1
            report("VOID", "stalled", round(stall * 1000))
            continue
        tries += 1
        report("LOGIN", outcome)
    report("DONE")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["refresh", "churn", "central"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--sources", default="127.0.0.1")
    parser.add_argument("--count", type=int, default=90)
    parser.add_argument("--more", type=int, default=4)
    parser.add_argument("--rate", type=float, default=130.0)
    parser.add_argument("--every", type=float, default=0.05)
    parser.add_argument("--login-refresh", action="store_true")
    parser.add_argument("--tries", type=int, default=1)
    parser.add_argument("--pause", type=float, default=1.0)
    parser.add_argument("--void-stall", type=float, default=0.0)
    parser.add_argument("--max-void", type=int, default=10)
    parser.add_argument("--rtt", type=float, default=0.0)
    parser.add_argument("--duration", type=float, default=600.0)
    args = parser.parse_args()
    return (central if args.command == "central" else attack)(args)


if __name__ == "__main__":
    sys.exit(main())
