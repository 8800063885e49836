#!/usr/bin/env python3
"""A legitimate login while strangers flood the web services daemon through the central
server, in one run on this machine.

For each scenario a fresh stand-in central server (tests/peer/central_standin.py) and a fresh
daemon: 203 kept-alive connections from 7 loopback addresses (29 each) post, as fast as the
daemon answers, either wrong-password logins or pre-login requests (web_getPreLoginInfo, no
credentials), and open a new connection at once when the daemon closes one; the central
server answers each Login (and each pre-login request) after --delay-ms, or at once. After
--warmup-s, a client from another address logs in --tries times, one new connection each.

Printed per scenario: each legitimate login's status and seconds, how many succeeded within
3 s, the connections the daemon opened to the central server per second for the flood alone
(Connect requests at the stand-in over --measure-s after the warm-up, before the tries), the
requests of each kind that reached it in all, and the flood's answers by status.

  bench/login_flood.py [--oxwsd build/release/oxwsd/oxwsd] [--tries 10] [--warmup-s 3] [--measure-s 10]
"""

import argparse
import collections
import http.client
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from oxwsd_run import Daemon, Standin  # noqa: E402
from test_oxwsd_slots import LoginFlood, timed_login  # noqa: E402

SOURCES = ["127.0.0.%d" % octet for octet in range(30, 37)]
PER_SOURCE = 29
CLIENT = "127.0.0.99"


def log_in(port):
    """One login of demo from CLIENT on a new connection; (status or error, seconds)."""
    start = time.monotonic()
    try:
        status, result, taken = timed_login(port, CLIENT, 120)
    except (OSError, http.client.HTTPException) as error:
        return type(error).__name__, time.monotonic() - start
    return (status if "session" in result.get("result", {}) else "%d %s" % (status, result)), taken


def requests_by_name(standin):
    return collections.Counter(entry["name"] for entry in standin.control("requests")["requests"]
                               if entry["event"] == "request")


def scenario(program, method, delay_ms, tries, warmup_s, measure_s):
    standin = Standin()
    os.environ["OXWSD"] = program
    daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port}, log_level=3)
    try:
        daemon.start()
        if delay_ms:
            standin.control("delay %d 100000000 %s" % (delay_ms, "Login" if method == "Login" else
                                                      "XMLCommandWithoutSession"))
        with LoginFlood(daemon.port, SOURCES, PER_SOURCE, method=method) as flood:
            time.sleep(warmup_s)
            before = requests_by_name(standin)
            start = time.monotonic()
            time.sleep(measure_s)
            measured = requests_by_name(standin)
            elapsed = time.monotonic() - start
            results = [log_in(daemon.port) for _ in range(tries)]
            after = requests_by_name(standin)
            statuses = dict(flood.statuses)
            closed = flood.closed
    finally:
        daemon.stop()
        daemon.close()
        standin.stop()
    within = sum(1 for outcome, taken in results if outcome == 200 and taken <= 3.0)
    print("%s flood, central delay %d ms:" % (method, delay_ms))
    print("  legitimate logins: %s" % ", ".join("%s in %.2f s" % result for result in results))
    print("  %d of %d succeeded within 3 s" % (within, tries))
    opened = measured["Connect"] - before["Connect"]
    print("  connections to the central server for the flood: %.1f a second (%d in %.1f s)"
          % (opened / elapsed, opened, elapsed))
    print("  requests at the central server in all: %s" % dict(after))
    print("  flood answers: %s; flood connections closed by the daemon: %d" % (statuses, closed))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--tries", type=int, default=10)
    parser.add_argument("--warmup-s", type=float, default=3.0)
    parser.add_argument("--measure-s", type=float, default=10.0)
    arguments = parser.parse_args()
    for method in ("Login", "web_getPreLoginInfo"):
        for delay_ms in (2000, 0):
            scenario(os.path.abspath(arguments.oxwsd), method, delay_ms, arguments.tries, arguments.warmup_s,
                     arguments.measure_s)


if __name__ == "__main__":
    main()
