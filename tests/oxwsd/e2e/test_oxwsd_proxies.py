"""oxwsd behind the reverse proxy it trusts by default, on the loopback address: the client of
a request is the hop that the proxy saw (the right end of X-Forwarded-For), whatever the client
wrote to the left of it, for the failed-login pause as for the address the central server is
told. And the Host rule of HTTP/1.1, which every client sends by itself."""

import http.client
import json
import socket
import unittest

from oxwsd_run import DaemonTestCase, raw_exchange, split_answer

# The client writes the first item; the proxy appends the address it saw.
WRITTEN = "198.51.100.7"
SEEN = "203.0.113.9"


class ForwardedClients(DaemonTestCase):
    def login(self, password, forwarded):
        """A JSON-RPC login of demo through the proxy, whose X-Forwarded-For lines are
        forwarded; (status, answer object)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.daemon.port, timeout=60)
        try:
            body = json.dumps({"jsonrpc": "2.0", "method": "login", "id": 1,
                               "params": {"loginName": "demo", "password": password}})
            connection.putrequest("POST", "/json")
            connection.putheader("Content-Type", "application/json")
            connection.putheader("Content-Length", str(len(body)))
            for line in forwarded:
                connection.putheader("X-Forwarded-For", line)
            connection.endheaders(body.encode())
            answer = connection.getresponse()
            return answer.status, json.loads(answer.read())
        finally:
            connection.close()

    def login_addresses(self):
        """The client address of every login the central server received, oldest first."""
        return [entry["fields"]["address"] for entry in self.standin.control("requests")["requests"]
                if entry["name"] == "Login"]

    def test_wrong_logins_pause_the_hop_the_proxy_saw_not_the_one_the_client_wrote(self):
        self.standin.control("clear")
        for _ in range(10):
            _, answer = self.login("wrong", ["%s, %s" % (WRITTEN, SEEN)])
            self.assertIn(answer["error"]["code"], range(16394, 16398), answer)
        self.assertEqual(self.login_addresses(), [SEEN] * 10)
        # The hop the proxy saw is paused, whatever the client writes to its left.
        status, answer = self.login("demo", ["192.0.2.1, %s" % SEEN])
        self.assertEqual((status, answer["error"]["code"]), (429, 5029), answer)
        # The address the client wrote is not: its right password logs in, and so does one
        # that came through two proxies on two lines of the field.
        status, answer = self.login("demo", [WRITTEN])
        self.assertEqual(status, 200, answer)
        self.assertIn("session", answer["result"])
        status, _ = self.login("demo", ["192.0.2.1, 192.0.2.2", "127.0.0.1"])
        self.assertEqual(status, 200)
        self.assertEqual(self.login_addresses()[10:], [WRITTEN, "192.0.2.2"])


    def test_another_clients_request_on_the_proxys_connection_holds_no_session(self):
        # The proxy keeps one connection open for the requests of many clients: a user's
        # command with Basic credentials, then a stranger's larger than a login needs, which
        # is challenged after the pass over its body (its error without the call's id)
        # rather than parsed as a session's.
        connection = http.client.HTTPConnection("127.0.0.1", self.daemon.port, timeout=60)
        try:
            ones = '{"jsonrpc":"2.0","method":"GetDNSZones","params":{"a":[1' + ",1" * 100000 + ']},"id":1}'
            for forwarded, fields, body in (
                    (SEEN, {"Authorization": "Basic ZGVtbzpkZW1v"},
                     '{"jsonrpc":"2.0","method":"GetDNSZones","params":{},"id":1}'),
                    (WRITTEN, {}, ones)):
                connection.request("POST", "/json", body, dict(fields, **{
                    "Content-Type": "application/json", "X-Forwarded-For": forwarded}))
                answer = connection.getresponse()
                text = answer.read()
            self.assertEqual(answer.status, 401)
            self.assertEqual(json.loads(text)["id"], None)
        finally:
            connection.close()


class HostField(DaemonTestCase):
    web_files = {"hello.txt": "hello\n"}

    def status_line(self, request):
        with socket.create_connection(("127.0.0.1", self.daemon.port), timeout=60) as connection:
            status, _, _ = split_answer(raw_exchange(connection, request).decode("latin-1"))
        return status

    def test_a_request_of_http_1_1_names_its_host_once(self):
        refused = "HTTP/1.1 400 Host field missing or repeated."
        cases = [
            (b"GET /hello.txt HTTP/1.1\r\nConnection: close\r\n\r\n", refused),
            (b"POST /json HTTP/1.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", refused),
            (b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: close\r\n\r\n", refused),
            (b"GET /hello.txt HTTP/1.0\r\nHost: a\r\nhost: a\r\n\r\n", refused),
            (b"GET /hello.txt HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"),
            (b"GET /hello.txt HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK"),
        ]
        for request, expected in cases:
            with self.subTest(request):
                self.assertEqual(self.status_line(request), expected)


if __name__ == "__main__":
    unittest.main()
