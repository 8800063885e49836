"""oxwsd's sessions as its clients meet them, against the stand-in central server: a session
opened for a connection's Basic credentials belongs to that connection and ends with it,
connections that borrow such a session never get 401 while its owner lets go of it, and
the per-user limit holds for logins that arrive together and counts no login that the
central server has not accepted yet."""

import base64
import http.client
import json
import threading
import unittest

from oxwsd_run import DaemonTestCase, json_rpc, wait_until

ADMIN = "Basic " + base64.b64encode(b"admin:admin-secret").decode()


class BasicSessions(DaemonTestCase):
    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.daemon.port, timeout=60)

    @staticmethod
    def get(connection, query=""):
        """One GET of the zones with Basic credentials on the kept-alive connection; its status."""
        connection.request("GET", "/api/dnsZones" + query, headers={"Authorization": ADMIN})
        answer = connection.getresponse()
        answer.read()
        return answer.status

    @staticmethod
    def let_go(connection):
        """A request without credentials on the kept-alive connection (the session command,
        answered by the daemon itself); its status."""
        body = json.dumps({"jsonrpc": "2.0", "method": "session", "params": {}, "id": 1})
        connection.request("POST", "/json", body=body, headers={"Content-Type": "application/json"})
        answer = connection.getresponse()
        answer.read()
        return answer.status

    def logins(self):
        return self.standin.request_names().count("Login")

    def test_an_implicit_session_ends_with_its_connection(self):
        self.standin.control("clear")
        central = self.standin.control("connections")["open"]
        first = self.connection()
        try:
            self.assertEqual([self.get(first), self.get(first)], [200, 200])
            self.assertEqual(self.logins(), 1)
        finally:
            first.close()
        # The session was the connection's own: it ends, and its central connection with it.
        self.assertTrue(self.standin.control("wait-connections %d 20000" % central)["ok"])
        second = self.connection()
        try:
            self.assertEqual(self.get(second), 200)
        finally:
            second.close()
        self.assertEqual(self.logins(), 2)

    def test_borrowers_never_get_401_while_the_owner_lets_go(self):
        # The owner's connection opens the session of its credentials and lets go of it
        # with a request without credentials, again and again; two others, with the same
        # credentials on a new connection for every request, borrow it meanwhile. Their
        # long queries (parameters of the command) keep each of their requests a while
        # between the check that the borrowed session lives and the relay over it: the owner
        # lets go in between often.
        query = "?" + "&".join("p%d=0" % index for index in range(1500))
        statuses = {"owner": [], "borrower": []}
        done = threading.Event()
        lock = threading.Lock()

        def owner():
            connection = self.connection()
            try:
                while not done.is_set():
                    answered = [self.get(connection), self.let_go(connection)]
                    with lock:
                        statuses["owner"] += answered
            finally:
                connection.close()

        def borrower():
            for _ in range(25):
                connection = self.connection()
                try:
                    status = self.get(connection, query)
                finally:
                    connection.close()
                with lock:
                    statuses["borrower"].append(status)

        threads = [threading.Thread(target=owner)]
        borrowers = [threading.Thread(target=borrower) for _ in range(2)]
        for thread in threads + borrowers:
            thread.start()
        for thread in borrowers:
            thread.join(300)
        done.set()
        threads[0].join(300)
        self.assertEqual(len(statuses["borrower"]), 50)
        self.assertEqual(set(statuses["borrower"]), {200})
        self.assertEqual(set(statuses["owner"]), {200})


class SessionLimits(DaemonTestCase):
    """MaxUserSessions counts stored sessions: logins still at the central server take none."""

    preferences = {"MaxUserSessions": "3"}

    def log_in(self, password, source="127.0.0.1"):
        """A JSON-RPC Login of demo from the source address; (status, error code or None, session)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.daemon.port, timeout=300,
                                                source_address=(source, 0))
        try:
            body = json.dumps({"jsonrpc": "2.0", "method": "Login", "id": 1,
                               "params": {"loginName": "demo", "password": password}})
            connection.request("POST", "/json", body=body, headers={"Content-Type": "application/json"})
            answer = connection.getresponse()
            result = json.loads(answer.read())
        finally:
            connection.close()
        return (answer.status, result.get("error", {}).get("code"), result.get("result", {}).get("session"))

    def in_parallel(self, count, password):
        """Starts count logins at once; the threads and the list their answers go to."""
        answers = []
        lock = threading.Lock()

        def log_in():
            answer = self.log_in(password)
            with lock:
                answers.append(answer)

        threads = [threading.Thread(target=log_in) for _ in range(count)]
        for thread in threads:
            thread.start()
        return threads, answers

    def log_out(self, answers):
        for _, _, session in answers:
            if session:
                self.assertEqual(json_rpc(self.daemon, "Logout", {"session": session})[0], 200)

    def test_thirty_parallel_logins_with_a_limit_of_three_give_three_sessions(self):
        # The central server holds every login answer for a while: all logins are under way
        # together.
        self.standin.control("clear")
        self.standin.control("delay 500 30 Login")
        threads, answers = self.in_parallel(30, "demo")
        try:
            for thread in threads:
                thread.join(300)
        finally:
            self.standin.control("delay 0 0")
        try:
            self.assertEqual(sorted(((status, code) for status, code, _ in answers), key=str),
                             [(200, None)] * 3 + [(400, 1030)] * 27)
            # Logins that the central server accepted beyond the limit were ended at once.
            self.assertGreaterEqual(self.standin.request_names().count("Login"), 3)
            self.assertTrue(self.standin.control("wait-connections 3 30000")["ok"])
        finally:
            self.log_out(answers)

    def test_wrong_passwords_held_at_the_central_server_leave_the_user_its_sessions(self):
        self.standin.control("clear")
        self.standin.control("hold 10 Login")
        threads, wrong = self.in_parallel(10, "wrong")
        right = []
        try:
            # Every wrong login is at the stand-in, or has its answer already.
            wait_until(lambda: self.standin.request_names().count("Login") + len(wrong) >= 10, 60,
                       "the wrong logins")
            # From another address, the right password gets every session of the limit, and
            # the limit still holds.
            right = [self.log_in("demo", "127.0.0.2") for _ in range(4)]
            self.assertEqual([(status, code) for status, code, _ in right], [(200, None)] * 3 + [(400, 1030)])
        finally:
            self.standin.control("release")
            for thread in threads:
                thread.join(300)
            self.log_out(right)
        self.assertEqual([(status, code) for status, code, _ in wrong], [(401, 16394)] * 10)
        logins = [outcome for name, outcome in self.standin.outcomes() if name == "Login"]
        self.assertEqual(sorted(logins), ["answered"] * 3 + ["refused 16394"] * 10)


if __name__ == "__main__":
    unittest.main()
