#!/usr/bin/env python3
"""A central server's logins while strangers flood the update agent with plain connects that
never send a byte, and what the flood costs the agent's accepting thread.

Run as root in a network namespace of its own (it adds addresses to the loopback device
there), after a release build of the agent:

  unshare -n python3 bench/ua_flood.py --agent build/release/oxupdaterd/oxupdaterd

For each family it starts the agent on the loopback address; a central server logs in
once from that address (known from then on). Then the flood: --rate connects a second
(6000), from --ipv4-sources loopback addresses (384) or --ipv6-sources /64 networks on
the loopback device (768), in turn; each connection is held until the agent closes it
(at most --hold seconds) and never sends a byte. After --settle seconds a central server
logs in --tries times from the known address, then --tries times from new addresses, each
on a new connection, --pause seconds apart. It prints, per family:

  - the time of each login, and how many came within 1 s (known address) and 5 s (new);
  - the median of the known address's logins against that of as many logins made from it
    before the flood (its quiet time in the same run);
  - how many connections waited in the listening socket's queue while the logins were made
    (its LISTEN row's receive queue in /proc/net/tcp, sampled every 20 ms: median and most);
  - the accepting thread's processor time (the agent's main thread, /proc/<pid>/task/
    <pid>/stat) over the flood, divided by the connections it took, and the share of
    those it refused as it accepted them (the "under penalty" lines of its log);
  - the listen queue's overflows in the namespace (TcpExtListenOverflows of
    /proc/net/netstat) before and after;
  - the flood's connects: made, connected, closed by the agent, left unanswered.

The flood runs in --workers processes (3), each with its share of the rate and of the
sources.

With --fill N (IPv6 only) the agent's penalty records are filled first: one connection
from each of N other /64 networks (fd01::/32, routed to the loopback device), closed as
soon as it is connected, as an attacker with a /48 would fill them before the flood.

With --neighbours (IPv6 only) the new addresses from which the central server logs in lie
in the first flood network (fd00:0:0:1::c0, ...: a stranger's neighbours; run it with
--ipv6-sources 1 for a stranger at one address of the central server's /64).

With --kind sessions the flood's connections are a central server's own exchanges
before a login instead of plain connects: the secure handshake, a Connect answered, and
the connection closed in order, one after the other in each worker (as fast as it goes,
at most --rate a second in all). It prints how many were served and how many refused,
and the agent's whole processor time per session served.
"""

import argparse
import errno
import multiprocessing
import os
import resource
import select
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "peer"))

import oxnetobjects as net  # noqa: E402
import oxsecure  # noqa: E402
from ua_central import Central  # noqa: E402

FINGERPRINT = "3F:2A:central-one"
IP_BIND_ADDRESS_NO_PORT = 24
REFUSED_LINE = "Connections refused, the address is under penalty: "
# Connects that the agent's queue has not answered within this long are given up.
CONNECT_PATIENCE_S = 3.0


def ipv4_sources(count, third=1):
    return ["127.%d.%d.%d" % (third, i // 250, 1 + i % 250) for i in range(count)]


def ipv6_network(number):
    return "fd00:0:0:%x::1" % number


def neighbour(number):
    """An address of the first flood network other than the flood's own."""
    return "fd00:0:0:1::%x" % (0xC0 + number)


FILL_PREFIX = "fd01::/32"


def fill_network(number):
    return "fd01:0:%x:%x::1" % (number >> 16, number & 0xFFFF)


def setup_namespace(args):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    if args.fill:
        # Any address of the prefix is local and may be bound without being added.
        subprocess.run(["ip", "-6", "route", "add", "local", FILL_PREFIX, "dev", "lo"], check=True)
        with open("/proc/sys/net/ipv6/ip_nonlocal_bind", "w", encoding="ascii") as nonlocal_bind:
            nonlocal_bind.write("1")
    networks = list(range(1, args.ipv6_sources + 1)) + list(range(0x1000, 0x1000 + args.tries))
    addresses = [ipv6_network(n) for n in networks] + [neighbour(i) for i in range(args.tries)]
    batch = "".join("addr add %s/64 dev lo nodad\n" % address for address in addresses)
    subprocess.run(["ip", "-6", "-batch", "-"], input=batch, text=True, check=True)


def listen_overflows():
    with open("/proc/net/netstat", encoding="ascii") as netstat:
        lines = netstat.read().split("\n")
    for names, values in zip(lines[::2], lines[1::2]):
        if names.startswith("TcpExt:"):
            return int(dict(zip(names.split()[1:], values.split()[1:]))["ListenOverflows"])
    return 0


def listen_queue(port, family):
    """The connections that wait in the accept queue of the listener on the port."""
    table = "/proc/net/tcp6" if family == "IPv6" else "/proc/net/tcp"
    with open(table, encoding="ascii") as lines:
        next(lines)
        waiting = 0
        for line in lines:
            fields = line.split()
            if fields[3] == "0A" and int(fields[1].rpartition(":")[2], 16) == port:
                waiting += int(fields[4].split(":")[1], 16)
    return waiting


class QueueWatch:
    """Samples the listening queue every 20 ms while it runs."""

    def __init__(self, port, family):
        self.port, self.family = port, family
        self.samples = []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.done.wait(0.02):
            self.samples.append(listen_queue(self.port, self.family))

    def stop(self):
        self.done.set()
        self.thread.join()
        return (statistics.median(self.samples), max(self.samples)) if self.samples else (0, 0)


def thread_cpu_seconds(pid, tid=None):
    """A thread's processor time; the whole process's without a thread."""
    path = "/proc/%d/stat" % pid if tid is None else "/proc/%d/task/%d/stat" % (pid, tid)
    with open(path, encoding="ascii") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def flood(host, port, sources, rate, seconds, hold, results):
    """One worker: rate connects a second for the given seconds, from the sources in turn
    (a list, or a function that gives the source of connection n). A worker that falls
    behind its schedule by more than half a second skips what it missed (counted), so that
    it never piles up work it cannot do. A hold of 0 resets each connection as soon as it
    is connected."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    source_of = sources if callable(sources) else lambda n: sources[n % len(sources)]
    reset = struct.pack("ii", 1, 0)
    poller = select.epoll()
    open_sockets = {}  # fd -> [socket, opened at, connected]
    stats = {"made": 0, "connected": 0, "closed": 0, "unanswered": 0, "failed": 0, "skipped": 0}
    start = time.monotonic()
    end = start + seconds
    scheduled = 0
    turn = 0
    last_sweep = start
    while True:
        now = time.monotonic()
        if now >= end:
            break
        due = int((now - start) * rate) - scheduled
        if due > rate / 2:
            stats["skipped"] += due - int(rate / 2)
            scheduled += due - int(rate / 2)
            due = int(rate / 2)
        for _ in range(min(due, 256)):
            scheduled += 1
            try:
                sock = socket.socket(family, socket.SOCK_STREAM | socket.SOCK_NONBLOCK)
            except OSError:
                # No descriptor left: the agent holds too many of them open.
                stats["failed"] += 1
                continue
            sock.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
            try:
                sock.bind((source_of(turn), 0))
                turn += 1
                result = sock.connect_ex((host, port))
            except OSError:
                sock.close()
                stats["failed"] += 1
                continue
            stats["made"] += 1
            if result not in (0, errno.EINPROGRESS):
                sock.close()
                stats["failed"] += 1
                continue
            open_sockets[sock.fileno()] = [sock, now, False]
            poller.register(sock.fileno(), select.EPOLLOUT | select.EPOLLIN | select.EPOLLRDHUP)
        for fd, events in poller.poll(0.002):
            entry = open_sockets[fd]
            if not entry[2] and events & select.EPOLLOUT and not events & (select.EPOLLERR | select.EPOLLHUP):
                stats["connected"] += 1
                entry[2] = True
                if hold <= 0:
                    entry[0].setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, reset)
                    poller.unregister(fd)
                    entry[0].close()
                    del open_sockets[fd]
                    continue
                poller.modify(fd, select.EPOLLIN | select.EPOLLRDHUP)
                if not events & (select.EPOLLIN | select.EPOLLRDHUP):
                    continue
            if events & (select.EPOLLIN | select.EPOLLRDHUP | select.EPOLLHUP | select.EPOLLERR):
                stats["closed" if entry[2] else "failed"] += 1
                poller.unregister(fd)
                entry[0].close()
                del open_sockets[fd]
        # Connects the queue never answered, and connections held long enough.
        if now - last_sweep >= 0.5:
            last_sweep = now
            for fd, (sock, opened, connected) in list(open_sockets.items()):
                if now - opened > (hold if connected else CONNECT_PATIENCE_S):
                    stats["closed" if connected else "unanswered"] += 1
                    poller.unregister(fd)
                    sock.close()
                    del open_sockets[fd]
    stats["held at the end"] = sum(1 for entry in open_sockets.values() if entry[2])
    stats["pending at the end"] = len(open_sockets) - stats["held at the end"]
    for entry in open_sockets.values():
        entry[0].close()
    results.put(stats)


def gathered(workers, results, seconds):
    """Waits for the flood's workers, which run for the given seconds, and adds up their
    counts."""
    stats = {}
    for worker in workers:
        worker.join(seconds + 600)
        if worker.exitcode != 0:
            raise RuntimeError("a flood worker ended with %s" % worker.exitcode)
        for key, value in results.get(timeout=10).items():
            stats[key] = stats.get(key, 0) + value
    return stats


def sessions(host, port, sources, rate, seconds, hold, results):
    """One worker of --kind sessions: a handshake, a Connect and an orderly close, one
    after the other, from the sources in turn, at most rate a second."""
    stats = {"served": 0, "refused": 0}
    start = time.monotonic()
    done = 0
    while time.monotonic() < start + seconds:
        if done >= (time.monotonic() - start) * rate:
            time.sleep(0.001)
            continue
        source = sources[done % len(sources)]
        done += 1
        try:
            sock = oxsecure.connect(port, host=host, timeout=CONNECT_PATIENCE_S, source=source)
            central = Central(port, channel=oxsecure.client_handshake(sock, encrypt=True, compress=False))
            try:
                answer = central.request(net.CONNECT, b"\0")
            finally:
                central.close()
            stats["served" if answer.error == 0 else "refused"] += 1
        except (OSError, oxsecure.ProtocolError, net.ProtocolError):
            stats["refused"] += 1
    results.put(stats)


class Agent:
    def __init__(self, args, host):
        self.dir = tempfile.mkdtemp(prefix="ua_flood.")
        self.data = os.path.join(self.dir, "data")
        for folder in (self.data, os.path.join(self.dir, "root"), os.path.join(self.dir, "tmp")):
            os.makedirs(folder)
        self.log = os.path.join(self.dir, "agent.log")
        self.host = host
        self.port = args.port
        environment = dict(os.environ, TMPDIR=os.path.join(self.dir, "tmp"),
                           OX_SYSTEM_ROOT=os.path.join(self.dir, "root"))
        # Without a host, on every address of both families.
        listen = ["-a", host] if host else []
        self.process = subprocess.Popen([args.agent, "-f", "-d", self.data] + listen + ["-p", str(self.port),
                                         "-ll", "2", "-lf", self.log], env=environment)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if "Listening started" in self.log_text():
                return
            time.sleep(0.1)
        raise RuntimeError("the agent did not start")

    def log_text(self):
        try:
            with open(self.log, errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""

    def accepting_cpu(self):
        return thread_cpu_seconds(self.process.pid, self.process.pid)

    def cpu(self):
        return thread_cpu_seconds(self.process.pid)

    def stop(self):
        self.process.terminate()
        self.process.wait(60)
        shutil.rmtree(self.dir, ignore_errors=True)


def refused_since(text):
    total = 0
    for line in text.split("\n"):
        at = line.find(REFUSED_LINE)
        if at >= 0:
            total += int(line[at + len(REFUSED_LINE):].split()[0])
    return total


def timed_login(host, port, source, patience):
    """Seconds until the login was answered 0; None when it failed or took longer."""
    start = time.monotonic()
    try:
        sock = oxsecure.connect(port, host=host, timeout=patience, source=source)
        central = Central(port, channel=oxsecure.client_handshake(sock, encrypt=True, compress=False))
        try:
            answer = central.request(net.CONNECT, b"\0")
            if not answer.error:
                answer = central.login(FINGERPRINT)
        finally:
            central.close()
        return time.monotonic() - start if answer.error == 0 else None
    except (OSError, oxsecure.ProtocolError, net.ProtocolError):
        return None


def fill(host, port, count):
    """One connection from each of count networks, closed once connected: an end before a
    login each. Returns how many were connected."""
    connected = 0
    for number in range(count):
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as sock:
            sock.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
            sock.settimeout(CONNECT_PATIENCE_S)
            sock.bind((fill_network(number), 0))
            try:
                sock.connect((host, port))
                connected += 1
            except OSError:
                pass
    return connected


def run(args, family):
    host = "::1" if family == "IPv6" else "127.0.0.1"
    sources = ([ipv6_network(n) for n in range(1, args.ipv6_sources + 1)] if family == "IPv6"
               else ipv4_sources(args.ipv4_sources))
    if family == "IPv6":
        new_sources = [(neighbour if args.neighbours else lambda i: ipv6_network(0x1000 + i))(i)
                       for i in range(args.tries)]
    else:
        new_sources = ipv4_sources(args.tries, third=200)
    agent = Agent(args, host)
    workers = []
    try:
        if timed_login(host, agent.port, host, 10.0) is None:
            raise RuntimeError("the first login failed")
        quiet = []
        for _ in range(args.tries):
            time.sleep(args.pause)
            quiet.append(timed_login(host, agent.port, host, 30.0))
        if args.fill and family == "IPv6":
            print("  filled the penalty records from %d of %d networks" % (fill(host, agent.port, args.fill), args.fill),
                  flush=True)
        overflows = listen_overflows()
        cpu = agent.accepting_cpu()
        process_cpu = agent.cpu()
        log_start = len(agent.log_text())
        seconds = args.settle + 2 * args.tries * (args.pause + 5.0) + 5.0
        results = multiprocessing.Queue()
        # No more workers than sources: each floods from a share of them.
        worker_count = min(args.workers, len(sources))
        for index in range(worker_count):
            share = sources[index::worker_count]
            worker = multiprocessing.Process(target=sessions if args.kind == "sessions" else flood,
                                             args=(host, agent.port, share, args.rate / worker_count, seconds,
                                                   args.hold, results))
            worker.start()
            workers.append(worker)
        time.sleep(args.settle)
        # The logins' window: what the flood cost while they were made.
        window = {"cpu": agent.accepting_cpu(), "overflows": listen_overflows(), "log": len(agent.log_text()),
                  "start": time.monotonic()}
        watch = QueueWatch(agent.port, family)
        known = []
        for _ in range(args.tries):
            time.sleep(args.pause)
            known.append(timed_login(host, agent.port, host, 30.0))
        new = []
        for source in new_sources:
            time.sleep(args.pause)
            new.append(timed_login(host, agent.port, source, 30.0))
        window["queue"] = watch.stop()
        window["seconds"] = time.monotonic() - window["start"]
        window["cpu"] = agent.accepting_cpu() - window["cpu"]
        window["overflows"] = listen_overflows() - window["overflows"]
        window_end = len(agent.log_text())
        stats = gathered(workers, results, seconds)
        cpu = agent.accepting_cpu() - cpu
        stats["agent processor"] = agent.cpu() - process_cpu
        overflows_after = listen_overflows()
        time.sleep(2.0)  # the last counted lines
        log = agent.log_text()
        refused = refused_since(log[log_start:])
        window["refused"] = refused_since(log[window["log"]:window_end])
        return quiet, known, new, stats, cpu, refused, overflows, overflows_after, window
    finally:
        for worker in workers:
            if worker.is_alive():
                worker.terminate()
        agent.stop()


def shown(times):
    return " ".join("%.2f" % t if t is not None else "failed" for t in times)


def median(times):
    """The median, a failed login counting as the longest wait (30 s)."""
    return statistics.median([t if t is not None else 30.0 for t in times])


def within(times, limit):
    return sum(1 for t in times if t is not None and t <= limit)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--agent", required=True)
    parser.add_argument("--port", type=int, default=14603)
    parser.add_argument("--rate", type=float, default=6000.0)
    parser.add_argument("--ipv4-sources", type=int, default=384)
    parser.add_argument("--ipv6-sources", type=int, default=768)
    parser.add_argument("--families", default="IPv4,IPv6")
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--hold", type=float, default=30.0)
    parser.add_argument("--settle", type=float, default=10.0)
    parser.add_argument("--tries", type=int, default=10)
    parser.add_argument("--pause", type=float, default=1.0)
    parser.add_argument("--no-namespace", action="store_true")
    parser.add_argument("--fill", type=int, default=0)
    parser.add_argument("--neighbours", action="store_true")
    parser.add_argument("--kind", choices=["connects", "sessions"], default="connects")
    args = parser.parse_args()
    if not args.no_namespace:
        setup_namespace(args)
    for family in args.families.split(","):
        quiet, known, new, stats, cpu, refused, before, after, window = run(args, family)
        took = stats.get("connected", 0) + stats.get("served", 0) + stats.get("refused", 0)
        process_cpu = stats.pop("agent processor")
        print("%s, %d connects a second from %d sources:" % (
            family, args.rate, args.ipv6_sources if family == "IPv6" else args.ipv4_sources))
        print("  known address: %d of %d within 1 s (%s)" % (within(known, 1.0), len(known), shown(known)))
        print("  known address before the flood: %s" % shown(quiet))
        print("  known address, median: %.3f s before the flood, %.3f s during it (%.1f times)" % (
            median(quiet), median(known), median(known) / max(median(quiet), 1e-6)))
        print("  new addresses: %d of %d within 5 s (%s)" % (within(new, 5.0), len(new), shown(new)))
        print("  listening queue while the logins were made: median %d, most %d" % window["queue"])
        print("  flood: %s" % ", ".join("%s %d" % item for item in sorted(stats.items())))
        if args.kind == "sessions":
            print("  agent, whole flood: %.2f s of processor, %.2f ms per session served" % (
                process_cpu, 1e3 * process_cpu / stats["served"] if stats["served"] else 0.0))
        print("  accepting thread, whole flood: %.2f s of processor for %d connections the flood had answered, %d "
              "refused at accept (%.1f us each)" % (cpu, took, refused, 1e6 * cpu / took if took else 0.0))
        print("  accepting thread, while the logins were made (%.0f s): %.2f s of processor, %d refused at accept "
              "(%.1f us each, all it did counted against them)" % (
                  window["seconds"], window["cpu"], window["refused"],
                  1e6 * window["cpu"] / window["refused"] if window["refused"] else 0.0))
        print("  TcpExtListenOverflows: %d before, %d after; %d while the logins were made" % (
            before, after, window["overflows"]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
