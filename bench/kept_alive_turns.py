#!/usr/bin/env python3
"""Kept-alive clients that keep more connections than they have slots, against the web
services daemon and the stand-in central server, in one run on this machine.

Two scenarios, each with a fresh stand-in (tests/peer/central_standin.py) and a fresh daemon:
- a trusted proxy (127.0.0.1) keeps --proxy-connections kept-alive connections (220 by
  default, for 200 slots), each sending a JSON-RPC command (GetDNSZones) under a session of
  its own every --proxy-pace-ms (100);
- --clients kept-alive clients behind one address that is no proxy (36 by default, for its
  share of 32), each posting the command under its session every --client-pace-ms (40).
A connection that the daemon ends is opened again when its next request is due. Printed per
scenario: the requests sent, those lost (sent on a connection that closed before their
answer: neither proxies nor clients send a POST again), the answers by status, and the
connections that closed after an answer that said "Connection: close" or otherwise.

Run the floods in a network namespace of their own:

  unshare -rn sh -c 'ip link set lo up; bench/kept_alive_turns.py --oxwsd build/release/oxwsd/oxwsd'
"""

import argparse
import collections
import json
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from oxwsd_run import Daemon, Standin, json_rpc  # noqa: E402
from test_oxwsd_slots import KeptAliveLoad  # noqa: E402

PROXY = "127.0.0.1"
CLIENTS_ADDRESS = "127.0.0.50"


def log_in(daemon):
    """A session of demo's."""
    _, answer = json_rpc(daemon, "Login", {"loginName": "demo", "password": "demo"})
    return answer["result"]["session"]


def command(session):
    body = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "id": 1, "params": {"session": session}})
    return ("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
            % (len(body), body)).encode()


def scenario(program, name, source, count, pace_s, seconds):
    standin = Standin()
    os.environ["OXWSD"] = program
    daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port,
                                 "MaxUserSessions": str(count)}, log_level=4)
    try:
        daemon.start()
        requests = [command(log_in(daemon)) for _ in range(count)]
        load = KeptAliveLoad(daemon.port, [source], count, requests, pace_s)
        load.start()
        time.sleep(seconds)
        load.stop()
        closed = collections.Counter(line.partition(" closed: ")[2].partition(", and [")[0]
                                     for line in daemon.log_text().splitlines() if " needs its slot." in line)
    finally:
        daemon.stop()
        daemon.close()
        standin.stop()
    print("%s: %s; closed for room: %s" % (name, load.summary(), dict(closed) or "none"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--seconds", type=float, default=12)
    parser.add_argument("--proxy-connections", type=int, default=220)
    parser.add_argument("--proxy-pace-ms", type=int, default=100)
    parser.add_argument("--clients", type=int, default=36)
    parser.add_argument("--client-pace-ms", type=int, default=40)
    args = parser.parse_args()
    scenario(args.oxwsd, "%d kept-alive connections of a trusted proxy, a command every %d ms"
             % (args.proxy_connections, args.proxy_pace_ms), PROXY, args.proxy_connections,
             args.proxy_pace_ms / 1000.0, args.seconds)
    scenario(args.oxwsd, "%d kept-alive clients behind one address, a command every %d ms"
             % (args.clients, args.client_pace_ms), CLIENTS_ADDRESS, args.clients, args.client_pace_ms / 1000.0,
             args.seconds)


if __name__ == "__main__":
    main()
