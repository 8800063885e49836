#!/usr/bin/env python3
"""Crowds of more connections than the web services daemon has slots, beside the clients users
have, in one run on this machine: what share of those clients' requests is served, answered
503 (with Retry-After) or closed without an answer. Counts, not times, except the share of
"100 Continue" that came within a second.

Each scenario has a fresh stand-in central server (tests/peer/central_standin.py) and a fresh
daemon:
- nat: --nat-users users behind one address (beyond its share of 32), one REST GET with Basic
  credentials each on a connection of its own, all at once, the central server holding every
  command --nat-command-ms;
- login-flood: --flood-addresses addresses post wrong-password logins over 2 kept-alive
  connections each, as fast as they are answered; meanwhile a logged-in JSON-RPC client sends
  --requests commands with its session in the body, each on a new connection, then
  --uploads PUTs of a session's client with "Expect: 100-continue", one at a time on new
  connections: how many had "100 Continue" within a second, and how many completed;
- slow-flood: --flood-addresses addresses hold 2 connections each that send nothing, trickle
  a head or trickle a body (a third each), opened again as fast as the daemon closes them;
  meanwhile a Basic client behind the trusted proxy and one from its own address send
  --requests requests each, each on a new connection;
- proxy-storm: --storm-connections kept-alive connections of the trusted proxy post
  wrong-password logins, each for another client address; meanwhile a Basic client from its
  own address sends --requests requests, each on a new connection;
- one-account: 8 addresses hold the 200 slots with bodies that trickle, the central server
  takes --login-ms a login; one account's client sends small JSON-RPC commands naming its one
  session in the body, each on a new connection, --account-rate a second, while --logins
  strangers' logins come from addresses of their own, two at a time: how many are served, and
  what became of the account's commands;
- basic-new-connections: --flood-addresses addresses post wrong-password logins of demo over 2
  kept-alive connections each; meanwhile a client with demo's Basic credentials (which the
  central server accepted once before the flood) sends --writes REST writes one after the
  other, each on a new connection, waiting out the Retry-After of a 503: what share is served,
  and whether any write that ran at the central server was answered otherwise.

Run the floods in a network namespace of their own:

  unshare -rn sh -c 'ip link set lo up; bench/crowds.py --oxwsd build/release/oxwsd/oxwsd'
"""

import argparse
import base64
import collections
import json
import os
import socket
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from oxwsd_run import Daemon, Standin, json_rpc, wait_until  # noqa: E402
from test_oxwsd_crowds import (Outcomes, Paced, basic, basic_clients_among, client_from, commands_run,  # noqa: E402
                               post_on_a_new_connection, strangers_logins)
from test_oxwsd_slots import Flood, LoginFlood  # noqa: E402

PROXY = "127.0.0.1"
PATIENCE_S = 120


def flood_sources(count):
    return ["127.1.%d.%d" % (index // 200, 1 + index % 200) for index in range(count)]


class Scenario:
    """A stand-in and a daemon for one scenario."""

    def __init__(self, program):
        self.standin = Standin()
        os.environ["OXWSD"] = program
        self.daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % self.standin.port},
                             web_files={"hello.txt": "hello\n"}, log_level=3)

    def __enter__(self):
        self.daemon.start()
        return self

    def __exit__(self, *_):
        self.daemon.stop()
        self.daemon.close()
        self.standin.stop()


def share(outcomes):
    answered = sum(outcomes.statuses.values()) + len(outcomes.unanswered)
    served = outcomes.statuses[200] + outcomes.statuses[201] + outcomes.statuses[204]
    return "%d of %d served (%.0f%%), %s" % (served, answered, 100.0 * served / max(answered, 1), outcomes)


def nat(program, users, command_ms):
    with Scenario(program) as scene:
        for index in range(users):
            scene.standin.control("user user%02d pw%02d" % (index, index))
        scene.standin.control("delay %d %d XMLCommand" % (command_ms, users))
        outcomes = Outcomes()
        retry_after = []

        def user(index):
            with client_from("127.0.0.50") as session:
                answer = outcomes.take(lambda: session.get(scene.daemon.url("/api/dnsZones"),
                                                           auth=("user%02d" % index, "pw%02d" % index),
                                                           timeout=PATIENCE_S))
                if answer is not None and answer.status_code == 503:
                    retry_after.append(int(answer.headers["Retry-After"]))

        threads = [threading.Thread(target=user, args=(index,)) for index in range(users)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    print("nat: %d users behind one address, commands of %d ms: %s; Retry-After of the 503s: %s"
          % (users, command_ms, share(outcomes), sorted(retry_after)))


def upload_with_continue(port, target, body):
    """One PUT whose body waits for "100 Continue"; (seconds until it came or None, final status)."""
    head = ("PUT %s HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
            "Connection: close\r\nContent-Length: %d\r\n\r\n" % (target, len(body))).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE_S, source_address=("127.0.2.2", 0)) as sock:
        start = time.monotonic()
        sock.sendall(head)
        received = b""
        while b"\r\n\r\n" not in received:
            piece = sock.recv(4096)
            if not piece:
                return None, "closed"
            received += piece
        if not received.startswith(b"HTTP/1.1 100"):
            return None, received.split(b"\r\n", 1)[0].decode()
        waited = time.monotonic() - start
        sock.sendall(body)
        received = received.partition(b"\r\n\r\n")[2]
        while b"\r\n" not in received:
            piece = sock.recv(4096)
            if not piece:
                break
            received += piece
        return waited, received.split(b"\r\n", 1)[0].decode() or "closed"


def login_flood(program, addresses, requests, uploads):
    with Scenario(program) as scene:
        _, answer = json_rpc(scene.daemon, "Login", {"loginName": "demo", "password": "demo"})
        session = answer["result"]["session"]
        command = {"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": session}, "id": 1}
        body = json.dumps({"properties": {"owner": "dns"}}).encode().ljust(100 * 1024)
        outcomes = Outcomes()
        continues = []
        with LoginFlood(scene.daemon.port, flood_sources(addresses), 2) as flood:
            wait_until(lambda: sum(flood.statuses.values()) >= 2 * addresses, PATIENCE_S, "the flood to be under way")
            with client_from("127.0.2.1") as client:
                for _ in range(requests):
                    outcomes.take(lambda: client.post(scene.daemon.url("/json"), json=command, timeout=PATIENCE_S))
            for _ in range(uploads):
                continues.append(upload_with_continue(scene.daemon.port, "/api/dnsZones/1?session=" + session, body))
            statuses = dict(flood.statuses)
    within = sum(1 for waited, _ in continues if waited is not None and waited <= 1.0)
    print("login-flood: %d addresses, 2 kept-alive connections each: the known client's commands %s; uploads: "
          "100 Continue within 1 s for %d of %d, outcomes %s; flood answers %s"
          % (addresses, share(outcomes), within, uploads, [status for _, status in continues], statuses))


def slow_flood(program, addresses, requests):
    with Scenario(program) as scene:
        flood = Flood(scene.daemon.port, flood_sources(addresses), 2 * addresses, lambda index: index % 3 == 1,
                      body_trickling=lambda index: index % 3 == 2)
        proxied, direct = basic_clients_among(scene.daemon, flood, requests, PATIENCE_S)
    print("slow-flood: %d addresses, 2 connections each: Basic client behind the proxy %s; from its own address %s; "
          "%d flood connections closed for room" % (addresses, share(proxied), share(direct), flood.reopened))


def proxy_storm(program, connections, requests):
    with Scenario(program) as scene:
        outcomes = Outcomes()
        with LoginFlood(scene.daemon.port, [PROXY], connections,
                        forwarded_for=lambda index: "198.18.%d.%d" % (index // 200, 1 + index % 200)) as storm:
            wait_until(lambda: sum(storm.statuses.values()) >= connections, PATIENCE_S, "the storm to be under way")
            with client_from("127.0.3.1") as session:
                for _ in range(requests):
                    outcomes.take(lambda: session.get(scene.daemon.url("/api/dnsZones"),
                                                      headers={"Authorization": basic("demo", "demo")},
                                                      timeout=PATIENCE_S))
            statuses = dict(storm.statuses)
    print("proxy-storm: %d kept-alive connections of the proxy: Basic client from its own address %s; storm answers %s"
          % (connections, share(outcomes), statuses))


def one_account(program, logins, login_ms, account_rate):
    with Scenario(program) as scene:
        scene.standin.control("user acct acct-pw")
        _, answer = json_rpc(scene.daemon, "Login", {"loginName": "acct", "password": "acct-pw"})
        body = {"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": answer["result"]["session"]}, "id": 1}
        scene.standin.control("delay %d 1000000 Login" % login_ms)
        flood = Flood(scene.daemon.port, ["127.1.0.%d" % (1 + index) for index in range(8)], 200, lambda index: False,
                      body_trickling=lambda index: True)
        outcomes = []
        flood.start()
        try:
            scene.daemon.wait_until_read("every flood connection to hold a slot", PATIENCE_S)
            account = Paced(lambda: post_on_a_new_connection(scene.daemon, "127.0.2.1", "/json", body),
                            1.0 / account_rate)
            account.start()
            try:
                strangers_logins(scene.daemon.port, ["127.0.3.%d" % (1 + index) for index in range(logins)], outcomes)
            finally:
                account.stop()
        finally:
            flood.stop()
    print("one-account: 8 addresses hold the 200 slots with trickling bodies, logins take %d ms at the central "
          "server, one account's commands on new connections %d a second: strangers' logins %d of %d served (%s); the "
          "account's commands %s; %d flood connections closed for room"
          % (login_ms, account_rate, outcomes.count("served"), logins, dict(collections.Counter(outcomes)),
             share(account.outcomes), flood.reopened))


def basic_new_connections(program, addresses, writes):
    with Scenario(program) as scene:
        outcomes = Outcomes()
        with client_from("127.0.2.1") as client:
            def write():
                return client.put(scene.daemon.url("/api/dnsZones/1"), json={"properties": {"owner": "dns"}},
                                  headers={"Authorization": basic("demo", "demo")}, timeout=PATIENCE_S)
            first = write().status_code
            scene.standin.control("clear")
            waited = 0.0
            with LoginFlood(scene.daemon.port, flood_sources(addresses), 2) as flood:
                wait_until(lambda: sum(flood.statuses.values()) >= 2 * addresses, PATIENCE_S,
                           "the flood to be under way")
                begun = time.monotonic()
                for _ in range(writes):
                    answer = outcomes.take(write)
                    if answer is not None and answer.status_code == 503:
                        pause = int(answer.headers.get("Retry-After", "1"))
                        waited += pause
                        time.sleep(pause)
                taken = time.monotonic() - begun
                statuses = dict(flood.statuses)
        ran = commands_run(scene.standin)
    print("basic-new-connections: %d addresses, 2 kept-alive connections each; a Basic client's writes on new "
          "connections (first write before the flood: %d): %s; %d ran at the central server; %.1f s in all, %.0f s of "
          "it waiting out Retry-After; flood answers %s" % (addresses, first, share(outcomes), ran, taken, waited,
                                                             statuses))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--only", choices=("nat", "login-flood", "slow-flood", "proxy-storm", "one-account",
                                           "basic-new-connections"))
    parser.add_argument("--nat-users", type=int, default=40)
    parser.add_argument("--nat-command-ms", type=int, default=8000)
    parser.add_argument("--flood-addresses", type=int, default=150)
    parser.add_argument("--storm-connections", type=int, default=250)
    parser.add_argument("--requests", type=int, default=72)
    parser.add_argument("--uploads", type=int, default=10)
    parser.add_argument("--logins", type=int, default=20)
    parser.add_argument("--login-ms", type=int, default=500)
    parser.add_argument("--account-rate", type=int, default=20)
    parser.add_argument("--writes", type=int, default=85)
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.oxwsd)
    scenarios = {
        "nat": lambda: nat(program, arguments.nat_users, arguments.nat_command_ms),
        "login-flood": lambda: login_flood(program, arguments.flood_addresses, arguments.requests, arguments.uploads),
        "slow-flood": lambda: slow_flood(program, arguments.flood_addresses, arguments.requests),
        "proxy-storm": lambda: proxy_storm(program, arguments.storm_connections, arguments.requests),
        "one-account": lambda: one_account(program, arguments.logins, arguments.login_ms, arguments.account_rate),
        "basic-new-connections": lambda: basic_new_connections(program, arguments.flood_addresses, arguments.writes),
    }
    for name, run in scenarios.items():
        if arguments.only in (None, name):
            run()
            sys.stdout.flush()


if __name__ == "__main__":
    main()
