#!/usr/bin/env python3
"""How long a known client's request on a new connection takes while crowds keep the web
services daemon's slots full, against its own quiet time in the same run, and how many
connections wait in the listening socket's queue meanwhile (sampled from the kernel's socket
table every 20 ms). Times, on this machine.

A logged-in JSON-RPC client (its session in the body) sends --requests commands, each on a new
connection ("Connection: close"), one after the other: first with nothing else going on (its
quiet time), then during each crowd:
- login-flood: --flood-addresses addresses post wrong-password logins over 2 kept-alive
  connections each, as fast as they are answered, opening a new connection at once for each
  one the daemon closes;
- proxy-storm: --storm-connections kept-alive connections of the trusted proxy post
  wrong-password logins, each for another forwarded client address.
Each crowd has a fresh stand-in central server and daemon. It prints, per crowd, the client's
median, 90th percentile and longest time, its statuses, the median against the quiet one, the
listening queue's length (median and most), and the accepting thread's share of a processor.

Run it in a network namespace of its own:

  unshare -rn sh -c 'ip link set lo up; bench/accept_queue.py --oxwsd build/release/oxwsd/oxwsd'
"""

import argparse
import collections
import json
import os
import socket
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from oxwsd_run import Background, Daemon, Standin, json_rpc, tcp_rows, wait_until  # noqa: E402
from test_oxwsd_slots import LoginFlood  # noqa: E402

PROXY = "127.0.0.1"
PATIENCE_S = 120
LISTEN = "0A"


def flood_sources(count):
    return ["127.1.%d.%d" % (index // 200, 1 + index % 200) for index in range(count)]


def thread_cpu_seconds(pid, tid):
    with open("/proc/%d/task/%d/stat" % (pid, tid), encoding="ascii") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class QueueWatch(Background):
    """Samples the listening socket's accept queue (the receive queue of its LISTEN row)."""

    def __init__(self, port):
        self.port = port
        self.samples = []
        super().__init__()

    def run(self):
        while not self.done.wait(0.02):
            self.samples.append(sum(count for _, state, count, _ in tcp_rows(self.port) or () if state == LISTEN))

    def summary(self):
        if not self.samples:
            return "no samples"
        return "median %d, most %d (%d samples)" % (statistics.median(self.samples), max(self.samples),
                                                    len(self.samples))


def command_on_new_connection(port, body, source):
    """One request on a new connection; (status or what went wrong, seconds taken)."""
    start = time.monotonic()
    request = ("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nConnection: close\r\n"
               "Content-Length: %d\r\n\r\n" % len(body)).encode() + body
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE_S, source_address=(source, 0)) as sock:
            sock.sendall(request)
            received = b""
            while True:
                piece = sock.recv(65536)
                if not piece:
                    break
                received += piece
        status = received.split(b" ", 2)[1].decode() if received.startswith(b"HTTP/1.1 ") else "closed"
    except OSError as error:
        status = type(error).__name__
    return status, time.monotonic() - start


def client_run(port, body, count, source):
    results = [command_on_new_connection(port, body, source) for _ in range(count)]
    return [taken for _, taken in results], collections.Counter(status for status, _ in results)


def shown(times):
    ordered = sorted(times)
    return "median %.3f s, p90 %.3f s, longest %.3f s" % (statistics.median(ordered),
                                                          ordered[int(0.9 * (len(ordered) - 1))], ordered[-1])


def crowd(program, name, requests, make_flood, warm_s):
    standin = Standin()
    os.environ["OXWSD"] = program
    daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port}, log_level=3)
    try:
        daemon.start()
        _, answer = json_rpc(daemon, "Login", {"loginName": "demo", "password": "demo"})
        session = answer["result"]["session"]
        body = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": session},
                           "id": 1}).encode()
        quiet, quiet_statuses = client_run(daemon.port, body, requests, "127.0.2.1")
        with make_flood(daemon.port) as flood:
            wait_until(lambda: sum(flood.statuses.values()) >= 300, PATIENCE_S, "the crowd to be under way")
            time.sleep(warm_s)
            cpu = thread_cpu_seconds(daemon.process.pid, daemon.process.pid)
            start = time.monotonic()
            with QueueWatch(daemon.port) as watch:
                busy, busy_statuses = client_run(daemon.port, body, requests, "127.0.2.1")
            share = (thread_cpu_seconds(daemon.process.pid, daemon.process.pid) - cpu) / (time.monotonic() - start)
            statuses = dict(flood.statuses)
            closed = flood.closed
        print("%s: quiet %s (%s)" % (name, shown(quiet), dict(quiet_statuses)))
        print("%s: in the crowd %s (%s); median %.1f times the quiet one" % (
            name, shown(busy), dict(busy_statuses), statistics.median(busy) / statistics.median(quiet)))
        print("%s: listening queue %s; accepting thread %.0f%% of a processor; crowd answers %s, crowd connections "
              "closed by the daemon %d" % (name, watch.summary(), 100 * share, statuses, closed))
        sys.stdout.flush()
    finally:
        daemon.stop()
        daemon.close()
        standin.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--only", choices=("login-flood", "proxy-storm"))
    parser.add_argument("--flood-addresses", type=int, default=150)
    parser.add_argument("--storm-connections", type=int, default=250)
    parser.add_argument("--requests", type=int, default=60)
    parser.add_argument("--warm", type=float, default=2.0, help="seconds of crowd before the client starts")
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.oxwsd)
    crowds = {
        "login-flood": lambda port: LoginFlood(port, flood_sources(arguments.flood_addresses), 2),
        "proxy-storm": lambda port: LoginFlood(port, [PROXY], arguments.storm_connections,
                                               forwarded_for=lambda i: "198.18.%d.%d" % (i // 200, 1 + i % 200)),
    }
    for name, make_flood in crowds.items():
        if arguments.only in (None, name):
            crowd(program, name, arguments.requests, make_flood, arguments.warm)


if __name__ == "__main__":
    main()
