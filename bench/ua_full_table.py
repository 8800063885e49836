#!/usr/bin/env python3
"""Whether a full penalty table shuts a new central server out: the update agent's penalty
records are filled from one IPv6 /48, then central servers log in from new addresses of
either family while the attacker goes on connecting from networks that found no room.

Run as root in a network namespace of its own (it routes prefixes to the loopback device
there), after a release build of the agent:

  unshare -n python3 bench/ua_full_table.py --agent build/release/oxupdaterd/oxupdaterd

The agent listens on every address (no -a), so on both families. A central server logs in
from 127.0.0.1 (which binds the agent to its fingerprint and makes the address known), and
--tries times from new IPv4 addresses and from new IPv6 networks before the fill (the quiet
logins). Then the fill: one connection from each of --fill /64 networks of fd01:0:0::/48,
closed as soon as it is connected (an end before a login each, which the agent records),
at most --fill-rate a second; the script waits until the agent has taken every one. Then
--probes connections in a row (50 ms apart, each closed at once) from one new IPv6 network
outside the /48 and from one new IPv4 address tell whether each family's records are full
(a source with a record is refused at accept from its third fault on). Then
an attacker connects every --attack-interval seconds from ever new /64 networks of another
/48 (fd01:0:1::/48), each connection closed at once, while a central server logs in
--tries times from new IPv4 addresses (127.200.0.x), from new IPv6 networks outside the
/48s (fd02:0:0:x::1) and from its known address, --pause seconds apart. It prints each
login's time, how many came within 5 s, the attacker's connections refused at accept (the
"under penalty" lines of the agent's log) and how long the fill took.
"""

import argparse
import os
import socket
import subprocess
import sys
import threading
import time

from ua_flood import (IP_BIND_ADDRESS_NO_PORT, Agent, listen_queue, refused_since, shown, timed_login,
                      within)

ROUTED_PREFIXES = ("fd01::/32", "fd02::/32")


def fill_network(number):
    """The /64 networks of the filling /48 (number < 65,536) and of the attacker's next one."""
    return "fd01:0:%x:%x::1" % (number >> 16, number & 0xFFFF)


def new_ipv6(number):
    return "fd02:0:0:%x::1" % number


def new_ipv4(number, third):
    return "127.%d.0.%d" % (third, 1 + number)


def setup_namespace():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # Any address of the prefixes is local and may be bound without being added.
    for prefix in ROUTED_PREFIXES:
        subprocess.run(["ip", "-6", "route", "add", "local", prefix, "dev", "lo"], check=True)
    with open("/proc/sys/net/ipv6/ip_nonlocal_bind", "w", encoding="ascii") as nonlocal_bind:
        nonlocal_bind.write("1")


def connect_and_close(source, port):
    """A connection from the source to the loopback address of its family, closed once
    connected; whether it connected."""
    family, host = (socket.AF_INET6, "::1") if ":" in source else (socket.AF_INET, "127.0.0.1")
    with socket.socket(family, socket.SOCK_STREAM) as sock:
        sock.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
        sock.settimeout(3.0)
        sock.bind((source, 0))
        try:
            sock.connect((host, port))
            return True
        except OSError:
            return False


def probe(agent, source, count):
    """count connections in a row from the source, each closed at once (a fault each), 50 ms
    apart: how many the agent refused at accept (a source with a record is under penalty
    from the third on; one that finds its family's records full is let in every time)."""
    log_start = len(agent.log_text())
    for _ in range(count):
        connect_and_close(source, agent.port)
        time.sleep(0.05)
    time.sleep(2.0)  # the counted line
    return refused_since(agent.log_text()[log_start:])


def fill(port, count, rate):
    """One connection from each of count networks of the /48; how many connected."""
    connected = 0
    start = time.monotonic()
    for number in range(count):
        if rate > 0:
            delay = start + number / rate - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        connected += connect_and_close(fill_network(number), port)
    return connected


class Attacker:
    """Connects every interval seconds from a new network of the next /48 until stopped."""

    def __init__(self, port, interval):
        self.port, self.interval = port, interval
        self.made = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.done.wait(self.interval):
            connect_and_close(fill_network(0x10000 + self.made % 0x10000), self.port)
            self.made += 1

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.made


def wait_until_taken(agent, port, seconds):
    """Until the listening queue has been empty for 2 s and the agent's threads are few."""
    deadline = time.monotonic() + seconds
    empty_since = None
    while time.monotonic() < deadline:
        if listen_queue(port, "IPv6") == 0:
            empty_since = empty_since or time.monotonic()
            if time.monotonic() - empty_since >= 2.0 and len(os.listdir("/proc/%d/task" % agent.process.pid)) < 20:
                return True
        else:
            empty_since = None
        time.sleep(0.2)
    return False


def logins(port, sources, pause):
    times = []
    for source in sources:
        time.sleep(pause)
        host = "::1" if ":" in source else "127.0.0.1"
        times.append(timed_login(host, port, source, 30.0))
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--agent", required=True)
    parser.add_argument("--port", type=int, default=14604)
    parser.add_argument("--fill", type=int, default=65536)
    parser.add_argument("--fill-rate", type=float, default=0.0, help="connects a second (0: as fast as it goes)")
    parser.add_argument("--attack-interval", type=float, default=0.05)
    parser.add_argument("--tries", type=int, default=5)
    parser.add_argument("--pause", type=float, default=0.5)
    parser.add_argument("--probes", type=int, default=10)
    parser.add_argument("--no-namespace", action="store_true")
    args = parser.parse_args()
    if not args.no_namespace:
        setup_namespace()
    agent = Agent(args, None)
    attacker = None
    try:
        if timed_login("127.0.0.1", agent.port, "127.0.0.1", 10.0) is None:
            raise RuntimeError("the first login failed")
        quiet4 = logins(agent.port, [new_ipv4(i, 100) for i in range(args.tries)], args.pause)
        quiet6 = logins(agent.port, [new_ipv6(0x100 + i) for i in range(args.tries)], args.pause)
        print("before the fill: new IPv4 %s; new IPv6 %s" % (shown(quiet4), shown(quiet6)), flush=True)
        start = time.monotonic()
        connected = fill(agent.port, args.fill, args.fill_rate)
        taken = wait_until_taken(agent, agent.port, 600.0)
        print("fill: %d of %d networks of fd01:0:0::/48 connected in %.0f s%s" % (
            connected, args.fill, time.monotonic() - start, "" if taken else " (the agent had not taken them all)"),
            flush=True)
        probe6 = probe(agent, fill_network(0x20000), args.probes)
        probe4 = probe(agent, new_ipv4(0, 150), args.probes)
        print("%d connections in a row, each closed at once: from a new IPv6 network (fd01:0:2::/64) %d refused at "
              "accept, from a new IPv4 address %d" % (args.probes, probe6, probe4), flush=True)
        log_start = len(agent.log_text())
        attacker = Attacker(agent.port, args.attack_interval)
        time.sleep(2.0)
        new4 = logins(agent.port, [new_ipv4(i, 200) for i in range(args.tries)], args.pause)
        new6 = logins(agent.port, [new_ipv6(0x1000 + i) for i in range(args.tries)], args.pause)
        known = logins(agent.port, ["127.0.0.1"] * args.tries, args.pause)
        made = attacker.stop()
        attacker = None
        time.sleep(2.0)  # the last counted lines
        refused = refused_since(agent.log_text()[log_start:])
        print("new IPv4 address: %d of %d within 5 s (%s)" % (within(new4, 5.0), len(new4), shown(new4)))
        print("new IPv6 network outside the /48: %d of %d within 5 s (%s)" % (within(new6, 5.0), len(new6),
                                                                              shown(new6)))
        print("known address: %d of %d within 5 s (%s)" % (within(known, 5.0), len(known), shown(known)))
        print("attacker: %d connections from new networks of fd01:0:1::/48, %d refused at accept" % (made, refused),
              flush=True)
    finally:
        if attacker:
            attacker.stop()
        agent.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
