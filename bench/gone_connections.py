#!/usr/bin/env python3
"""What connections already gone when the daemons take them cost an honest client on a busy
host: each daemon pinned to two cores (--cores) beside busy loops pinned to the same cores
(--busy), the rest of the run (the flood, the honest client, the stand-in central server) on the
other cores. Times, on this machine.

Run as root in a network namespace of its own (the agent's part routes a prefix to the loopback
device there), after a release build (scripts/bench.sh):

  unshare -n python3 bench/gone_connections.py

- web: oxwsd (--oxwsd) with the stand-in central server. A logged-in JSON-RPC client sends
  --requests commands, each on a new connection ("Connection: close"), one after the other:
  first beside the busy loops alone (its quiet time), then while --workers processes connect
  and close (an orderly close, or a reset with --reset) --rate connections a second in all.
- agent: oxupdaterd (--agent) listening on ::1. Its known central server logs in --tries times,
  first beside the busy loops alone, then while --workers processes connect --rate connections
  a second in all to ::1, each from a new address of fd01::/32 (a prefix routed to the loopback
  device) and reset (SO_LINGER 0) as soon as it is connected, so that no penalty holds any
  source back.

Each part prints the honest client's median, 90th percentile and longest time before and during
the flood, whether the median during the flood is within 1 s and within 20 times the one before,
the flood's connects, the listening queue's overflows (TcpExtListenOverflows) during the flood,
and what the daemon's log counted of the flood's connections: gone before they were taken (no
thread), or (agent) failed handshakes and refusals under penalty.
"""

import argparse
import functools
import multiprocessing
import os
import re
import socket
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from accept_queue import command_on_new_connection, thread_cpu_seconds  # noqa: E402
from oxwsd_run import Daemon, Standin, json_rpc  # noqa: E402
from ua_flood import Agent, listen_overflows, timed_login  # noqa: E402
from ua_listener_turns import flood_source, setup_namespace  # noqa: E402

COUNTED = re.compile(r"(Connections closed or reset by their clients before they were served|Secure handshakes "
                     r"failed|Connections refused, the address is under penalty|Connections rejected, no slot free): "
                     r"(\d+) since the last such line")
CONNECT_PATIENCE_S = 3.0
IP_BIND_ADDRESS_NO_PORT = 24


def pin_process(pid, cores):
    """Every thread of the process on the cores (threads it starts later inherit it)."""
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            os.sched_setaffinity(int(task), cores)
        except OSError:
            pass  # a thread that ended meanwhile


def start_busy_loops(count, cores):
    ordered = sorted(cores)
    return [subprocess.Popen(["taskset", "-c", str(ordered[i % len(ordered)]), sys.executable, "-c", "while True: pass"])
            for i in range(count)]


def stop_processes(processes):
    for process in processes:
        process.terminate()
    for process in processes:
        process.wait()


def connect_and_end(host, port, sources, rate, reset, stop, results):
    """One worker of the flood: rate connections a second to the host until stop is set, each
    closed (or reset) as soon as it is connected; with sources (a function of n), connection n
    from the address it gives."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    linger = struct.pack("ii", 1, 0)
    stats = {"made": 0, "connected": 0, "failed": 0, "skipped": 0}
    start = time.monotonic()
    done = 0
    while not stop.is_set():
        due = int((time.monotonic() - start) * rate)
        if due - done > rate / 2:
            # Behind by more than half a second: what it missed is skipped, not piled up.
            stats["skipped"] += due - done - int(rate / 2)
            done = due - int(rate / 2)
        if done >= due:
            time.sleep(0.0005)
            continue
        stats["made"] += 1
        sock = socket.socket(family, socket.SOCK_STREAM)
        try:
            if reset:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
            if sources:
                sock.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
                sock.bind((sources(done), 0))
            sock.settimeout(CONNECT_PATIENCE_S)
            sock.connect((host, port))
            stats["connected"] += 1
        except OSError:
            stats["failed"] += 1
        finally:
            sock.close()
        done += 1
    results.put(stats)


class Flood:
    """The flood's workers, from start() until stop(), which gives their counts added up."""

    def __init__(self, count, host, port, sources_of, rate, reset):
        self.stop_event = multiprocessing.Event()
        self.results = multiprocessing.Queue()
        self.workers = [multiprocessing.Process(target=connect_and_end,
                                                args=(host, port, sources_of(index), rate / count, reset,
                                                      self.stop_event, self.results))
                        for index in range(count)]
        self.begun = None

    def start(self):
        self.begun = time.monotonic()
        for worker in self.workers:
            worker.start()

    def stop(self):
        self.stop_event.set()
        stats = {}
        for _ in self.workers:
            for key, value in self.results.get(timeout=60).items():
                stats[key] = stats.get(key, 0) + value
        for worker in self.workers:
            worker.join(60)
        stats["seconds"] = time.monotonic() - self.begun
        return stats

    def end(self):
        """Ends workers that still run (after a failure)."""
        self.stop_event.set()
        for worker in self.workers:
            worker.join(10)
            if worker.is_alive():
                worker.terminate()


def flood_text(stats):
    return "%d connects made in %.0f s (%.0f a second), %d connected, %d failed, %d skipped" % (
        stats["made"], stats["seconds"], stats["made"] / stats["seconds"], stats["connected"], stats["failed"],
        stats["skipped"])


def counted(log):
    totals = {}
    for kind, count in COUNTED.findall(log):
        totals[kind] = totals.get(kind, 0) + int(count)
    return totals


def shown(times, patience):
    """Median, 90th percentile and longest; a failure (None) counts as the patience."""
    ordered = sorted(t if t is not None else patience for t in times)
    return "median %.3f s, p90 %.3f s, longest %.3f s (%d of %d failed)" % (
        statistics.median(ordered), ordered[int(0.9 * (len(ordered) - 1))], ordered[-1],
        sum(1 for t in times if t is None), len(times))


def beside_flood(args, cores, pid, log_text, honest, flood):
    """The honest client's times (honest() gives them, None for a failure) beside the busy
    loops on the daemon's cores alone, then beside the flood as well; what the flood did and
    cost the daemon."""
    outcome = {}
    busy = start_busy_loops(args.busy, cores)
    try:
        time.sleep(1.0)
        outcome["quiet"] = honest()
        log_start = len(log_text())
        overflows = listen_overflows()
        flood.start()
        try:
            time.sleep(args.settle)
            cpu = thread_cpu_seconds(pid, pid)
            begun = time.monotonic()
            outcome["flooded"] = honest()
            outcome["share"] = (thread_cpu_seconds(pid, pid) - cpu) / (time.monotonic() - begun)
            outcome["flood"] = flood.stop()
        finally:
            flood.end()
        outcome["overflows"] = listen_overflows() - overflows
    finally:
        stop_processes(busy)
    time.sleep(1.5)  # the last counted lines
    outcome["counted"] = counted(log_text()[log_start:])
    return outcome


def report(title, honest, outcome, patience):
    quiet_median = statistics.median(t if t is not None else patience for t in outcome["quiet"])
    flood_median = statistics.median(t if t is not None else patience for t in outcome["flooded"])
    print(title)
    print("  %s before the flood: %s" % (honest, shown(outcome["quiet"], patience)))
    print("  %s during the flood: %s" % (honest, shown(outcome["flooded"], patience)))
    print("  median during the flood %.1f times the one before; within 1 s: %s; within 20 times: %s" % (
        flood_median / max(quiet_median, 1e-6), "yes" if flood_median <= 1.0 else "NO",
        "yes" if flood_median <= 20 * quiet_median else "NO"))
    print("  flood: %s" % flood_text(outcome["flood"]))
    print("  accepting thread: %.0f%% of a processor while the client ran beside the flood; TcpExtListenOverflows "
          "during the flood: %d" % (100 * outcome["share"], outcome["overflows"]))
    print("  counted by the daemon: %s" % (", ".join("%s %d" % item for item in sorted(outcome["counted"].items()))
                                         or "nothing"))
    sys.stdout.flush()


def web(args, cores):
    os.environ["OXWSD"] = args.oxwsd
    standin = Standin()
    daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port}, log_level=3)
    patience = 120.0
    try:
        daemon.start()
        pin_process(daemon.process.pid, cores)
        _, answer = json_rpc(daemon, "Login", {"loginName": "demo", "password": "demo"})
        body = ('{"jsonrpc":"2.0","method":"GetDNSZones","params":{"session":"%s"},"id":1}' %
                answer["result"]["session"]).encode()

        def honest():
            answers = [command_on_new_connection(daemon.port, body, "127.0.0.1") for _ in range(args.requests)]
            return [taken if status == "200" else None for status, taken in answers]

        flood = Flood(args.workers, "127.0.0.1", daemon.port, lambda _: None, args.rate, args.reset)
        outcome = beside_flood(args, cores, daemon.process.pid, daemon.log_text, honest, flood)
    finally:
        daemon.stop()
        daemon.close()
        standin.stop()
    report("web: %d busy loops on cores %s; %.0f connections a second, each %s once connected, from %d processes" % (
        args.busy, sorted(cores), args.rate, "reset" if args.reset else "closed", args.workers),
        "a command on a new connection (200)", outcome, patience)


class AgentArguments:
    def __init__(self, program, port):
        self.agent = program
        self.port = port


def agent(args, cores):
    daemon = Agent(AgentArguments(args.agent, args.port), "::1")
    patience = 30.0
    try:
        pin_process(daemon.process.pid, cores)
        if timed_login("::1", daemon.port, "::1", patience) is None:
            raise RuntimeError("the first login failed")

        def honest():
            times = []
            for _ in range(args.tries):
                time.sleep(args.pause)
                times.append(timed_login("::1", daemon.port, "::1", patience))
            return times

        flood = Flood(args.workers, "::1", daemon.port,
                      lambda index: functools.partial(flood_source, index, args.workers), args.rate, True)
        outcome = beside_flood(args, cores, daemon.process.pid, daemon.log_text, honest, flood)
    finally:
        daemon.stop()
    report("agent: %d busy loops on cores %s; %.0f connections a second from ever new addresses, each reset once "
           "connected, from %d processes" % (args.busy, sorted(cores), args.rate, args.workers),
           "the known central server's login", outcome, patience)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--agent", default=os.path.join(ROOT, "build", "release", "oxupdaterd", "oxupdaterd"))
    parser.add_argument("--only", choices=("web", "agent"))
    parser.add_argument("--cores", default="", help="the daemon's two cores (default: the last two)")
    parser.add_argument("--busy", type=int, default=6, help="busy loops on the daemon's cores")
    parser.add_argument("--rate", type=float, default=1000.0)
    parser.add_argument("--workers", type=int, default=10)
    parser.add_argument("--reset", action="store_true", help="web: the flood resets instead of closing")
    parser.add_argument("--requests", type=int, default=40)
    parser.add_argument("--tries", type=int, default=8)
    parser.add_argument("--pause", type=float, default=0.5)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--port", type=int, default=14613)
    parser.add_argument("--no-namespace", action="store_true")
    args = parser.parse_args()
    online = sorted(os.sched_getaffinity(0))
    cores = {int(core) for core in args.cores.split(",")} if args.cores else set(online[-2:])
    # The run itself stays off the daemon's cores.
    os.sched_setaffinity(0, set(online) - cores)
    if not args.no_namespace:
        setup_namespace()
    if args.only in (None, "web"):
        web(args, cores)
    if args.only in (None, "agent"):
        agent(args, cores)
    return 0


if __name__ == "__main__":
    sys.exit(main())
