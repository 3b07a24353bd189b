"""Starts the real vura-server for a test and talks to it over HTTPS."""
import gzip
import http.client
import json
import os
import re
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import argparse
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

READY = re.compile(r"listening on https://([^:\s]+):(\d+)")


class Server:
    def __init__(self, binary, data_dir=None, extra_args=(), env=None, plain=False):
        # plain: the server's plain mode (--plain-api), only the published requests.
        self.binary = binary
        self.owns_dir = data_dir is None
        self.data_dir = data_dir or tempfile.mkdtemp(prefix="vura-server-test-")
        self.extra_args = list(extra_args) + (["--plain-api"] if plain else [])
        # Tests register many shops from this computer; the code limit per address is
        # tested where a test names its own exempt list.
        if "--code-exempt" not in self.extra_args:
            self.extra_args += ["--code-exempt", "127.0.0.0/8,::1"]
        self.env = dict(os.environ)
        self.env.update(env or {})
        self.proc = None
        self.lines = []
        self.port = None

    def start(self, timeout=90):
        cmd = [self.binary, "--listen", "127.0.0.1:0", "--data-dir", self.data_dir] + self.extra_args
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env, text=True,
                                     encoding="utf-8", errors="replace")
        ready = threading.Event()

        def pump():
            for line in self.proc.stdout:
                self.lines.append(line.rstrip("\n"))
                m = READY.search(line)
                if m and not ready.is_set():
                    self.port = int(m.group(2))
                    ready.set()
            ready.set()

        threading.Thread(target=pump, daemon=True).start()
        if not ready.wait(timeout) or self.port is None:
            self.stop()
            raise RuntimeError("server did not become ready:\n" + "\n".join(self.lines))
        self.ctx = ssl.create_default_context(cafile=os.path.join(self.data_dir, "ca.crt"))
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        if self.proc and self.proc.stdout:
            self.proc.stdout.close()
        self.proc = None

    def cleanup(self):
        self.stop()
        if self.owns_dir:
            shutil.rmtree(self.data_dir, ignore_errors=True)

    def log_text(self):
        return "\n".join(self.lines)

    # ---- requests --------------------------------------------------------------------
    def request(self, method, path, query=None, body=None, token=None, raw=None, headers=None, source=None):
        """Returns (HTTP status, decoded JSON or None, response headers). A gzip reply is
        unpacked; `source` is the local address to connect from (another loopback)."""
        url = path
        if query is not None:
            url += "?" + (query if isinstance(query, str) else urllib.parse.urlencode(query))
        hdrs = {"Content-Type": "application/json; charset=UTF-8"}
        if token:
            hdrs["Authorization"] = "Bearer " + token
        hdrs.update(headers or {})
        data = raw if raw is not None else (json.dumps(body, ensure_ascii=False).encode() if body is not None else None)
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.ctx, timeout=60,
                                           source_address=(source, 0) if source else None)
        try:
            conn.request(method, url, body=data, headers=hdrs)
            resp = conn.getresponse()
            payload = resp.read()
            if (resp.getheader("Content-Encoding") or "").lower() == "gzip":
                payload = gzip.decompress(payload)
            ctype = resp.getheader("Content-Type") or ""
            decoded = None
            if payload:
                decoded = json.loads(payload.decode("utf-8")) if "json" in ctype else payload
            return resp.status, decoded, resp
        finally:
            conn.close()

    def get(self, path, query=None, token=None, **kw):
        return self.request("GET", path, query=query, token=token, **kw)

    def post(self, path, body, query=None, token=None, **kw):
        return self.request("POST", path, query=query, body=body, token=token, **kw)

    # ---- account helpers -------------------------------------------------------------
    def login(self, name, password, source=None):
        st, j, _ = self.get("/api/Kullanici/GirisKontrol", {"kullanici": name, "sifre": password}, source=source)
        return st, j

    def register(self, name, password, mail=None):
        """Registers through the mail verification flow; returns (user id, token, secrets used)."""
        mail = mail or f"{name.strip()}@example.com"
        code = f"{secrets.randbelow(900000) + 100000}"
        st, j, _ = self.post("/api/Dogrula/KodEkle", {"d_id": 0, "d_tarih": "string", "d_mail": mail, "d_kod": code})
        assert st == 200 and j["statusCode"] == 200, (st, j)
        st, j, _ = self.get("/api/Dogrula/MailDogrula", {"mail": mail, "kod": code})
        assert st == 200 and j["statusCode"] == 200, (st, j)
        st, j, _ = self.post("/api/Kullanici/KullaniciEkle", {
            "id": 0, "tarih": "2024-03-05T14:07:09.123", "adSoyad": "Ayşe Yılmaz", "kullaniciAdi": name,
            "sifre": password, "tel": "05321234567", "mail": mail})
        assert st == 200, (st, j)
        st, j = self.login(name, password)
        assert st == 200 and j["statusCode"] == 200, (st, j)
        # A plain server (--plain-api) gives no token.
        token = j.get("token")
        return j["girisKontrol"], token, [s for s in (password, code, token) if s]

    def pid(self):
        return self.proc.pid if self.proc else None


def half_sale(srv, token=None):
    """A connection that sends the header of a sale stating 1 MB and half of its body (as
    far as the server takes it without blocking). Returns the TLS socket, left open."""
    raw = socket.create_connection(("127.0.0.1", srv.port), timeout=60)
    sock = srv.ctx.wrap_socket(raw, server_hostname="127.0.0.1")
    mb = 1024 * 1024
    head = ("POST /api/Hareket/HareketlerKaydet HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            f"Content-Length: {mb}\r\nIdempotency-Key: yabanci\r\n"
            + (f"Authorization: Bearer {token}\r\n" if token else "") + "\r\n").encode()
    sock.sendall(head)
    sock.setblocking(False)
    piece = b" " * 16384
    for _ in range(mb // 2 // len(piece)):
        try:
            sock.send(piece)
        except (ssl.SSLWantWriteError, ssl.SSLWantReadError, OSError):
            break
    return sock


def pg_database(url):
    """Creates a fresh database in the cluster of `url`; returns (its URL, drop function)."""
    name = "vura_test_" + secrets.token_hex(6)
    subprocess.run(["psql", url, "-v", "ON_ERROR_STOP=1", "-qc", f"CREATE DATABASE {name}"], check=True, timeout=60,
                   stdout=subprocess.DEVNULL)
    parts = urllib.parse.urlsplit(url)
    db_url = urllib.parse.urlunsplit((parts.scheme, parts.netloc, "/" + name, parts.query, ""))

    def drop():
        subprocess.run(["psql", url, "-qc", f"DROP DATABASE IF EXISTS {name} WITH (FORCE)"], timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    return db_url, drop


def postgres_database():
    """A fresh database of the test cluster (VURA_TEST_PG_URL, started by scripts/test.sh):
    (the server's extra arguments, drop function), or None when there is no cluster."""
    url = os.environ.get("VURA_TEST_PG_URL")
    if not url:
        print("SKIP: VURA_TEST_PG_URL is not set (scripts/test.sh starts a PostgreSQL cluster)")
        return None
    db_url, drop = pg_database(url)
    return ["--database", db_url], drop


def run_tests(server, argv_rest, log_tail=None, after=None):
    """Starts `server`, runs this file's test cases (unittest arguments `argv_rest`), prints
    the server's log (its last `log_tail` characters) when something failed, and stops the
    server, then calls `after`. Returns the process exit code."""
    try:
        server.start()
        prog = unittest.main(argv=[sys.argv[0]] + argv_rest, exit=False, verbosity=2)
        ok = prog.result.wasSuccessful()
        if not ok:
            log = server.log_text()
            print("---- server log ----\n" + (log[-log_tail:] if log_tail else log))
        return 0 if ok else 1
    finally:
        server.cleanup()
        if after:
            after()


def run_with_server_binary(module):
    """Runs this file's test cases (no server started here) with the server program given as
    --server kept in `module.BINARY`. Returns the process exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    args, rest = parser.parse_known_args()
    module.BINARY = args.server
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


def run_shop_tests(module):
    """The main of a write test: the server program given as --server, on SQLite in a temp
    folder or with --postgres on a fresh database in the cluster named by VURA_TEST_PG_URL
    (77, skipped, when it is not set); sets `module.BINARY` and `module.SRV` and runs this
    file's test cases against it. Returns the process exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--postgres", action="store_true")
    args, rest = parser.parse_known_args()
    module.BINARY = args.server
    extra, drop = [], None
    if args.postgres:
        db = postgres_database()
        if db is None:
            return 77
        extra, drop = db
    module.SRV = Server(args.server, extra_args=extra, env={"VURA_SETTINGS": "/nonexistent/vura-duvud.ini"})
    return run_tests(module.SRV, rest, after=drop)
