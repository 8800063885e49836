#!/usr/bin/env python3
"""Speed of the web services daemon against nginx, in one run on this machine.

1. Static file: wrk at 64 kept-alive connections against oxwsd (-web) and against nginx (one
   worker) serving the same file; requests per second and p99 latency, and their ratios.
2. CORS preflight: the same with OPTIONS requests, which both answer without a body.
3. Relayed JSON-RPC: a logged-in session sends a command that the daemon relays to the
   stand-in central server (tests/peer/central_standin.py); the daemon's own CPU time
   (user + system, from /proc) per answered request.
4. With --instructions (needs valgrind): the same command sent one at a time to a second
   daemon that runs under callgrind, as JSON-RPC and as SOAP; the user-space instructions it
   executes per relayed request of each. Unlike CPU time this figure does not move with the
   machine's load, so it shows what a change to the code did.

Run after ./scripts/run.sh has built build/release (or name the program with --oxwsd):
    python3 bench/oxwsd_speed.py [--duration 10] [--connections 64] [--size 4096] [--instructions]
Everything listens on the loopback address only; every load run is bounded by --duration.
"""

import argparse
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STANDIN = os.path.join(ROOT, "tests", "peer", "central_standin.py")
FILE_NAME = "bench.html"
PREFLIGHT_SCRIPT = """
wrk.method = "OPTIONS"
wrk.headers["Origin"] = "http://other.example"
wrk.headers["Access-Control-Request-Method"] = "POST"
wrk.headers["Access-Control-Request-Headers"] = "content-type"
"""
JSONRPC_SCRIPT = """
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"jsonrpc":"2.0","method":"GetDNSZones","params":{"session":"%s"},"id":1}'
"""
NGINX_CONFIG = """
worker_processes 1;
daemon off;
master_process on;
pid {base}/nginx.pid;
error_log {base}/nginx-error.log error;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    client_body_temp_path {base}/body;
    proxy_temp_path {base}/proxy;
    fastcgi_temp_path {base}/fastcgi;
    uwsgi_temp_path {base}/uwsgi;
    scgi_temp_path {base}/scgi;
    types {{ text/html html; }}
    keepalive_requests 1000000;
    server {{
        listen 127.0.0.1:{port};
        root {web};
        location / {{
            if ($request_method = OPTIONS) {{
                add_header Access-Control-Allow-Headers "Content-Type, Authorization";
                add_header Access-Control-Allow-Methods "OPTIONS, GET, PUT, POST, DELETE";
                add_header Access-Control-Allow-Origin "*";
                return 200;
            }}
        }}
    }}
}}
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, patience_s=60):
    deadline = time.monotonic() + patience_s
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("a server ended before it listened")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("no server on port %d" % port)


def cpu_seconds(pid):
    """User plus system CPU time of a process so far."""
    with open("/proc/%d/stat" % pid, encoding="ascii") as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def wrk(url, duration, connections, threads, script=None):
    """Requests per second, p99 latency in milliseconds, requests, non-2xx answers."""
    command = ["wrk", "-t%d" % threads, "-c%d" % connections, "-d%ds" % duration, "--latency", url]
    if script:
        command[1:1] = ["-s", script]
    output = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=duration + 60, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))
    p99 = re.search(r"\s99%\s+([\d.]+)(us|ms|s)", output)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    total = int(re.search(r"(\d+) requests in", output).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", output)
    failures = re.search(r"Socket errors: (.*)", output)
    if failures:
        print("   wrk socket errors:", failures.group(1))
    return rate, float(p99.group(1)) * scale, total, int(errors.group(1)) if errors else 0


def print_pair(title, ours, theirs):
    print("%s\n  oxwsd: %10.0f req/s  p99 %8.3f ms\n  nginx: %10.0f req/s  p99 %8.3f ms\n"
          "  ratio (oxwsd / nginx): throughput %.2f, p99 %.2f" %
          (title, ours[0], ours[1], theirs[0], theirs[1], ours[0] / theirs[0], ours[1] / theirs[1]))
    for name, result in (("oxwsd", ours), ("nginx", theirs)):
        if result[3]:
            print("  %s: %d answers were not 2xx" % (name, result[3]))


def json_rpc(url, body):
    request = urllib.request.Request(url, data=json.dumps(body).encode(), headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as answer:
        return json.loads(answer.read())


SOAP_BODY = ('<?xml version="1.0" encoding="UTF-8"?>\n<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
             '<soap:Body><GetDNSZones xmlns="http://www.kestrane.com/webservices/"><session>%s</session>'
             '</GetDNSZones></soap:Body></soap:Envelope>')


def relayed_instructions(program, data, requests):
    """User-space instructions per relayed request, counted by callgrind after a warm-up: of
    a JSON-RPC command and of the same command over SOAP, each sent one at a time."""
    port = free_port()
    output = os.path.join(data, "callgrind.out")
    daemon = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + output, program, "-f", "-4",
                               "-p", str(port), "-d", data, "-ll", "1"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(port, daemon, 300)
        url = "http://127.0.0.1:%d/json" % port
        login = json_rpc(url, {"jsonrpc": "2.0", "method": "login",
                               "params": {"loginName": "demo", "password": "demo"}, "id": 1})
        session = login["result"]["session"]
        forms = [
            ("JSON-RPC", "/json", "application/json",
             json.dumps({"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": session}, "id": 1}),
             lambda answer: "result" in json.loads(answer)),
            ("SOAP", "/Soap", "text/xml; charset=utf-8", SOAP_BODY % session,
             lambda answer: b"GetDNSZonesResponse" in answer and b"Fault" not in answer),
        ]
        # One kept-alive connection, as wrk's: the count is of relaying, not of connecting.
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        counts = {}
        for dump, (name, path, content_type, body, succeeded) in enumerate(forms, 1):
            def relay():
                connection.request("POST", path, body, {"Content-Type": content_type})
                if not succeeded(connection.getresponse().read()):
                    raise RuntimeError("a relayed %s command failed under callgrind" % name)

            for _ in range(20):
                relay()
            subprocess.run(["callgrind_control", "-z", str(daemon.pid)], stdout=subprocess.DEVNULL, check=True)
            for _ in range(requests):
                relay()
            subprocess.run(["callgrind_control", "-d", "measured", str(daemon.pid)], stdout=subprocess.DEVNULL,
                           check=True)
            with open("%s.%d" % (output, dump), encoding="utf-8") as handle:
                counts[name] = int(re.search(r"^summary: (\d+)", handle.read(), re.M).group(1)) / requests
        connection.close()
        return counts
    finally:
        daemon.send_signal(signal.SIGTERM)
        try:
            daemon.wait(timeout=120)
        except subprocess.TimeoutExpired:
            daemon.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--duration", type=int, default=10, help="seconds of each wrk run")
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--threads", type=int, default=4, help="wrk threads")
    parser.add_argument("--size", type=int, default=4096, help="bytes of the static file")
    parser.add_argument("--relay-connections", type=int, default=4, help="wrk connections of the JSON-RPC run")
    parser.add_argument("--instructions", action="store_true",
                        help="also count the daemon's instructions per relayed request under callgrind (valgrind)")
    args = parser.parse_args()
    for tool in ("wrk", "nginx"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            sys.exit("%s is missing: run scripts/setup.sh" % tool)

    base = tempfile.mkdtemp(prefix="oxwsd-speed-")
    # nginx's worker runs as another user: the file must be readable for it.
    os.chmod(base, 0o755)
    processes = []
    try:
        web = os.path.join(base, "web")
        data = os.path.join(base, "data")
        os.makedirs(web)
        os.makedirs(data)
        with open(os.path.join(web, FILE_NAME), "wb") as handle:
            handle.write((b"<p>" + b"x" * args.size)[:args.size])

        standin = subprocess.Popen([sys.executable, "-B", STANDIN, "--host", "127.0.0.1", "--port", "0"],
                                   stdout=subprocess.PIPE, text=True)
        processes.append(standin)
        standin_port = int(standin.stdout.readline().split()[1])
        with open(os.path.join(data, "preferences.cfg"), "w", encoding="utf-8") as handle:
            handle.write('<DefaultCentralServer value="127.0.0.1:%d" />\n' % standin_port)

        ours_port = free_port()
        daemon = subprocess.Popen([args.oxwsd, "-f", "-4", "-p", str(ours_port), "-d", data, "-web", web, "-ll", "1"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(daemon)
        theirs_port = free_port()
        for folder in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(base, folder))
        config = os.path.join(base, "nginx.conf")
        with open(config, "w", encoding="utf-8") as handle:
            handle.write(NGINX_CONFIG.format(base=base, port=theirs_port, web=web))
        nginx = subprocess.Popen([shutil.which("nginx") or "/usr/sbin/nginx", "-c", config, "-p", base],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(nginx)
        wait_for_port(ours_port, daemon)
        wait_for_port(theirs_port, nginx)

        preflight = os.path.join(base, "preflight.lua")
        with open(preflight, "w", encoding="utf-8") as handle:
            handle.write(PREFLIGHT_SCRIPT)
        print("wrk: %d connections, %d threads, %d s per run; static file of %d bytes" %
              (args.connections, args.threads, args.duration, args.size))
        runs = {}
        for name, port in (("oxwsd", ours_port), ("nginx", theirs_port)):
            url = "http://127.0.0.1:%d/%s" % (port, FILE_NAME)
            runs[name, "static"] = wrk(url, args.duration, args.connections, args.threads)
            runs[name, "preflight"] = wrk(url, args.duration, args.connections, args.threads, preflight)
        print_pair("Static file", runs["oxwsd", "static"], runs["nginx", "static"])
        print_pair("CORS preflight (OPTIONS)", runs["oxwsd", "preflight"], runs["nginx", "preflight"])

        # Relayed JSON-RPC: one session, its commands relayed to the stand-in.
        json_url = "http://127.0.0.1:%d/json" % ours_port
        try:
            login = json_rpc(json_url, {"jsonrpc": "2.0", "method": "login",
                                        "params": {"loginName": "demo", "password": "demo"}, "id": 1})
        except urllib.error.HTTPError as error:
            print("Relayed JSON-RPC: the login was answered %d" % error.code)
            return
        session = login.get("result", {}).get("session")
        if not session:
            print("Relayed JSON-RPC: no session (%s)" % login)
            return
        check = json_rpc(json_url, {"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": session}, "id": 1})
        if "result" not in check:
            print("Relayed JSON-RPC: the command failed (%s)" % check)
            return
        script = os.path.join(base, "jsonrpc.lua")
        with open(script, "w", encoding="utf-8") as handle:
            handle.write(JSONRPC_SCRIPT % session)
        before = cpu_seconds(daemon.pid)
        rate, p99, total, errors = wrk(json_url, args.duration, args.relay_connections, 1, script)
        used = cpu_seconds(daemon.pid) - before
        print("Relayed JSON-RPC (GetDNSZones over one session, %d connections)\n"
              "  %d requests, %.0f req/s, p99 %.3f ms; daemon CPU %.3f s = %.1f us per request%s" %
              (args.relay_connections, total, rate, p99, used, used / total * 1e6 if total else 0.0,
               ", %d not 2xx" % errors if errors else ""))
        if args.instructions:
            if not shutil.which("valgrind"):
                print("Instructions per relayed request: valgrind is missing")
                return
            counted = os.path.join(base, "counted")
            os.makedirs(counted)
            shutil.copy(os.path.join(data, "preferences.cfg"), counted)
            requests = 200
            for name, per_request in relayed_instructions(args.oxwsd, counted, requests).items():
                print("Instructions per relayed %s request (callgrind, %d requests one at a time): %.0f" %
                      (name, requests, per_request))
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
