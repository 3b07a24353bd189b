"""vura-server behind a load balancer: connections from a trusted proxy open with a PROXY
protocol v2 header, and the till it names is the address the login throttle, the
connection caps and the log see; LOCAL (the proxy's own health check) keeps the proxy's
address; nobody else's header is read; a trusted peer without a valid header is
dropped. Also GET /health: 200 with no token and no data, 503 while the database is away."""
import http.client
import json
import os
import secrets
import socket
import ssl
import struct
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_tests  # noqa: E402
from test_storage_faults import PrivatePostgres  # noqa: E402

SRV = None
BINARY = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""}
PROXY, PROXY2, DIRECT = "127.0.0.3", "127.0.0.4", "127.0.0.1"
PER_ADDRESS = 3
SIGNATURE = b"\r\n\r\n\x00\r\nQUIT\n"
LOGIN = "/api/Kullanici/GirisKontrol"


def v2(command=1, family=0x11, src="127.0.0.5", dst="127.0.0.1", sport=40000, dport=443, extra=b"", version=2,
       signature=SIGNATURE, length=None):
    """A PROXY protocol v2 header; `extra` is appended after the addresses (TLVs)."""
    if family in (0x11, 0x12):
        body = socket.inet_pton(socket.AF_INET, src) + socket.inet_pton(socket.AF_INET, dst)
        body += struct.pack("!HH", sport, dport)
    elif family in (0x21, 0x22):
        body = socket.inet_pton(socket.AF_INET6, src) + socket.inet_pton(socket.AF_INET6, dst)
        body += struct.pack("!HH", sport, dport)
    else:
        body = b""
    body += extra
    n = len(body) if length is None else length
    return signature + bytes([(version << 4) | command, family]) + struct.pack("!H", n) + body


def raw_connection(source):
    return socket.create_connection(("127.0.0.1", SRV.port), timeout=20, source_address=(source, 0))


def request_over(sock, method, path, query=None):
    """One HTTPS request over a connected socket (whatever was sent before the TLS
    handshake); returns (status, decoded JSON). Raises OSError when the server ends the
    connection instead."""
    tls = SRV.ctx.wrap_socket(sock, server_hostname="127.0.0.1")
    url = path + ("?" + urllib.parse.urlencode(query) if query else "")
    tls.sendall(f"{method} {url} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
    resp = http.client.HTTPResponse(tls)
    resp.begin()
    body = resp.read()
    tls.close()
    return resp.status, (json.loads(body) if body else None)


def proxied(header, method, path, query=None, source=PROXY):
    sock = raw_connection(source)
    try:
        sock.sendall(header)
        return request_over(sock, method, path, query)
    finally:
        sock.close()


def refused_by_server(test, header, source=PROXY):
    """The server ends the connection: the TLS handshake (or the request) fails."""
    with test.assertRaises((OSError, http.client.HTTPException)):
        proxied(header, "GET", "/health", source=source)


def wrong_login(name, header=None, source=None):
    if header is None:
        st, j = SRV.login(name, "yanlis-" + secrets.token_hex(3), source=source)
        return st, j
    return proxied(header, "GET", LOGIN, {"kullanici": name, "sifre": "yanlis-" + secrets.token_hex(3)})


class TillAddress(unittest.TestCase):
    def fail_five(self, name, header):
        for _ in range(5):
            st, j = wrong_login(name, header)
            self.assertEqual((st, j["statusCode"]), (200, 100))

    def test_till_address_counts_for_the_login_throttle(self):
        # (header naming the till, the same till reached directly or None, another till)
        cases = [
            ("TCP4", v2(src="127.0.0.5"), "127.0.0.5", v2(src="127.0.0.6")),
            ("TCP6", v2(family=0x21, src="2001:db8::7", dst="2001:db8::1"), None,
             v2(family=0x21, src="2001:db8::8", dst="2001:db8::1")),
            ("TCP6 v4-mapped", v2(family=0x21, src="::ffff:127.0.0.9", dst="::1"), "127.0.0.9",
             v2(src="127.0.0.10")),
            ("TCP4 with TLVs", v2(src="127.0.0.11", extra=b"\x04\x00\x03abc" + b"\x04\x00\x00"), "127.0.0.11",
             v2(src="127.0.0.12")),
        ]
        for label, header, direct, other in cases:
            with self.subTest(label):
                name = f"kasa_{secrets.token_hex(3)}"
                self.fail_five(name, header)
                st, _ = wrong_login(name, header)
                self.assertEqual(st, 429, "the pair (name, till) is refused")
                if direct:
                    st, _ = wrong_login(name, source=direct)
                    self.assertEqual(st, 429, "the till itself is the same address")
                st, j = wrong_login(name, other)
                self.assertEqual((st, j["statusCode"]), (200, 100), "another till behind the proxy is not")
                st, j = wrong_login(name, source=DIRECT)
                self.assertEqual((st, j["statusCode"]), (200, 100), "nor is the proxy's own address")

    def test_log_names_the_till(self):
        header = v2(src="127.0.0.13")
        # Six failures from one till: its next login is held back, and the log says whose.
        for i in range(6):
            st, j = wrong_login(f"kasa_{secrets.token_hex(3)}", header)
            self.assertEqual((st, j["statusCode"]), (200, 100))
        st, j = wrong_login("kasa_x", header)
        self.assertEqual((st, j["statusCode"]), (200, 100))
        held = [line for line in SRV.lines if " held " in line and "for 127.0.0.13" in line]
        self.assertTrue(held, "the held login names the till's address")
        self.assertFalse([line for line in SRV.lines if " held " in line and f"for {PROXY}" in line])

    def test_local_keeps_the_proxys_address(self):
        local = v2(command=0, family=0x00)
        name = f"kasa_{secrets.token_hex(3)}"
        for _ in range(5):
            st, j = wrong_login(name, local)
            self.assertEqual((st, j["statusCode"]), (200, 100))
        self.assertEqual(wrong_login(name, local)[0], 429)
        # Counted under the proxy's address, not under any till.
        st, j = wrong_login(name, v2(src="127.0.0.14"))
        self.assertEqual((st, j["statusCode"]), (200, 100))
        # A LOCAL header with addresses (some proxies send them) keeps the proxy's too.
        self.assertEqual(wrong_login(name, v2(command=0, family=0x11, src="127.0.0.14"))[0], 429)
        st, j = proxied(local, "GET", "/health")
        self.assertEqual((st, j), (200, {"statusCode": 200}))

    def test_repeated_option_trusts_both(self):
        st, j = proxied(v2(src="127.0.0.15"), "GET", "/health", source=PROXY2)
        self.assertEqual((st, j), (200, {"statusCode": 200}))


class Refusals(unittest.TestCase):
    def test_untrusted_peer_header_is_not_honoured(self):
        # Read as TLS, the header is garbage: the connection fails, nobody is impersonated.
        refused_by_server(self, v2(src="127.0.0.5"), source=DIRECT)
        refused_by_server(self, v2(command=0, family=0x00), source="127.0.0.20")
        # The same peer without a header is served as always.
        st, j, _ = SRV.get("/health", source="127.0.0.20")
        self.assertEqual((st, j), (200, {"statusCode": 200}))

    def test_trusted_peer_without_a_header_is_dropped(self):
        sock = raw_connection(PROXY)
        try:
            with self.assertRaises((OSError, http.client.HTTPException)):
                request_over(sock, "GET", "/health")
        finally:
            sock.close()

    def test_malformed_headers_are_dropped(self):
        cases = [
            ("version 1 text", b"PROXY TCP4 127.0.0.5 127.0.0.1 40000 443\r\n"),
            ("bad signature", v2(signature=b"\r\n\r\n\x00\r\nQUIT\r")),
            ("version 1 binary", v2(version=1)),
            ("unknown command", v2(command=2)),
            ("TCP4 too short", v2(family=0x11, length=8)[:16] + b"\x7f\x00\x00\x05\x7f\x00\x00\x01"),
            ("TCP6 too short", v2(family=0x21, src="2001:db8::7", dst="2001:db8::1", length=12)[:28]),
            ("UDP", v2(family=0x12)),
            ("UNIX", v2(family=0x31, length=216)[:16] + b"\x00" * 216),
            ("over the size bound", v2(extra=b"\x04" + struct.pack("!H", 4000) + b"\x00" * 4000)),
        ]
        for label, header in cases:
            with self.subTest(label):
                refused_by_server(self, header)
        self.assertIn("connection from proxy 127.0.0.3 dropped", SRV.log_text())
        # The proxy's next good connection is served.
        st, j = proxied(v2(src="127.0.0.5"), "GET", "/health")
        self.assertEqual(st, 200)

    def test_truncated_header_ends_at_the_handshake_deadline(self):
        for label, part in [("head", v2()[:10]), ("addresses", v2()[:20])]:
            with self.subTest(label):
                sock = raw_connection(PROXY)
                try:
                    sock.sendall(part)
                    started = time.monotonic()
                    sock.settimeout(30)
                    try:
                        self.assertEqual(sock.recv(1), b"")
                    except ConnectionResetError:
                        pass
                    self.assertLess(time.monotonic() - started, 20)
                finally:
                    sock.close()


class ConnectionCap(unittest.TestCase):
    def test_cap_counts_each_till_not_the_proxy(self):
        global SRV
        main_server = SRV
        SRV = Server(BINARY, env=ENV, extra_args=[
            "--trusted-proxy", PROXY, "--connections-per-address", str(PER_ADDRESS), "--connection-exempt", ""])
        held = []
        try:
            SRV.start()
            # The till's share is taken through the proxy...
            for _ in range(PER_ADDRESS):
                s = raw_connection(PROXY)
                s.sendall(v2(src="127.0.0.30"))
                held.append(SRV.ctx.wrap_socket(s, server_hostname="127.0.0.1"))
            # ...so one more for that till is closed; other tills behind the same proxy
            # (together holding more connections than one share) are served.
            refused_by_server(self, v2(src="127.0.0.30"))
            others = []
            for i in range(PER_ADDRESS + 1):
                s = raw_connection(PROXY)
                s.sendall(v2(src=f"127.0.0.{31 + i}"))
                others.append(SRV.ctx.wrap_socket(s, server_hostname="127.0.0.1"))
            held.extend(others)
            st, _ = proxied(v2(src="127.0.0.40"), "GET", "/health")
            self.assertEqual(st, 200)
        finally:
            for t in held:
                t.close()
            SRV.cleanup()
            SRV = main_server


class Health(unittest.TestCase):
    def test_health_answers_without_token_or_data(self):
        st, j, r = SRV.get("/health")
        self.assertEqual((st, j), (200, {"statusCode": 200}))
        self.assertEqual(r.getheader("Cache-Control"), "no-store")
        self.assertEqual(SRV.request("POST", "/health", body={})[0], 405)

    def test_plain_mode_has_no_health_request(self):
        plain = Server(BINARY, plain=True, env=ENV)
        try:
            plain.start()
            self.assertEqual(plain.get("/health")[0], 404)
        finally:
            plain.cleanup()

    def test_503_while_the_database_is_away(self):
        pg = PrivatePostgres()
        if not pg.available():
            self.skipTest("no PostgreSQL binaries or postgres user here")
        url = pg.start()
        srv = Server(BINARY, extra_args=["--database", url, "--threads", "2"], env=dict(ENV, PGPASSWORD=pg.password))
        try:
            srv.start()
            self.assertEqual(srv.get("/health")[0], 200)
            pg.ctl("stop")
            st, j, _ = srv.get("/health")
            self.assertEqual((st, j), (503, {"error": "database unavailable"}))
            pg.ctl("start")
            self.assertEqual(srv.get("/health")[0], 200, "healthy again without a restart")
        finally:
            srv.cleanup()
            pg.stop()


def main():
    global SRV, BINARY
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    args, rest = parser.parse_known_args()
    BINARY = args.server
    SRV = Server(BINARY, env=ENV, extra_args=["--trusted-proxy", PROXY, "--trusted-proxy", PROXY2 + ",10.9.0.0/16"])
    return run_tests(SRV, rest, log_tail=20000)


if __name__ == "__main__":
    sys.exit(main())
