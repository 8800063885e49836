#!/usr/bin/env python3
"""The web services daemon's CPU per byte of a request, by the shape of its body, against a
plain body of the same size, in one run on this machine (a fresh stand-in central server
and a fresh daemon, default preferences).

Shapes whose cost once grew faster than their bytes:
- long key: a JSON member whose name is most of the body, holding an array of ones (each
  element's field name once copied the whole name);
- deep names: JSON objects nested 400 deep, each member name a 400th of the body;
- attributes: SOAP elements each with the most attributes an element may have, their names
  long;
- query x members: a JSON-RPC command with tens of thousands of members and a query with
  thousands of parameters (each parameter once looked through every member);
- href fan: a SOAP command of references to one multi-reference of 64 small elements, each
  reference getting a copy of them, until the copies reach their bound (refused, 6001);
- href chain: a SOAP command of references to the first of as many multi-references, each
  a reference to the next, the last holding a short value: every reference is followed to
  the end of the chain (each link's end is found once).
The plain body carries the same bytes as one text.

A reference shape beside them: the members of "query x members" without the query.

Two standings: a stranger (wrong Basic credentials, which raise a stranger's tree limit;
the body 64 KB and ending in a character the central server cannot take, so that it is
refused before any login), and a known client (a session in the query: the stranger's
64 KB bodies, and 1 MB bodies relayed to the stand-in). Each case is sent until its
requests have taken --cpu-s of the daemon's CPU (user + system, /proc) or --most requests;
printed: microseconds of CPU per KB, and the ratio to the plain body listed last before it
(of its standing and size).

The daemon first serves one plain 1 MB command, as a daemon that has served any request
does: the allocator then keeps freed memory for the next request (glibc raises its trim
threshold once it frees a large block), instead of giving every request's memory back to the
system and faulting it in again for the next one, a cost of pages, not of bytes, that in some
virtual machines outweighs the work on the request itself.

  bench/request_cost.py [--oxwsd build/release/oxwsd/oxwsd] [--cpu-s 1.0]
"""

import argparse
import base64
import json
import os
import socket
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "oxwsd", "e2e"))

from oxwsd_run import Daemon, Standin, json_rpc, raw_exchange  # noqa: E402

KB = 1024
NOT_CARRIED = '"z":"\\u0100"'  # refused by the text pass, before any login
MOST_ATTRIBUTES = 64  # oxXMLUtil::kMaxAttributes
# As many as a request line of 16 KB holds beside the session.
QUERY_PARAMETERS = 2600


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def json_call(params_text):
    return ('{"jsonrpc":"2.0","method":"GetDNSZones","params":{%s},"id":1}' % params_text).encode()


def padded(make, size):
    """make(n) for the n that brings the body to about size bytes."""
    # make(n) grows by about the same bytes with each n.
    step = max(1, len(make(2)) - len(make(1)))
    low, high = 0, max(1, (size - len(make(0))) // step + 2)
    while low < high:
        middle = (low + high + 1) // 2
        if len(make(middle)) <= size:
            low = middle
        else:
            high = middle - 1
    return make(low)


def long_key(size, items, tail):
    ones = ",".join(["1"] * items)
    return padded(lambda n: json_call('"%s":[%s]%s' % ("k" * n, ones, tail)), size)


def deep_names(size, levels, tail):
    def make(n):
        name = "d" * max(1, n)
        return json_call("".join('"%s%d":{' % (name, i) for i in range(levels)) + '"x":1' + "}" * levels + tail)
    return padded(lambda n: make(n // levels), size)


def query_members(size, parameters):
    """A command of members "m0", "m1"... and a query of as many parameters as a request line
    holds: names of three characters, each "abc=1"."""
    members = padded(lambda n: json_call(",".join('"m%d":1' % i for i in range(n))), size)
    letters = "abcdefghijklmnopqrstuvwxyz"
    names = [a + b + c for a in letters for b in letters for c in letters][:parameters]
    return members, "&".join(name + "=1" for name in names)


def plain(size, tail):
    return padded(lambda n: json_call('"filter":"%s"%s' % ("p" * n, tail)), size)


def soap_attributes(size, session):
    def make(n):
        names = ["a%d%s" % (i, "n" * 200) for i in range(MOST_ATTRIBUTES)]
        element = "<e " + " ".join('%s="v"' % name for name in names) + "/>"
        return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/'
                'envelope/"><soap:Body><GetDNSZones xmlns="http://www.kestrane.com/webservices/">%s%s'
                '</GetDNSZones></soap:Body></soap:Envelope>' % (session, element * n)).encode()
    return padded(make, size)


def soap_call(inside, beside=""):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/'
            'envelope/"><soap:Body><GetDNSZones xmlns="http://www.kestrane.com/webservices/">%s</GetDNSZones>%s'
            '</soap:Body></soap:Envelope>' % (inside, beside)).encode()


def href_fan(size, session, tail):
    target = '<multiRef id="t">%s</multiRef>' % ("<a/>" * 64)
    return padded(lambda n: soap_call(session + '<r href="#t"/>' * n + tail, target), size)


def href_chain(size, session):
    def make(n):
        links = "".join('<m id="c%d" href="#c%d"/>' % (i, i + 1) for i in range(n)) + '<m id="c%d">v</m>' % n
        return soap_call(session + '<r href="#c0"/>' * n, links)
    return padded(make, size)


def request(path, body, content_type, authorization=None):
    head = ["POST %s HTTP/1.1" % path, "Host: 127.0.0.1", "Content-Type: " + content_type,
            "Content-Length: %d" % len(body), "Connection: close"]
    if authorization:
        head.append("Authorization: " + authorization)
    return ("\r\n".join(head) + "\r\n\r\n").encode() + body


def cost(daemon, raw, most, cpu_floor_s, patience_s):
    """Mean CPU seconds per request, and the status line of the last answer."""
    spent = 0.0
    status = ""
    for count in range(1, most + 1):
        before = cpu_seconds(daemon.process.pid)
        with socket.create_connection(("127.0.0.1", daemon.port), timeout=patience_s) as connection:
            answer = raw_exchange(connection, raw, patience_s=patience_s)
        spent += cpu_seconds(daemon.process.pid) - before
        status = answer.split(b"\r\n", 1)[0].decode("latin-1")
        if spent >= cpu_floor_s:
            break
    return spent / count, status


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--oxwsd", default=os.path.join(ROOT, "build", "release", "oxwsd", "oxwsd"))
    parser.add_argument("--cpu-s", type=float, default=1.0)
    parser.add_argument("--most", type=int, default=200)
    parser.add_argument("--patience-s", type=float, default=600, help="longest wait for one answer")
    parser.add_argument("--shapes", default="", help="only the shapes whose names hold this text (and plain)")
    arguments = parser.parse_args()

    standin = Standin()
    os.environ["OXWSD"] = arguments.oxwsd
    daemon = Daemon(preferences={"DefaultCentralServer": "127.0.0.1:%d" % standin.port})
    daemon.start()
    try:
        _, answer = json_rpc(daemon, "login", {"loginName": "demo", "password": "demo"})
        session = answer["result"]["session"]
        wrong = "Basic " + base64.b64encode(b"demo:wrong").decode()
        json_type = "application/json"
        stranger_size = 64 * KB - 1024
        known_size = 1024 * KB
        members, query = query_members(known_size, QUERY_PARAMETERS)
        # The warm-up: see the description above.
        known_plain = request("/json?session=" + session, plain(known_size, ""), json_type)
        with socket.create_connection(("127.0.0.1", daemon.port), timeout=arguments.patience_s) as connection:
            raw_exchange(connection, known_plain, patience_s=arguments.patience_s)
        known_path = "/json?session=" + session
        cases = [
            ("stranger", "plain", request("/json", plain(stranger_size, "," + NOT_CARRIED), json_type, wrong)),
            ("stranger", "long key, 3000 items",
             request("/json", long_key(stranger_size, 3000, "," + NOT_CARRIED), json_type, wrong)),
            ("stranger", "deep names, 400 levels",
             request("/json", deep_names(stranger_size, 400, "," + NOT_CARRIED), json_type, wrong)),
            # The stranger's bodies from a known client, against a plain body of their size.
            ("known", "plain", request(known_path, plain(stranger_size, "," + NOT_CARRIED), json_type)),
            ("known", "long key, 3000 items",
             request(known_path, long_key(stranger_size, 3000, "," + NOT_CARRIED), json_type)),
            ("known", "plain", known_plain),
            ("known", "long key, 1000 items",
             request(known_path, long_key(known_size, 1000, ""), json_type)),
            ("known", "long key, 30000 items",
             request(known_path, long_key(known_size, 30000, ""), json_type)),
            ("known", "deep names, 400 levels",
             request(known_path, deep_names(known_size, 400, ""), json_type)),
            ("known", "attributes, %d a element" % MOST_ATTRIBUTES,
             request("/Soap", soap_attributes(known_size, "<session>%s</session>" % session), "text/xml")),
            ("stranger", "href fan", request("/Soap", href_fan(stranger_size, "", "<z>\u0100</z>"), "text/xml", wrong)),
            ("known", "href fan", request("/Soap", href_fan(known_size, "<session>%s</session>" % session, ""),
                                          "text/xml")),
            ("known", "href chain", request("/Soap", href_chain(known_size, "<session>%s</session>" % session),
                                            "text/xml")),
            ("known", "members of the query case, no query", request(known_path, members, json_type)),
            ("known", "%d query parameters x members" % QUERY_PARAMETERS,
             request("/json?session=%s&%s" % (session, query), members, json_type)),
        ]
        plain_cost = {}
        print("%-9s %-38s %9s %12s %7s  %s" % ("standing", "shape", "bytes", "us CPU/KB", "ratio", "answer"))
        for standing, shape, raw in cases:
            if shape != "plain" and arguments.shapes not in shape:
                continue
            try:
                seconds, status = cost(daemon, raw, arguments.most, arguments.cpu_s, arguments.patience_s)
            except TimeoutError:
                print("%-9s %-38s %9d  no answer within %.0f s: the daemon is busy with it, the rest is not "
                      "measured" % (standing, shape, len(raw), arguments.patience_s))
                break
            per_kb = seconds * 1e6 / (len(raw) / KB)
            if shape == "plain":
                plain_cost[standing] = per_kb
            print("%-9s %-38s %9d %12.1f %7.2f  %s" % (standing, shape, len(raw), per_kb, per_kb / plain_cost[standing],
                                                      status))
            sys.stdout.flush()
    finally:
        daemon.stop()
        daemon.close()
        standin.stop()


if __name__ == "__main__":
    main()
