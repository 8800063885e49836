#!/usr/bin/env python3
"""What the web services daemon's accept thread spends on newcomers that wait for a slot
while their requests trickle in: every slot is held by a known client's command that the
stand-in central server holds, and --newcomers connections from other addresses each send a
JSON-RPC head announcing a stranger's largest body (65,536 bytes) and then --piece bytes of
it every --every-ms, never the last byte; each one the daemon closes is opened again at once.
Over --seconds, the CPU time of each of the daemon's threads (from /proc) is read: the
busiest is the accept thread (the held commands' threads wait). Prints that thread's share of
a core and the process's.

Run it in a network namespace of its own:

  unshare -rn sh -c 'ip link set lo up; bench/newcomer_looks.py --oxwsd build/release/oxwsd/oxwsd'
"""

import argparse
import json
import os
import selectors
import socket
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from oxwsd_run import Daemon, Standin, json_rpc  # noqa: E402

SLOTS = 200
BODY = 65536
TICKS = os.sysconf("SC_CLK_TCK")


def thread_times(pid):
    """CPU seconds of each thread of the process: {tid: seconds}."""
    times = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        times[int(tid)] = (int(fields[11]) + int(fields[12])) / TICKS
    return times


def held_command(daemon, session, source):
    """A connection whose command the stand-in holds: it keeps its slot."""
    body = json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": session}, "id": 1}).encode()
    sock = socket.create_connection(("127.0.0.1", daemon.port), timeout=60, source_address=(source, 0))
    sock.sendall(b"POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                 % len(body) + body)
    return sock


class Tricklers:
    HEAD = (b"POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
            % BODY)

    def __init__(self, port, count, piece, every_s):
        self.port = port
        self.piece = piece
        self.every_s = every_s
        self.selector = selectors.DefaultSelector()
        self.sent = {}
        self.reopened = 0
        for index in range(count):
            self.open(index)

    def open(self, index):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=60,
                                        source_address=("127.2.%d.%d" % (index // 200, 1 + index % 200), 0))
        sock.sendall(self.HEAD + b"[")
        sock.setblocking(False)
        self.sent[sock] = [index, 1]
        self.selector.register(sock, selectors.EVENT_READ)

    def run(self, seconds):
        end = time.monotonic() + seconds
        next_piece = time.monotonic()
        while time.monotonic() < end:
            for key, _ in self.selector.select(max(0.0, next_piece - time.monotonic())):
                sock = key.fileobj
                try:
                    data = sock.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    index = self.sent.pop(sock)[0]
                    self.selector.unregister(sock)
                    sock.close()
                    self.reopened += 1
                    self.open(index)
            if time.monotonic() >= next_piece:
                next_piece += self.every_s
                for sock, state in list(self.sent.items()):
                    count = min(self.piece, BODY - 1 - state[1])
                    if count <= 0:
                        continue
                    try:
                        state[1] += sock.send(b" " * count)
                    except OSError:
                        pass

    def close(self):
        for sock in self.sent:
            sock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--newcomers", type=int, default=64)
    parser.add_argument("--piece", type=int, default=256)
    parser.add_argument("--every-ms", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()

    standin = Standin()
    os.environ["OXWSD"] = args.oxwsd
    daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port,
                                 "MaxConnectionsPerAddress": str(SLOTS)}, log_level=3)
    daemon.start()
    held = []
    tricklers = None
    try:
        _, answer = json_rpc(daemon, "login", {"loginName": "demo", "password": "demo"})
        session = answer["result"]["session"]
        standin.control("hold %d XMLCommand" % (SLOTS * 2))
        held = [held_command(daemon, session, "127.0.0.1") for _ in range(SLOTS)]
        daemon.wait_until_read("the held commands")
        tricklers = Tricklers(daemon.port, args.newcomers, args.piece, args.every_ms / 1000.0)
        pid = daemon.process.pid
        tricklers.run(2)  # the newcomers seated, their bodies begun
        before = thread_times(pid)
        start = time.monotonic()
        tricklers.run(args.seconds)
        elapsed = time.monotonic() - start
        after = thread_times(pid)
        spent = {tid: after[tid] - before.get(tid, 0.0) for tid in after}
        busiest = max(spent, key=spent.get)
        print("%s: %d newcomers, %d bytes every %d ms, %.0f s: accept thread %.1f%% of a core, process %.1f%%, "
              "%d newcomers closed and opened again"
              % (os.path.basename(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(args.oxwsd))))),
                 args.newcomers, args.piece, args.every_ms, elapsed, 100 * spent[busiest] / elapsed,
                 100 * sum(spent.values()) / elapsed, tricklers.reopened))
    finally:
        if tricklers:
            tricklers.close()
        standin.control("release")
        for sock in held:
            sock.close()
        daemon.stop()
        daemon.close()
        standin.stop()


if __name__ == "__main__":
    main()
