#!/usr/bin/env python3
"""How often a central server gets in while attackers hold the update agent's slots before
login: runs an agent (a release build) per attack, lets the attack settle, then logs in
--tries times, each from a new address (or from the known one), and prints the logins
that succeeded per attack and round trip.

Run as root in a network namespace of its own, so that the IPv6 networks it adds to the
loopback device touch nothing else:

  unshare -n python3 bench/ua_slot_soak.py --agent build/release/oxupdaterd/oxupdaterd

Attacks (tests/peer/ua_slot_attack.py):
  refresh-ipv4   90 connections from 30 IPv4 addresses, refreshed and 4 more opened
                 whenever the agent closes one
  refresh-ipv6   the same from 30 IPv6 /64 networks
  churn          130 new connections a second from 30 IPv4 addresses, blind
  known          5 connections from the central server's own known address (a NAT),
                 refreshed and 4 more opened whenever the agent closes one, while 90 from
                 30 other addresses do the same
  known-steps    the same, each attacker's first refresh a real step (a login with a
                 fingerprint of its own)
  known-churn    new connections from the central server's own known address, blind,
                 --known-rate (2) a second, nothing else (not among the default attacks:
                 a full address's share goes to the first newcomer once the address has
                 been quiet for a second, and a steady stream is mostly first)
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(HERE, "..", "tests", "peer")
ATTACK = os.path.join(PEERS, "ua_slot_attack.py")


def ipv4(first, last, prefix="127.0.0."):
    return ",".join(prefix + str(i) for i in range(first, last + 1))


def ipv6(first, last):
    return ",".join("fd00:0:0:%x::1" % i for i in range(first, last + 1))


def setup_namespace():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    for i in list(range(1, 31)) + list(range(0x100, 0x100 + 64)):
        subprocess.run(["ip", "-6", "addr", "add", "fd00:0:0:%x::1/64" % i, "dev", "lo", "nodad"], check=True)


class Agent:
    def __init__(self, args, host):
        self.dir = tempfile.mkdtemp(prefix="ua_slot_soak.")
        self.data = os.path.join(self.dir, "data")
        os.makedirs(self.data)
        os.makedirs(os.path.join(self.dir, "root"))
        os.makedirs(os.path.join(self.dir, "tmp"))
        self.port = args.port
        self.host = host
        self.log = os.path.join(self.dir, "agent.log")
        env = dict(os.environ, TMPDIR=os.path.join(self.dir, "tmp"), OX_SYSTEM_ROOT=os.path.join(self.dir, "root"))
        self.process = subprocess.Popen([args.agent, "-f", "-d", self.data, "-a", host, "-p", str(self.port),
                                         "-ll", "2", "-lf", self.log], env=env)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(self.log) and "Listening started" in open(self.log, errors="replace").read():
                return
            time.sleep(0.1)
        raise RuntimeError("the agent did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(60)
        shutil.rmtree(self.dir, ignore_errors=True)


def peer(args, agent, *words):
    return subprocess.Popen([sys.executable, ATTACK, *words, "--port", str(agent.port), "--host", agent.host],
                            stdout=subprocess.PIPE, text=True)


def logins(args, agent, sources, rtt):
    central = peer(args, agent, "central", "--tries", str(args.tries), "--sources", sources, "--pause",
                   str(args.pause), "--rtt", str(rtt))
    lines = central.communicate()[0].split("\n")
    return [line for line in lines if line.startswith("LOGIN")]


def run(args, attack, rtt):
    host = "::1" if attack == "refresh-ipv6" else "127.0.0.1"
    agent = Agent(args, host)
    attackers = []
    try:
        # A central server has logged in before from the known address.
        first = logins(argparse.Namespace(**{**vars(args), "tries": 1}), agent, host, 0.0)
        if first != ["LOGIN 0"]:
            raise RuntimeError("first login: %s" % first)
        known = attack.startswith("known")
        if attack == "refresh-ipv4" or attack in ("known", "known-steps"):
            attackers.append(peer(args, agent, "refresh", "--count", "90", "--sources", ipv4(2, 31), "--rtt", str(rtt)))
        if attack == "refresh-ipv6":
            attackers.append(peer(args, agent, "refresh", "--count", "90", "--sources", ipv6(1, 30), "--rtt", str(rtt)))
        if attack == "churn":
            attackers.append(peer(args, agent, "churn", "--rate", "130", "--count", "60", "--sources", ipv4(2, 31),
                                  "--rtt", str(rtt)))
        if attack == "known-churn":
            attackers.append(peer(args, agent, "churn", "--rate", str(args.known_rate), "--count", "5", "--sources",
                                  host, "--rtt", str(rtt)))
        elif known:
            steps = ["--login-refresh"] if attack == "known-steps" else []
            attackers.append(peer(args, agent, "refresh", "--count", "5", "--sources", host, "--rtt", str(rtt), *steps))
        for attacker in attackers:
            line = attacker.stdout.readline().strip()
            if not line.startswith("HOLDING"):
                raise RuntimeError("attacker: %s" % line)
        time.sleep(args.settle)
        if known:
            sources = host
        elif attack == "refresh-ipv6":
            sources = ipv6(0x100, 0x100 + args.tries - 1)
        else:
            sources = ipv4(1, args.tries, "127.0.1.")
        results = logins(args, agent, sources, rtt)
        stats = []
        for attacker in attackers:
            attacker.terminate()
            try:
                output = attacker.communicate(timeout=30)[0]
            except subprocess.TimeoutExpired:
                # Its figures are out; opens still on their way keep it from ending.
                attacker.kill()
                output = attacker.communicate()[0]
            stats.append(output.strip().split("\n")[-1])
        return results, stats
    finally:
        for attacker in attackers:
            if attacker.poll() is None:
                attacker.kill()
        agent.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--agent", required=True)
    parser.add_argument("--port", type=int, default=14603)
    parser.add_argument("--tries", type=int, default=10)
    parser.add_argument("--pause", type=float, default=3.0)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--rtt", default="0.02,0.03,0.05")
    parser.add_argument("--attacks", default="refresh-ipv4,refresh-ipv6,churn,known,known-steps")
    parser.add_argument("--known-rate", type=float, default=2.0)
    parser.add_argument("--no-namespace", action="store_true")
    args = parser.parse_args()
    if not args.no_namespace:
        setup_namespace()
    for rtt in (float(value) for value in args.rtt.split(",")):
        for attack in args.attacks.split(","):
            results, stats = run(args, attack, rtt)
            succeeded = sum(1 for line in results if line == "LOGIN 0")
            print("%-13s rtt %3d ms: %2d of %d logged in  (%s)  %s" % (
                attack, rtt * 1000, succeeded, len(results), " ".join(line[6:] for line in results), " | ".join(stats)),
                flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
