#!/usr/bin/env python3
"""The request budget's shares against the two crowds that once spent it, in one run on this
machine, each with a fresh stand-in central server and a fresh daemon (default preferences:
a budget of 512 MB).

Trickle: one session's --uploads connections announce bodies that together are the whole
budget (25 of 20 MB) and send one byte every
--byte-every-s for --trickle-s. Meanwhile, every --every-s, another user logs in from another
address and runs GetDNSZones, each on new connections. Printed: the other user's answers by
status, the uploads still being read at the end, the daemon's largest resident memory, and
the busy lines of its log.

Sessions: one user logs in --sessions sessions and begins an upload on each that announces
30,000,000 bytes and sends --sent-mb MB at once, then trickles as above; another user as
above.

Padded logins: the central server answers each Login after --delay-ms. --logins stranger
logins padded to 8 KB (their parameters an array of ones, a tree of some 2 MB) come at once
from one address behind the trusted proxy; half a second later a login of another address.
Printed: the padded logins' answers by status, the other login's status and seconds, and
the Login requests that reached the central server.

  bench/budget_shares.py [--oxwsd build/release/oxwsd/oxwsd] [--trickle-s 40] [--crowd sessions]
"""

import argparse
import collections
import json
import os
import select
import socket
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from oxwsd_run import Daemon, Standin, json_rpc, split_answer  # noqa: E402
from test_oxwsd_budget import MB, call_from, crowd_beside_a_login, head, padded_login, status_bytes  # noqa: E402


def status_of(answer):
    return answer.split(b"\r\n", 1)[0].decode("latin-1") if answer else "closed without an answer"


def started(program, log_level=3):
    standin = Standin()
    os.environ["OXWSD"] = program
    daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port}, log_level=log_level)
    daemon.start()
    return standin, daemon


def login_demo(daemon):
    _, answer = json_rpc(daemon, "login", {"loginName": "demo", "password": "demo"})
    return answer["result"]["session"]


def upload(daemon, session, length, sent):
    """A connection whose upload under the session announces length bytes and has sent sent."""
    connection = socket.create_connection(("127.0.0.1", daemon.port), timeout=120)
    connection.sendall(head("/json?session=" + session, length) + b"{")
    try:
        connection.sendall(b" " * (sent - 1))
    except OSError:
        pass  # answered busy and closed: counted at the end
    return connection


def one_session(daemon, uploads):
    session = login_demo(daemon)
    return [upload(daemon, session, 512 * MB // uploads - 1, 1) for _ in range(uploads)]


def many_sessions(daemon, sessions, sent_mb):
    return [upload(daemon, session, 30000000, int(sent_mb * MB))
            for session in [login_demo(daemon) for _ in range(sessions)]]


def trickle(program, title, open_uploads, trickle_s, byte_every_s, every_s):
    standin, daemon = started(program)
    tricklers = []
    try:
        tricklers = open_uploads(daemon)
        uploads = len(tricklers)
        time.sleep(1)  # each upload's head has been read
        statuses = collections.Counter()
        peak = 0
        start = time.monotonic()
        next_byte = start + byte_every_s
        while time.monotonic() - start < trickle_s:
            login = call_from(daemon.port, "198.51.100.30", "login", {"loginName": "admin", "password": "admin-secret"})
            statuses["login " + status_of(login)] += 1
            if login.startswith(b"HTTP/1.1 200"):
                session = json.loads(split_answer(login.decode("latin-1"))[2])["result"]["session"]
                zones = call_from(daemon.port, "198.51.100.30", "GetDNSZones", {"session": session})
                statuses["GetDNSZones " + status_of(zones)] += 1
            peak = max(peak, status_bytes(daemon.process.pid, "VmRSS"))
            if time.monotonic() >= next_byte:
                for connection in tricklers:
                    try:
                        connection.sendall(b" ")
                    except OSError:
                        pass  # answered and closed: counted at the end
                next_byte += byte_every_s
            time.sleep(every_s)
        answered = select.select(tricklers, [], [], 0)[0]
        busy = [line for line in daemon.log_text().splitlines() if "answered busy" in line]
        print("%s, a byte every %.0f s for %.0f s" % (title, byte_every_s, trickle_s))
        print("  another user's answers: %s" % dict(sorted(statuses.items())))
        print("  uploads still being read at the end: %d of %d" % (uploads - len(answered), uploads))
        print("  largest resident memory: %.1f MB" % (peak / MB))
        print("  busy lines in the log: %d%s" % (len(busy), (": " + busy[-1]) if busy else ""))
    finally:
        for connection in tricklers:
            connection.close()
        daemon.stop()
        daemon.close()
        standin.stop()


def padded_logins(program, logins, delay_ms):
    standin, daemon = started(program)
    try:
        standin.control("delay %d 100000 Login" % delay_ms)
        answers, login, seconds = crowd_beside_a_login(daemon.port, padded_login(), logins, "198.51.100.40",
                                                       "198.51.100.41")
        reached = sum(1 for entry in standin.control("requests")["requests"] if entry["name"] == "Login")
        print("Padded logins: %d stranger logins of %d bytes from one address, the central server answering "
              "logins after %d ms" % (logins, len(padded_login()), delay_ms))
        print("  their answers: %s" % dict(collections.Counter(status_of(answer) for answer in answers)))
        print("  another address's login: %s in %.2f s" % (status_of(login), seconds))
        print("  logins that reached the central server: %d" % reached)
    finally:
        daemon.stop()
        daemon.close()
        standin.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--uploads", type=int, default=25)
    parser.add_argument("--trickle-s", type=float, default=40)
    parser.add_argument("--byte-every-s", type=float, default=8)
    parser.add_argument("--every-s", type=float, default=2)
    parser.add_argument("--sessions", type=int, default=18)
    parser.add_argument("--sent-mb", type=float, default=17)
    parser.add_argument("--logins", type=int, default=68)
    parser.add_argument("--delay-ms", type=int, default=3000)
    parser.add_argument("--crowd", choices=("all", "trickle", "sessions", "padded"), default="all")
    arguments = parser.parse_args()
    if arguments.crowd in ("all", "trickle"):
        trickle(arguments.oxwsd, "Trickle: %d uploads of one session announcing %.1f MB each"
                % (arguments.uploads, (512 * MB // arguments.uploads) / MB),
                lambda daemon: one_session(daemon, arguments.uploads), arguments.trickle_s, arguments.byte_every_s,
                arguments.every_s)
    if arguments.crowd in ("all", "sessions"):
        trickle(arguments.oxwsd, "Sessions: one user's %d sessions, an upload on each announcing 30,000,000 bytes "
                "and sending %.0f MB" % (arguments.sessions, arguments.sent_mb),
                lambda daemon: many_sessions(daemon, arguments.sessions, arguments.sent_mb), arguments.trickle_s,
                arguments.byte_every_s, arguments.every_s)
    if arguments.crowd in ("all", "padded"):
        padded_logins(arguments.oxwsd, arguments.logins, arguments.delay_ms)


if __name__ == "__main__":
    main()
