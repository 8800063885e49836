#!/usr/bin/env python3
"""How long the web services daemon's stop takes when a write is at the central server, and
what its clients get, in one run on this machine.

For each hold (--holds, milliseconds) a fresh stand-in central server
(tests/peer/central_standin.py) and a fresh daemon: a client logs in and sends a write
(JSON-RPC AddDNSZone), which the stand-in holds that long before it answers; another client
has sent the head and part of the body of a request. As soon as the stand-in has the write,
SIGTERM. Printed per hold, in seconds from SIGTERM: when the client of the request not at the
central server had its answer (and its status), when the write's client had its answer
(and its status), and when the daemon ended (and its exit code); then the stop's own time,
the end less the hold. Without a hold the figures are those of a stop with nothing to wait
for but a write the central server answers at once.

  bench/oxwsd_stop.py [--oxwsd build/release/oxwsd/oxwsd] [--holds 0,500,2000,10000] [--runs 3]
"""

import argparse
import http.client
import json
import os
import signal
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from oxwsd_run import Daemon, Standin, json_rpc  # noqa: E402

PATIENCE_S = 120


def one_stop(hold_ms):
    """(seconds to the refusal, its status, to the write's answer, its status, to the end,
    exit code), from SIGTERM."""
    standin = Standin()
    daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port}, log_level=3)
    clients = []
    try:
        daemon.start()
        _, answer = json_rpc(daemon, "login", {"loginName": "demo", "password": "demo"})
        session = answer["result"]["session"]
        standin.control("clear")
        standin.control("delay %d 1 XMLCommand" % hold_ms)
        writer = http.client.HTTPConnection("127.0.0.1", daemon.port, timeout=PATIENCE_S)
        late = http.client.HTTPConnection("127.0.0.1", daemon.port, timeout=PATIENCE_S)
        clients += [writer, late]
        late.putrequest("POST", "/json")
        late.putheader("Content-Type", "application/json")
        late.putheader("Content-Length", "100")
        late.endheaders(b'{"jsonrpc": "2.0", "method": "GetDNSZones",')
        write = {"jsonrpc": "2.0", "method": "AddDNSZone", "id": 1,
                 "params": {"session": session, "dnsZone": {"name": "new.example.", "type": "Master"}}}
        writer.request("POST", "/json", json.dumps(write), {"Content-Type": "application/json"})
        if not standin.control("wait-requests 1 60000")["ok"]:
            raise RuntimeError("the write did not reach the stand-in")
        daemon.wait_until_read()
        begun = time.monotonic()
        daemon.process.send_signal(signal.SIGTERM)
        refused = late.getresponse()
        refused.read()
        refused_s = time.monotonic() - begun
        answered = writer.getresponse()
        answered.read()
        answered_s = time.monotonic() - begun
        code = daemon.process.wait(timeout=PATIENCE_S)
        ended_s = time.monotonic() - begun
        return refused_s, refused.status, answered_s, answered.status, ended_s, code
    finally:
        for client in clients:
            client.close()
        daemon.close()
        standin.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--holds", default="0,500,2000,10000")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    os.environ["OXWSD"] = os.path.abspath(args.oxwsd)
    print("hold ms | 503 after s (status) | write answered after s (status) | ended after s (code) | stop's own s")
    for hold_ms in (int(text) for text in args.holds.split(",")):
        runs = [one_stop(hold_ms) for _ in range(args.runs)]
        refused = statistics.median(run[0] for run in runs)
        answered = statistics.median(run[2] for run in runs)
        ended = statistics.median(run[4] for run in runs)
        statuses = sorted({(run[1], run[3], run[5]) for run in runs})
        print("%7d | %8.3f %s | %8.3f %s | %8.3f %s | %6.3f" % (
            hold_ms, refused, "/".join(str(s[0]) for s in statuses), answered, "/".join(str(s[1]) for s in statuses),
            ended, "/".join(str(s[2]) for s in statuses), ended - hold_ms / 1000))


if __name__ == "__main__":
    main()
