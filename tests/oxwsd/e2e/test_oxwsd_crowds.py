"""oxwsd's connection slots under crowds of more connections than there are slots, beside the
clients users have: every request that arrived is answered, served or refused with 503 and a
Retry-After that the client's library reads, and never closed without a word; a client that
holds a session goes before strangers. Counts, not times, decide: each test waits for the
answers it expects as events."""

import base64
import collections
import json
import socket
import threading
import unittest

import requests
import requests.adapters

from oxwsd_run import DaemonTestCase, Standin, json_rpc, raw_exchange, scaled, split_answer, wait_until
from test_oxwsd_slots import (HANG_S, MAX_CONNECTIONS, PER_ADDRESS, Flood, LoginFlood, assert_told_to_come_again,
                              closed_with_an_answer,
                              connect, timed_login)

# The trusted proxy of the default settings.
PROXY = "127.0.0.1"


class FromSource(requests.adapters.HTTPAdapter):
    """Connections of a requests session from a loopback address of our choice, each request
    on a new one, as a client that does not keep them."""

    def __init__(self, source):
        self.source = source
        super().__init__(pool_maxsize=1, max_retries=0)

    def init_poolmanager(self, *arguments, **options):
        options["source_address"] = (self.source, 0)
        super().init_poolmanager(*arguments, **options)


def client_from(source):
    session = requests.Session()
    adapter = FromSource(source)
    session.mount("http://", adapter)
    session.headers["Connection"] = "close"
    return session


class Outcomes:
    """What the requests of a client came to: the statuses of the answers, a Retry-After
    missing from a 503 or below 1, and requests that got no answer at all."""

    def __init__(self):
        self.lock = threading.Lock()
        self.statuses = collections.Counter()
        self.without_retry = 0
        self.unanswered = []

    def take(self, call):
        """Runs the request; notes its answer, or its failure."""
        try:
            answer = call()
        except requests.RequestException as error:
            with self.lock:
                self.unanswered.append(repr(error))
            return None
        with self.lock:
            self.statuses[answer.status_code] += 1
            if answer.status_code == 503 and int(answer.headers.get("Retry-After", "0")) < 1:
                self.without_retry += 1
        return answer

    def answered(self):
        with self.lock:
            return sum(self.statuses.values())

    def check(self, test, allowed=(200, 503)):
        test.assertEqual(self.unanswered, [], "requests closed without an answer")
        test.assertEqual(self.without_retry, 0, "503 without a Retry-After")
        test.assertEqual(set(self.statuses) - set(allowed), set(), self.statuses)

    def __str__(self):
        return "answers %s, %d closed without an answer" % (dict(self.statuses), len(self.unanswered))


def basic(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


def basic_clients_among(daemon, flood, requests, patience_s):
    """Starts the flood and, once it has filled the slots, runs two clients with Basic
    credentials at once until each has sent its requests, each on a new connection: one
    behind the trusted proxy (its address in X-Forwarded-For), one from its own address.
    Their Outcomes (behind the proxy, direct)."""
    proxied, direct = Outcomes(), Outcomes()

    def client(source, outcomes, headers):
        with client_from(source) as session:
            for _ in range(requests):
                outcomes.take(lambda: session.get(daemon.url("/api/dnsZones"), headers=headers, timeout=patience_s))

    flood.start()
    try:
        wait_until(lambda: flood.reopened > 0, patience_s, "the flood to fill the slots")
        threads = [threading.Thread(target=client, args=(PROXY, proxied, {
            "Authorization": basic("demo", "demo"), "X-Forwarded-For": "198.51.100.7"})),
                   threading.Thread(target=client, args=("127.0.3.1", direct, {
                       "Authorization": basic("demo", "demo")}))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        flood.stop()
    return proxied, direct


class NatCrowd(DaemonTestCase):
    """40 users behind one address, more than its share of 32 connections, each with one
    REST GET with Basic credentials on a connection of its own, while the central server
    holds their commands: once 32 commands are at the central server, which never gives
    them up, the 8 more users wait for a slot without a thread of their own, hear 503 with
    Retry-After when none frees within their wait, and the 32 are served once the commands
    come back. (bench/crowds.py sends all 40 at once, commands taking 8 s.)"""

    log_level = 3
    USERS = 40
    SOURCE = "127.0.0.50"

    def setUp(self):
        for index in range(self.USERS):
            self.standin.control("user user%02d pw%02d" % (index, index))
        self.standin.control("clear")
        self.standin.control("hold %d XMLCommand" % self.USERS)

    def tearDown(self):
        self.standin.control("release")

    def test_every_user_is_served_or_told_when_to_come_again(self):
        url = self.daemon.url("/api/dnsZones")
        sharing, waiting = Outcomes(), Outcomes()

        def user(index, outcomes):
            with client_from(self.SOURCE) as session:
                outcomes.take(lambda: session.get(url, auth=("user%02d" % index, "pw%02d" % index),
                                                  timeout=scaled(HANG_S)))

        threads = [threading.Thread(target=user, args=(index, sharing)) for index in range(PER_ADDRESS)]
        for thread in threads:
            thread.start()
        wait_until(lambda: sum(1 for entry in self.standin.control("requests")["requests"]
                               if entry["name"] == "XMLCommand") == PER_ADDRESS, HANG_S,
                   "the commands of the first 32 to be at the central server")
        more = [threading.Thread(target=user, args=(index, waiting)) for index in range(PER_ADDRESS, self.USERS)]
        for thread in more:
            thread.start()
        for thread in more:
            thread.join(scaled(HANG_S))
        self.assertEqual(sharing.answered(), 0, "a command held at the central server was given up")
        self.standin.control("release")
        for thread in threads:
            thread.join(scaled(HANG_S))
        print("40 users behind one address, 32 commands held at the central server: the 32 %s; the 8 more %s"
              % (sharing, waiting))
        sharing.check(self, allowed=(200,))
        waiting.check(self, allowed=(503,))
        self.assertEqual(waiting.answered(), self.USERS - PER_ADDRESS)


def accepted(port, client_port):
    """Whether the daemon listening on the port has taken the connection from the client's
    port out of its listener's queue (the kernel's socket table gives an accepted socket an
    inode; one still queued has none), or closed it already, or it is gone."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table, encoding="ascii") as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                if (int(fields[1].rpartition(":")[2], 16) == port and
                        int(fields[2].rpartition(":")[2], 16) == client_port):
                    return fields[3] != "01" or fields[9] != "0"
    return True


class NatCrowdFillingTheSeats(DaemonTestCase):
    """32 users behind one address hold its share of slots with commands that the central
    server holds, and 70 more connections of that address trickle request heads: 64 of them
    fill every seat of the newcomers that wait for a slot, each with its request begun, the
    rest are refused as they come and opened again. A client from another address then finds
    newcomers waiting and no seat to take, and is refused as its connection is accepted. As
    a client far away would, it sends its request only once the daemon has taken its
    connection: each request, each on a new connection, is answered 503 with Retry-After
    (or served), never a connection closed under it."""

    log_level = 3
    SOURCE = "127.0.0.60"
    CLIENT = "127.0.3.2"
    TRICKLERS = 70
    REQUESTS = 10

    def setUp(self):
        for index in range(PER_ADDRESS):
            self.standin.control("user user%02d pw%02d" % (index, index))
        self.standin.control("clear")
        self.standin.control("hold %d XMLCommand" % PER_ADDRESS)

    def tearDown(self):
        self.standin.control("release")

    def request_once_accepted(self):
        """A curl-like GET with Basic credentials, sent once the daemon has accepted its
        connection: the answer as (status line, header fields, body), or None when the
        connection was closed without one."""
        request = ("GET /api/dnsZones HTTP/1.1\r\nHost: ws\r\nAuthorization: %s\r\nUser-Agent: curl/7.88.1\r\n"
                   "Accept: */*\r\n\r\n" % basic("demo", "demo")).encode()
        with connect(self.daemon.port, self.CLIENT) as sock:
            client_port = sock.getsockname()[1]
            wait_until(lambda: accepted(self.daemon.port, client_port), HANG_S, "the connection to be accepted")
            try:
                answer = raw_exchange(sock, request, patience_s=scaled(HANG_S))
            except OSError:
                return None
        return split_answer(answer.decode("latin-1")) if answer else None

    def test_a_client_refused_before_its_request_came_is_answered(self):
        url = self.daemon.url("/api/dnsZones")
        sharing = Outcomes()
        answers = []

        def user(index):
            with client_from(self.SOURCE) as session:
                sharing.take(lambda: session.get(url, auth=("user%02d" % index, "pw%02d" % index),
                                                 timeout=scaled(HANG_S)))

        users = [threading.Thread(target=user, args=(index,)) for index in range(PER_ADDRESS)]
        for thread in users:
            thread.start()
        try:
            wait_until(lambda: sum(1 for entry in self.standin.control("requests")["requests"]
                                   if entry["name"] == "XMLCommand") == PER_ADDRESS, HANG_S,
                       "the commands of the 32 to be at the central server")
            flood = Flood(self.daemon.port, [self.SOURCE], self.TRICKLERS, lambda index: True)
            flood.start()
            try:
                wait_until(lambda: flood.reopened > 0, HANG_S, "the seats to be full")
                answers = [self.request_once_accepted() for _ in range(self.REQUESTS)]
            finally:
                flood.stop()
        finally:
            self.standin.control("release")
            for thread in users:
                thread.join(scaled(HANG_S))
        statuses = collections.Counter(answer[0] if answer else "closed without an answer" for answer in answers)
        print("a client beside 32 held commands and %d head tricklers of one address: %s; %d tricklers closed "
              "and opened again" % (self.TRICKLERS, dict(statuses), flood.reopened))
        for answer in answers:
            self.assertIsNotNone(answer, "closed without an answer: %s" % dict(statuses))
            if answer[0] != "HTTP/1.1 200 OK":
                assert_told_to_come_again(self, answer)  # REST answers in JSON


class LoginFloodBesideAKnownClient(DaemonTestCase):
    """110 addresses post wrong-password logins over 2 kept-alive connections each, more
    connections than there are slots (bench/crowds.py runs 150), while a client that has logged in sends JSON-RPC
    commands with its session in the body, each on a new connection: its requests go
    before the strangers', each is answered, and most are served."""

    log_level = 3
    ADDRESSES = 110
    REQUESTS = 10

    def test_the_known_client_is_answered_and_served(self):
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "demo", "password": "demo"})
        self.assertEqual(status, 200, answer)
        body = {"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": answer["result"]["session"]},
                "id": 1}
        sources = ["127.1.%d.%d" % (index // 200, 1 + index % 200) for index in range(self.ADDRESSES)]
        outcomes = Outcomes()
        # Each flood connection pauses 0.1 s after an answer, as LoginFloodFromSevenAddresses does.
        with LoginFlood(self.daemon.port, sources, 2, pause_s=0.1) as flood:
            wait_until(lambda: sum(flood.statuses.values()) >= 2 * self.ADDRESSES, HANG_S, "the flood to be under way")
            with client_from("127.0.2.1") as session:
                for _ in range(self.REQUESTS):
                    outcomes.take(lambda: session.post(self.daemon.url("/json"), json=body, timeout=scaled(HANG_S)))
            flood_answers = dict(flood.statuses)
        print("a known client's %d requests on new connections among a login flood of %d addresses: %s; "
              "flood answers %s" % (self.REQUESTS, self.ADDRESSES, outcomes, flood_answers))
        outcomes.check(self)
        self.assertGreaterEqual(outcomes.statuses[200], self.REQUESTS * 3 // 4)


class SlowFloodBesideBasicClients(DaemonTestCase):
    """110 addresses (bench/crowds.py: 150) hold 2 connections each whose request bodies trickle, a byte every 0.3 s
    (the part of a slow flood that keeps its slots against newcomers: a connection that sends
    nothing or trickles a head gives its slot up first), opened again as fast as the daemon
    closes them, while a client with Basic credentials sends requests behind the trusted
    proxy (its address in X-Forwarded-For) and another from its own address, each on a new
    connection, whose logins the central server answers after 0.3 s. A connection of the
    proxy counts toward the client it forwards: its login at the central server is no more
    cut off for the flood's newcomers than the direct client's, and every request of both
    is served."""

    log_level = 3
    ADDRESSES = 110
    REQUESTS = 10

    def setUp(self):
        self.standin.control("delay 300 1000000 Login")

    def tearDown(self):
        self.standin.control("delay 0 0")

    def test_every_request_of_a_basic_client_is_served(self):
        sources = ["127.1.%d.%d" % (index // 200, 1 + index % 200) for index in range(self.ADDRESSES)]
        flood = Flood(self.daemon.port, sources, 2 * self.ADDRESSES, lambda index: False,
                      body_trickling=lambda index: True)
        proxied, direct = basic_clients_among(self.daemon, flood, self.REQUESTS, scaled(HANG_S))
        print("Basic clients among a slow flood of %d addresses: behind the proxy %s; direct %s; %d flood "
              "connections closed for room" % (self.ADDRESSES, proxied, direct, flood.reopened))
        proxied.check(self, allowed=(200,))
        direct.check(self, allowed=(200,))


class ProxyStormBesideADirectClient(DaemonTestCase):
    """220 kept-alive connections of the trusted proxy (bench/crowds.py: 250) post wrong-password logins, each for
    another client address, more connections than there are slots, while a client with Basic
    credentials sends requests from its own address, each on a new connection, whose logins
    the central server answers after 0.3 s: each connection of the proxy counts toward the
    client it forwards, whose newcomers never cut the direct client's login off (they hold
    as many slots as it does), and every request of the direct client is answered."""

    # Level 5 names every connection closed for room.
    log_level = 5
    CONNECTIONS = 220
    REQUESTS = 10
    SOURCE = "127.0.3.1"

    def setUp(self):
        self.standin.control("delay 300 1000000 Login")

    def tearDown(self):
        self.standin.control("delay 0 0")

    def test_every_request_of_the_direct_client_is_answered(self):
        outcomes = Outcomes()
        with LoginFlood(self.daemon.port, [PROXY], self.CONNECTIONS, pause_s=0.1,
                        forwarded_for=lambda index: "198.18.%d.%d" % (index // 200, 1 + index % 200)) as storm:
            wait_until(lambda: sum(storm.statuses.values()) >= self.CONNECTIONS, HANG_S, "the storm to be under way")
            with client_from(self.SOURCE) as session:
                for _ in range(self.REQUESTS):
                    outcomes.take(lambda: session.get(self.daemon.url("/api/dnsZones"),
                                                      headers={"Authorization": basic("demo", "demo")},
                                                      timeout=scaled(HANG_S)))
            storm_answers = dict(storm.statuses)
        cut = self.daemon.log_text().count("Connection from [%s] closed: " % self.SOURCE)
        print("a direct Basic client among %d kept-alive connections of the proxy: %s, %d cut off for room; "
              "storm answers %s" % (self.CONNECTIONS, outcomes, cut, storm_answers))
        outcomes.check(self)
        self.assertEqual(cut, 0, "the direct client's requests were cut off for the storm")


def strangers_logins(port, sources, outcomes):
    """A JSON-RPC Login of demo from each source on a new connection, two sources at a time:
    into outcomes "served" (a session), the answer's status, or the failure."""
    def log_in(source):
        try:
            status, result, _ = timed_login(port, source, patience_s=scaled(HANG_S))
            outcomes.append("served" if status == 200 and "session" in result.get("result", {}) else status)
        except OSError as error:
            outcomes.append(repr(error))

    for first in range(0, len(sources), 2):
        pair = [threading.Thread(target=log_in, args=(source,)) for source in sources[first:first + 2]]
        for thread in pair:
            thread.start()
        for thread in pair:
            thread.join()


def post_on_a_new_connection(daemon, source, path, body):
    with client_from(source) as session:
        return session.post(daemon.url(path), json=body, timeout=scaled(HANG_S))


class Paced:
    """Sends calls, each on a new connection from the source, one every pace_s (each on a
    thread of its own, so that a slow answer slows none of the others), from start() until
    stop(); their Outcomes."""

    def __init__(self, call, pace_s):
        self.call = call
        self.pace_s = pace_s
        self.outcomes = Outcomes()
        self.done = threading.Event()
        self.calls = []
        self.thread = threading.Thread(target=self.run)

    def start(self):
        self.thread.start()

    def stop(self):
        self.done.set()
        self.thread.join()
        for call in self.calls:
            call.join(scaled(HANG_S))

    def run(self):
        while not self.done.wait(self.pace_s):
            call = threading.Thread(target=lambda: self.outcomes.take(self.call))
            call.start()
            self.calls.append(call)


class OneAccountBesideStrangersLogins(DaemonTestCase):
    """8 addresses hold the 200 slots with bodies that trickle, the central server takes 0.5 s
    a login, and one account's client sends small JSON-RPC commands that name its one session
    in the body, each on a new connection, 20 a second. Its new connections go before the
    strangers' but take the strangers' bodies' slots, not those of the strangers' logins the
    central server is checking: the strangers' logins are served (each cut off by the next of
    the account's connections, none would be), and the account's commands are answered.
    (bench/crowds.py: 20 logins.)"""

    log_level = 3
    ADDRESSES = 8
    LOGINS = 10

    def setUp(self):
        self.standin.control("user acct acct-pw")

    def tearDown(self):
        self.standin.control("delay 0 0")

    def test_strangers_logins_are_served_beside_one_accounts_new_connections(self):
        status, answer = json_rpc(self.daemon, "Login", {"loginName": "acct", "password": "acct-pw"})
        self.assertEqual(status, 200, answer)
        body = {"jsonrpc": "2.0", "method": "GetDNSZones", "params": {"session": answer["result"]["session"]},
                "id": 1}
        self.standin.control("delay 500 1000000 Login")
        sources = ["127.1.0.%d" % (1 + index) for index in range(self.ADDRESSES)]
        flood = Flood(self.daemon.port, sources, MAX_CONNECTIONS, lambda index: False,
                      body_trickling=lambda index: True)
        logins = []
        flood.start()
        try:
            self.daemon.wait_until_read("every flood connection to hold a slot")
            account = Paced(lambda: post_on_a_new_connection(self.daemon, "127.0.2.1", "/json", body), 0.05)
            account.start()
            try:
                wait_until(lambda: account.outcomes.answered() > 0, HANG_S, "the account's first answer")
                strangers_logins(self.daemon.port, ["127.0.3.%d" % (1 + index) for index in range(self.LOGINS)],
                                 logins)
            finally:
                account.stop()
        finally:
            flood.stop()
        served = logins.count("served")
        print("strangers' logins beside one account's new connections, 20 a second, among 200 trickling bodies: "
              "%d of %d served (%s); the account's %s; %d flood connections closed for room"
              % (served, self.LOGINS, collections.Counter(logins), account.outcomes, flood.reopened))
        account.outcomes.check(self)
        self.assertGreaterEqual(account.outcomes.statuses[200], account.outcomes.answered() * 3 // 4)
        self.assertGreaterEqual(served, self.LOGINS - 2, logins)


class OneAccountsBurstBesideHeldLogins(DaemonTestCase):
    """Every slot is a stranger's login that the central server holds, and one account opens
    60 new connections at once from four addresses, each with a command that names its one
    session in the query, which the central server holds too. The burst's connections wait
    together for a slot and are looked at together: only the account's share of them (25)
    go first and take a login's slot (its client answered 503); the others stand as
    strangers' do, which may not cut a login off, and hear 503 once their wait is over."""

    log_level = 3
    BURST = 60
    SHARE = MAX_CONNECTIONS // 8

    def setUp(self):
        self.standin.control("user acct acct-pw")

    def tearDown(self):
        self.standin.control("release")

    def spellings(self):
        """The names of the central server that the account's sessions log in to (empty: the
        default server)."""
        return [""]

    def test_a_burst_of_one_accounts_new_connections_goes_first_only_within_its_share(self):
        sessions = sessions_at(self, self.daemon, self.spellings(), "acct", "acct-pw")
        went_first, refused, cut = burst_beside_held_logins(self, self.daemon, self.standin, sessions, self.BURST)
        print("a burst of %d new connections of one account (%d spelling(s) of its central server) among 200 held "
              "logins: %d went first to the central server, %d refused, %d strangers' logins cut off"
              % (self.BURST, len(sessions), went_first, refused, cut))
        self.assertGreater(went_first, 0)
        self.assertLessEqual(went_first, self.SHARE)
        self.assertLessEqual(cut, self.SHARE)


def sessions_at(test, daemon, servers, user, password):
    """A session of the user logged in to each of the servers (empty: the default server)."""
    sessions = []
    for server in servers:
        params = {"loginName": user, "password": password}
        if server:
            params["server"] = server
        status, answer = json_rpc(daemon, "Login", params)
        test.assertEqual(status, 200, answer)
        sessions.append(answer["result"]["session"])
    return sessions


def burst_beside_held_logins(test, daemon, standin, sessions, size):
    """Every slot a stranger's login that the central server holds, size new connections of
    one account open at once from four addresses, each with a command naming one of the
    sessions in turn, which the central server holds too. How many of the burst went first
    to the central server, how many were refused (503), and how many logins were cut off
    for them (their clients told to come again)."""
    standin.control("clear")
    commands = [("GET /api/dnsZones?session=%s HTTP/1.1\r\nHost: ws\r\n\r\n" % session).encode()
                for session in sessions]
    burst, refused = [], []
    logins = hold_logins(daemon, standin, MAX_CONNECTIONS, commands_too=True)
    try:
        wait_until(lambda: standin.request_names().count("Login") == MAX_CONNECTIONS, HANG_S,
                   "every login to be at the central server")
        burst = [connect(daemon.port, "127.0.2.%d" % (1 + index % 4)) for index in range(size)]
        for index, sock in enumerate(burst):
            sock.sendall(commands[index % len(commands)])

        def settled():
            for sock in list(burst):
                answer = closed_with_an_answer(sock)
                if answer is not None:
                    test.assertEqual(answer[0], "HTTP/1.1 503 Service Unavailable", answer)
                    refused.append(sock)
                    burst.remove(sock)
                    sock.close()
            return len(refused) + standin.request_names().count("XMLCommand") == size
        wait_until(settled, HANG_S, "every connection of the burst to be at the central server or refused")
        went_first = standin.request_names().count("XMLCommand")
        cut = 0
        for sock in logins:
            answer = closed_with_an_answer(sock)
            if answer is not None:
                assert_told_to_come_again(test, answer)
                cut += 1
    finally:
        standin.control("release")
        for sock in logins + burst:
            sock.close()
    return went_first, len(refused), cut


class FourSpellingsOfOneCentralServerBesideHeldLogins(OneAccountsBurstBesideHeldLogins):
    """The same burst, its commands spread over four sessions of the account that logged in
    to the one central server under four spellings of its address (any server may be named):
    one account is one user, whose new connections go first within one share, not four."""

    preferences = {"AllowedCentralServers": "*"}

    def spellings(self):
        return ["127.%s.0.1:%d" % (zeros, self.standin.port) for zeros in ("0", "00", "000", "0000")]


def write_on_new_connections(daemon, source, writes, outcomes, patience_s):
    """writes REST writes with Basic credentials, one after the other, each on a new
    connection from the source (as curl or a script without kept-alive connections sends
    them)."""
    with client_from(source) as session:
        for _ in range(writes):
            outcomes.take(lambda: session.put(daemon.url("/api/dnsZones/1"), json={"properties": {"owner": "dns"}},
                                              headers={"Authorization": basic("demo", "demo")}, timeout=patience_s))


def accepted_once(test):
    """A client with demo's Basic credentials writes once: the central server accepts them."""
    first = Outcomes()
    write_on_new_connections(test.daemon, "127.0.2.1", 1, first, scaled(HANG_S))
    test.assertEqual(dict(first.statuses), {204: 1}, first)


def basic_writes_among_held_logins(test, writes):
    """While the central server holds the logins of 200 addresses (demo, a wrong password) that
    take every slot, a client with demo's Basic credentials writes, each write on a new
    connection: their Outcomes."""
    test.standin.control("clear")
    outcomes = Outcomes()
    logins = hold_logins(test.daemon, test.standin, MAX_CONNECTIONS)
    try:
        wait_until(lambda: test.standin.request_names().count("Login") == MAX_CONNECTIONS, HANG_S,
                   "every login to be at the central server")
        write_on_new_connections(test.daemon, "127.0.2.1", writes, outcomes, scaled(HANG_S))
    finally:
        test.standin.control("release")
        for sock in logins:
            sock.close()
    return outcomes


def commands_run(standin):
    """How many commands the central server ran and answered."""
    return sum(1 for name, outcome in standin.outcomes() if name == "XMLCommand" and outcome == "answered")


class BasicClientOnNewConnectionsAmongHeldLogins(DaemonTestCase):
    """200 addresses each post a login (of demo, a wrong password) that the central server
    holds: every slot is a stranger's login at the central server, which no stranger's new
    connection may cut off (its address would hold no fewer slots than the login's). A client
    with demo's Basic credentials writes, each request on a new connection: its session ends
    with each connection, but the central server accepted its credentials before (the flood's
    other password takes nothing from that), so each of its new connections is a known
    client's, which takes a held login's slot (its client answered 503) instead of waiting
    out its wait, and whose own login keeps its slot. Every write is served, and none that ran
    is answered 503. (bench/crowds.py basic-new-connections: a login flood of 150 addresses.)"""

    log_level = 3
    WRITES = 10

    def tearDown(self):
        self.standin.control("release")

    def test_the_basic_clients_writes_are_served(self):
        accepted_once(self)
        outcomes = basic_writes_among_held_logins(self, self.WRITES)
        ran = commands_run(self.standin)
        print("a Basic client's %d writes on new connections while the central server holds the logins of 200 "
              "addresses: %s; %d ran at the central server" % (self.WRITES, outcomes, ran))
        outcomes.check(self, allowed=(204, 503))
        self.assertEqual(ran, outcomes.statuses[204], "a write that ran was not answered with its result")
        self.assertGreaterEqual(outcomes.statuses[204], self.WRITES - 1)


def spellings_of(address_port, count):
    """count spellings of one loopback address and port that the resolver reads as the same
    address: leading zeros in its last three parts ("127.00.000.01:1234")."""
    port = address_port.rsplit(":", 1)[1]
    names = []
    for zeros in range(count):
        a, rest = 1 + zeros % 40, zeros // 40
        b, c = 1 + rest % 40, rest // 40
        names.append("127.%s.%s.%s1:%s" % ("0" * a, "0" * b, "0" * c, port))
    return names


def basic_logins_at(daemon, servers, user, password, threads=16):
    """A REST GET with the Basic credentials for each server (named in the query), each on a
    new connection, threads at a time: each logs in. The statuses of the answers."""
    return basic_logins(daemon, [(server, user) for server in servers], password, threads)


def basic_logins(daemon, logins, password, threads=16):
    """A REST GET for each (server, user) of the logins, with the user's Basic credentials
    and the server named in the query, each on a new connection, threads at a time: each
    logs in. The statuses of the answers."""
    statuses = collections.Counter()
    lock = threading.Lock()
    pending = list(logins)
    request = "GET /api/dnsZones?server=%s HTTP/1.1\r\nHost: ws\r\nAuthorization: %s\r\nConnection: close\r\n\r\n"

    def work():
        while True:
            with lock:
                if not pending:
                    return
                server, user = pending.pop()
            with socket.create_connection(("127.0.0.1", daemon.port), timeout=scaled(HANG_S)) as sock:
                answer = raw_exchange(sock, (request % (server, basic(user, password))).encode())
                status = split_answer(answer.decode("latin-1"))[0]
            with lock:
                statuses[status] += 1
    workers = [threading.Thread(target=work) for _ in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return statuses


def hold_logins(daemon, standin, count, commands_too=False):
    """count strangers' logins (demo, a wrong password) from addresses of their own, held at
    the central server (and, with commands_too, every command from then on); their sockets."""
    standin.control("hold 100000 Login,XMLCommand" if commands_too else "hold %d Login" % count)
    body = json.dumps({"jsonrpc": "2.0", "method": "Login", "id": 1,
                       "params": {"loginName": "demo", "password": "wrong"}})
    request = ("POST /json HTTP/1.1\r\nHost: ws\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
               % (len(body), body)).encode()
    logins = []
    for index in range(count):
        logins.append(connect(daemon.port, "127.1.%d.%d" % (index // 200, 1 + index % 200)))
        logins[-1].sendall(request)
    return logins


def honest_client_known_after(test, logins, password, writes, what):
    """A client with demo's Basic credentials writes once; then the logins (server, user) log
    in with Basic credentials, each answered 200; then, while the central server holds the
    logins of 200 addresses, the first client writes, each write on a new connection: every
    one goes first and is served, as a known client's (a stranger's would wait and hear 503)."""
    accepted_once(test)
    filled = basic_logins(test.daemon, logins, password)
    test.assertEqual(dict(filled), {"HTTP/1.1 200 OK": len(logins)})
    outcomes = basic_writes_among_held_logins(test, writes)
    print("after %s, an honest Basic client's %d writes on new connections among 200 held logins: %s"
          % (what, writes, outcomes))
    outcomes.check(test, allowed=(204, 503))
    test.assertEqual(outcomes.statuses[204], writes)


class OneAccountFillingTheAcceptedCredentialsBesideABasicClient(DaemonTestCase):
    """A client with demo's Basic credentials writes once, then one account logs in with
    Basic credentials under more spellings of the one central server than the table of
    credentials accepted lately holds (any server may be named). The spellings are one
    server, the account one user with one entry: the honest client stays known, and so,
    while the central server holds the logins of 200 addresses, each of its writes on a new
    connection goes first (a stranger's would wait for a slot and hear 503)."""

    log_level = 3
    preferences = {"AllowedCentralServers": "*"}
    SPELLINGS = 10050
    WRITES = 3

    def setUp(self):
        self.standin.control("user acct acct-pw")

    def tearDown(self):
        self.standin.control("release")

    def test_the_honest_client_stays_known(self):
        servers = spellings_of("127.0.0.1:%d" % self.standin.port, self.SPELLINGS)
        honest_client_known_after(self, [(server, "acct") for server in servers], "acct-pw", self.WRITES,
                                  "one account's Basic logins under %d spellings of its central server" % self.SPELLINGS)


class UsersOfAnUnnamedServerFillingTheAcceptedCredentialsBesideABasicClient(DaemonTestCase):
    """Any server may be named: a central server of anyone's own (a second stand-in) has
    more users than the table of credentials accepted lately holds, and each logs in once
    with Basic credentials. A client with demo's Basic credentials wrote once before, at the
    default server: the users of a server that no operator named give their entries up
    before it, so it stays known, and while the central server holds the logins of 200
    addresses, each of its writes on a new connection goes first (a stranger's would wait
    for a slot and hear 503)."""

    log_level = 3
    preferences = {"AllowedCentralServers": "*"}
    USERS = 10050
    WRITES = 3

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.own = Standin()
        for index in range(cls.USERS):
            cls.own.control("user user%d pw" % index)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.own.stop()
        finally:
            super().tearDownClass()

    def tearDown(self):
        self.standin.control("release")

    def test_the_honest_client_stays_known(self):
        own = "127.0.0.1:%d" % self.own.port
        honest_client_known_after(self, [(own, "user%d" % index) for index in range(self.USERS)], "pw", self.WRITES,
                                  "Basic logins of %d users of a server that no operator named" % self.USERS)


if __name__ == "__main__":
    unittest.main()
