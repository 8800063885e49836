#!/usr/bin/env python3
"""Whether a flood on one of the update agent's listening sockets keeps a central server on
the other out: strangers flood ::1 while the known central server logs in from 127.0.0.1
and from ::1.

Run as root in a network namespace of its own (it routes a prefix to the loopback device
there), after a release build of the agent:

  unshare -n python3 bench/ua_listener_turns.py --agent build/release/oxupdaterd/oxupdaterd

The agent listens on every address (no -a), so on both families, one socket each. A
central server logs in once from 127.0.0.1 and once from ::1 (both addresses known from
then on), then --tries times from each before the flood (the quiet logins). Then the
flood: --rate connects a second to ::1 in --workers processes, each from a new /64 network
of fd01::/32 and closed (reset) as soon as it is connected. After --settle seconds the
central server logs in --tries times from 127.0.0.1 and from ::1 in turn, --pause seconds
apart, each given --patience seconds. It prints each login's time, how many logins from
127.0.0.1 came within the longest from ::1 (a failed one counting as the patience), the connections that waited in each listening
queue while the logins were made (sampled every 20 ms: median and most; the share of
samples in which the IPv6 queue held any), and the flood's connects.
"""

import argparse
import functools
import multiprocessing
import statistics
import subprocess
import sys
import time

from ua_flood import Agent, QueueWatch, flood, gathered, shown, timed_login, within

FLOOD_PREFIX = "fd01::/32"


def flood_network(number):
    return "fd01:0:%x:%x::1" % (number >> 16, number & 0xFFFF)


def setup_namespace():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # Any address of the prefix is local and may be bound without being added.
    subprocess.run(["ip", "-6", "route", "add", "local", FLOOD_PREFIX, "dev", "lo"], check=True)
    with open("/proc/sys/net/ipv6/ip_nonlocal_bind", "w", encoding="ascii") as nonlocal_bind:
        nonlocal_bind.write("1")


def flood_source(first, step, number):
    """The source of a worker's connection: the worker floods from every step-th network."""
    return flood_network(first + number * step)


def median_and_most(samples):
    return (statistics.median(samples), max(samples)) if samples else (0, 0)


def run(args):
    agent = Agent(args, None)
    workers = []
    try:
        for host in ("127.0.0.1", "::1"):
            if timed_login(host, agent.port, host, 10.0) is None:
                raise RuntimeError("the first login from %s failed" % host)
        quiet = {"127.0.0.1": [], "::1": []}
        for _ in range(args.tries):
            for host in quiet:
                time.sleep(args.pause)
                quiet[host].append(timed_login(host, agent.port, host, args.patience))
        seconds = args.settle + 2 * args.tries * (args.pause + args.patience) + 5.0
        results = multiprocessing.Queue()
        for index in range(args.workers):
            sources = functools.partial(flood_source, index, args.workers)
            worker = multiprocessing.Process(target=flood, args=("::1", agent.port, sources, args.rate / args.workers,
                                                                 seconds, 0, results))
            worker.start()
            workers.append(worker)
        time.sleep(args.settle)
        watches = {family: QueueWatch(agent.port, family) for family in ("IPv4", "IPv6")}
        flooded = {"127.0.0.1": [], "::1": []}
        for _ in range(args.tries):
            for host in flooded:
                time.sleep(args.pause)
                flooded[host].append(timed_login(host, agent.port, host, args.patience))
        queues = {}
        for family, watch in watches.items():
            watch.stop()
            queues[family] = watch.samples
        return quiet, flooded, queues, gathered(workers, results, seconds)
    finally:
        for worker in workers:
            if worker.is_alive():
                worker.terminate()
        agent.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--agent", required=True)
    parser.add_argument("--port", type=int, default=14603)
    parser.add_argument("--rate", type=float, default=5000.0)
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--tries", type=int, default=3)
    parser.add_argument("--pause", type=float, default=1.0)
    parser.add_argument("--patience", type=float, default=15.0)
    parser.add_argument("--no-namespace", action="store_true")
    args = parser.parse_args()
    if not args.no_namespace:
        setup_namespace()
    quiet, flooded, queues, stats = run(args)
    # A login that failed took the whole patience at least.
    longest_ipv6 = max((t if t is not None else args.patience for t in flooded["::1"]), default=0.0)
    print("%d connects a second to ::1, each from a new /64 network, reset once connected:" % args.rate)
    for host in ("127.0.0.1", "::1"):
        print("  known central server from %s: quiet %s; under the flood %s" % (host, shown(quiet[host]),
                                                                                 shown(flooded[host])))
    print("  from 127.0.0.1 under the flood: %d of %d within the longest from ::1 (%.2f s), %d of %d within %.0f s" % (
        within(flooded["127.0.0.1"], longest_ipv6), args.tries, longest_ipv6, within(flooded["127.0.0.1"],
                                                                                     args.patience),
        args.tries, args.patience))
    for family in ("IPv4", "IPv6"):
        samples = queues[family]
        held = sum(1 for waiting in samples if waiting > 0)
        print("  %s listening queue while the logins were made: median %d, most %d; held connections in %d of %d "
              "samples" % ((family,) + median_and_most(samples) + (held, len(samples))))
    print("  flood: %s" % ", ".join("%s %d" % item for item in sorted(stats.items())), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
