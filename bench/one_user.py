#!/usr/bin/env python3
"""One central server, one user, and nothing run for a client that has gone: the web services
daemon against an account that names its central server in many spellings, and against
clients that give up while their writes wait. Counts, not times.

Each scenario has a fresh stand-in central server (tests/peer/central_standin.py) and a fresh
daemon that lets clients name any central server ("AllowedCentralServers" "*"):
- spellings: every slot a stranger's login that the central server holds, one account opens
  --burst new connections at once, each with a command that names one of its sessions, which
  logged in to the one central server under 1 and under 4 spellings of its address
  ("127.0.0.1", "127.00.0.1", ...): how many went first, and how many logins were cut off;
- fill: a client with Basic credentials writes once, then one account logs in with Basic
  credentials under --spellings spellings of the central server's address (more than the
  10,000 credentials accepted lately that the daemon keeps); then, while the central server
  holds the logins of 200 addresses, the first client writes --writes times, each on a new
  connection: how many went first and were served (a stranger's would wait and hear 503);
- gone: with two connections an address, its two slots hold writes that the central server
  holds, and --gone more writes come from the address, each client closing its connection
  while its write waits for a slot; the central server then answers the two: how many of the
  others ran.

Run in a network namespace of its own:

  unshare -rn sh -c 'ip link set lo up; bench/one_user.py --oxwsd build/release/oxwsd/oxwsd'
"""

import argparse
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from oxwsd_run import Daemon, Standin, json_rpc  # noqa: E402
from test_oxwsd_crowds import (accepted_once, basic_logins_at, basic_writes_among_held_logins,  # noqa: E402
                               burst_beside_held_logins, sessions_at, spellings_of)
from test_oxwsd_slots import writes_whose_clients_leave  # noqa: E402


class Scenario(unittest.TestCase):
    """A stand-in and a daemon that lets clients name any central server; the test case's
    assertions serve the helpers of the process tests."""

    def __init__(self, program, preferences=None):
        super().__init__()
        os.environ["OXWSD"] = program
        self.standin = Standin()
        settings = {"DefaultCentralServer": "127.0.0.1:%d" % self.standin.port, "AllowedCentralServers": "*"}
        settings.update(preferences or {})
        self.daemon = Daemon(preferences=settings, log_level=5)
        self.standin.control("user acct acct-pw")

    def runTest(self):
        pass

    def __enter__(self):
        self.daemon.start()
        return self

    def __exit__(self, *_):
        try:
            self.standin.control("release")
            self.daemon.stop()
        finally:
            self.daemon.close()
            self.standin.stop()


def spellings(program, burst):
    for count in (1, 4):
        with Scenario(program) as scenario:
            servers = ["127.%s.0.1:%d" % ("0" * (1 + index), scenario.standin.port) for index in range(count)]
            sessions = sessions_at(scenario, scenario.daemon, servers, "acct", "acct-pw")
            went_first, refused, cut = burst_beside_held_logins(scenario, scenario.daemon, scenario.standin,
                                                                sessions, burst)
        print("spellings: a burst of %d new connections of one account, its sessions at %d spelling(s) of its "
              "central server, among 200 held logins: %d went first, %d refused, %d logins cut off"
              % (burst, count, went_first, refused, cut))


def fill(program, count, writes):
    with Scenario(program) as scenario:
        accepted_once(scenario)
        filled = basic_logins_at(scenario.daemon, spellings_of("127.0.0.1:%d" % scenario.standin.port, count),
                                 "acct", "acct-pw")
        outcomes = basic_writes_among_held_logins(scenario, writes)
    print("fill: one account's Basic logins under %d spellings (%s); then a Basic client's %d writes on new "
          "connections among 200 held logins: %s" % (count, dict(filled), writes, outcomes))


def gone(program, count):
    with Scenario(program, {"MaxConnectionsPerAddress": "2"}) as scenario:
        _, answer = json_rpc(scenario.daemon, "Login", {"loginName": "demo", "password": "demo"})
        ran = writes_whose_clients_leave(scenario.daemon, scenario.standin, answer["result"]["session"],
                                         "127.0.0.60", count)
    print("gone: %d writes whose clients closed their connections while the writes waited for a slot: %d ran"
          % (count, ran))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--burst", type=int, default=60)
    parser.add_argument("--spellings", type=int, default=10050)
    parser.add_argument("--writes", type=int, default=10)
    parser.add_argument("--gone", type=int, default=20)
    parser.add_argument("--only", choices=["spellings", "fill", "gone"])
    args = parser.parse_args()
    program = os.path.abspath(args.oxwsd)
    if args.only in (None, "spellings"):
        spellings(program, args.burst)
    if args.only in (None, "fill"):
        fill(program, args.spellings, args.writes)
    if args.only in (None, "gone"):
        gone(program, args.gone)


if __name__ == "__main__":
    main()
