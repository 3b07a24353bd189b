"""Two vura-server processes on one PostgreSQL database behind HAProxy, as the README's
"Several server processes" sets them up: TLS passed through in TCP mode with a PROXY
protocol v2 header, the health request checked over TLS. 20 tills sell through the proxy
while one process is killed (SIGKILL) and started again, and the other is stopped
with SIGTERM: every acknowledged sale is stored exactly once, the stock is exact, and no
request is cut by the graceful stop. A product written through one process is read at
once through the other; wrong passwords spread over both processes refuse the pair.

Needs the cluster named by VURA_TEST_PG_URL (scripts/test.sh starts one) and Debian's
haproxy; skipped with code 77 without them."""
import http.client
import json
import os
import random
import secrets
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, postgres_database  # noqa: E402
from test_contract import movement, product  # noqa: E402

BINARY = None
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""}
PROXY_SOURCE = "127.0.0.2"  # HAProxy's address towards the servers: the trusted proxy
SALE = "/api/Hareket/HareketlerKaydet"
DAY = "2024-10-01"
TILLS = 20
STOP_DEADLINE = 20
LOGS = {}


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


HAPROXY_CONFIG = """\
global
    maxconn 4096
    stats socket {admin} mode 600 level admin

defaults
    mode tcp
    timeout connect 2s
    timeout client 60s
    timeout server 60s
    # A process that refuses (stopping, or gone) is left for the other one.
    retries 3
    option redispatch 1

frontend tills
    bind 127.0.0.1:{front}
    default_backend vura

backend vura
    balance roundrobin
    option httpchk
    http-check send meth GET uri /health ver HTTP/1.1 hdr Host vura
    http-check expect status 200
    default-server send-proxy-v2 check check-ssl check-send-proxy verify required ca-file {ca} inter 300ms fall 2 rise 2 source {source}
    server a 127.0.0.1:{port_a}
    server b 127.0.0.1:{port_b}
"""


class HAProxy:
    def __init__(self, workdir, front, port_a, port_b, ca):
        self.admin = os.path.join(workdir, "admin.sock")
        self.config = os.path.join(workdir, "haproxy.cfg")
        with open(self.config, "w") as f:
            f.write(HAPROXY_CONFIG.format(admin=self.admin, front=front, port_a=port_a, port_b=port_b, ca=ca,
                                          source=PROXY_SOURCE))
        self.log = open(os.path.join(workdir, "haproxy.log"), "w+")
        self.proc = subprocess.Popen([shutil.which("haproxy") or "/usr/sbin/haproxy", "-db", "-f", self.config],
                                     stdout=self.log, stderr=subprocess.STDOUT)

    def command(self, text):
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(10)
            s.connect(self.admin)
            s.sendall(text.encode() + b"\n")
            out = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                out += chunk
        return out.decode()

    def states(self):
        """{server name: status} of the backend, as the health checks see it."""
        try:
            lines = self.command("show stat").splitlines()
        except OSError:
            return {}
        if not lines:
            return {}
        header = lines[0].lstrip("# ").split(",")
        out = {}
        for line in lines[1:]:
            row = dict(zip(header, line.split(",")))
            if row.get("pxname") == "vura" and row.get("svname") in ("a", "b"):
                out[row["svname"]] = row.get("status", "")
        return out

    def wait_up(self, names, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            states = self.states()
            if all(states.get(n) == "UP" for n in names):
                return
            time.sleep(0.1)
        raise AssertionError(f"HAProxy never saw {names} up: {self.states()}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        self.log.seek(0)
        text = self.log.read()
        self.log.close()
        return text


class Till:
    """One till selling through the proxy: every sale is retried with its key until it
    is acknowledged. Attempts cut after the request went out are kept with their time."""

    def __init__(self, n, front, ctx, uid, token, products):
        self.source = f"127.0.1.{n + 1}"
        self.front, self.ctx, self.uid, self.token, self.products = front, ctx, uid, token, products
        self.acked = []  # (lines, h_idler)
        self.cuts = []  # (time the attempt started, what happened)
        self.failures = []
        self.rng = random.Random(n)

    def attempt(self, body, key):
        conn = http.client.HTTPSConnection("127.0.0.1", self.front, context=self.ctx, timeout=30,
                                           source_address=(self.source, 0))
        started = time.monotonic()
        try:
            try:
                conn.connect()
            except (OSError, ssl.SSLError):
                return None  # nothing was sent
            try:
                conn.request("POST", SALE, body=body, headers={
                    "Authorization": "Bearer " + self.token, "Content-Type": "application/json; charset=UTF-8",
                    "Idempotency-Key": key})
                resp = conn.getresponse()
                data = resp.read()
                length = resp.getheader("Content-Length")
                if length is None or int(length) != len(data):
                    self.cuts.append((started, f"{resp.status}: {len(data)} of {length} bytes"))
                    return None
                if resp.status != 200:
                    # 409: the same key is being applied by a request still in flight.
                    if resp.status not in (409, 503):
                        self.failures.append(f"{resp.status} {data[:200]!r}")
                    return None
                return json.loads(data)
            except (OSError, http.client.HTTPException, ValueError) as e:
                self.cuts.append((started, f"{type(e).__name__}: {e}"))
                return None
        finally:
            conn.close()

    def run(self, stop):
        while not stop.is_set():
            chosen = self.rng.sample(self.products, self.rng.randint(1, 3))
            lines = [(pid, float(self.rng.randint(1, 3))) for pid in chosen]
            body = json.dumps({"hareketler": [movement(self.uid, pid, miktar=q, tarih=DAY + " 10:00:00")
                                              for pid, q in lines]}).encode()
            key = str(uuid.uuid4())
            give_up = time.monotonic() + 120
            while True:
                reply = self.attempt(body, key)
                if reply is not None:
                    self.acked.append((lines, reply["h_idler"]))
                    break
                if time.monotonic() > give_up:
                    self.failures.append("a sale was never acknowledged")
                    return
                time.sleep(0.1)


class BehindHAProxy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("haproxy") and not os.path.exists("/usr/sbin/haproxy"):
            raise unittest.SkipTest("haproxy is not installed (scripts/install-deps.sh)")
        db = postgres_database()
        if db is None:
            raise unittest.SkipTest("no PostgreSQL")
        extra, cls.drop = db
        cls.db_url = extra[1]
        cls.workdir = tempfile.mkdtemp(prefix="vura-haproxy-")
        # One data folder: both processes serve the same certificate, as the tills
        # cannot know which one the proxy picks.
        data = os.path.join(cls.workdir, "data")
        cls.port_a, cls.port_b, cls.front = free_port(), free_port(), free_port()

        def server(port):
            return Server(BINARY, data_dir=data, env=ENV, extra_args=extra + [
                "--listen", f"127.0.0.1:{port}", "--trusted-proxy", PROXY_SOURCE, "--verbose",
                "--stop-deadline", str(STOP_DEADLINE)])

        cls.a = server(cls.port_a).start()
        cls.b = server(cls.port_b).start()
        cls.ca = os.path.join(data, "ca.crt")
        cls.ctx = ssl.create_default_context(cafile=cls.ca)
        cls.proxy = HAProxy(cls.workdir, cls.front, cls.port_a, cls.port_b, cls.ca)
        try:
            cls.proxy.wait_up(["a", "b"])
        except AssertionError:
            print(cls.proxy.stop())
            raise

    @classmethod
    def tearDownClass(cls):
        global LOGS
        LOGS = {"haproxy": cls.proxy.stop(), "a": cls.a.log_text(), "b": cls.b.log_text()}
        for srv in (cls.a, cls.b):
            srv.cleanup()
        cls.drop()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    # ---- through the proxy -----------------------------------------------------------
    def via_proxy(self, method, path, query=None, body=None, token=None, source="127.0.0.1", headers=None):
        srv = Server.__new__(Server)
        srv.port, srv.ctx = self.front, self.ctx
        return Server.request(srv, method, path, query=query, body=body, token=token, source=source,
                              headers=headers)

    def shop(self):
        name, password = f"zincir_{secrets.token_hex(3)}", "Pw-" + secrets.token_hex(6)
        uid, _, _ = self.a.register(name, password)
        return name, password, uid

    def login_via_proxy(self, name, password, source):
        st, j, _ = self.via_proxy("GET", "/api/Kullanici/GirisKontrol", {"kullanici": name, "sifre": password},
                                  source=source)
        return st, j

    def served_logins(self, srv, since):
        return sum(1 for line in srv.lines[since:] if line.startswith("GET /api/Kullanici/GirisKontrol"))

    def test_1_a_write_through_one_process_is_read_at_once_through_the_other(self):
        name, password, uid = self.shop()
        tokens = [srv.login(name, password)[1]["token"] for srv in (self.a, self.b)]
        st, j, r = self.b.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=tokens[1])
        etag_b = r.getheader("ETag")
        self.assertEqual((st, j["urunList"]), (200, []))
        st, j, _ = self.a.post("/api/Urun/UrunEkle", product(uid, u_adi="Simit", u_barkod="8690000000123"),
                               token=tokens[0])
        self.assertEqual(st, 200, j)
        pid = j["sonUrunId"]
        # No stale 304 from the process that did not see the write...
        st, j, _ = self.b.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=tokens[1],
                              headers={"If-None-Match": etag_b})
        self.assertEqual(st, 200)
        self.assertEqual([p["u_id"] for p in j["urunList"]], [pid])
        # ...and through the proxy, whichever process answers.
        for _ in range(4):
            st, j, _ = self.via_proxy("GET", "/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=tokens[0])
            self.assertEqual([p["u_id"] for p in j["urunList"]], [pid])

    def test_2_wrong_passwords_over_both_processes_refuse_the_pair(self):
        name, password, _ = self.shop()
        till = "127.0.0.77"
        since_a, since_b = len(self.a.lines), len(self.b.lines)
        for _ in range(5):
            st, j = self.login_via_proxy(name, "yanlis-" + secrets.token_hex(3), till)
            self.assertEqual((st, j["statusCode"]), (200, 100))
        self.assertGreater(self.served_logins(self.a, since_a), 0, "the proxy spread the logins")
        self.assertGreater(self.served_logins(self.b, since_b), 0, "the proxy spread the logins")
        # Refused by both processes now, even with the right password.
        for _ in range(2):
            st, _ = self.login_via_proxy(name, password, till)
            self.assertEqual(st, 429)
        for srv in (self.a, self.b):
            self.assertEqual(srv.login(name, password, source=till)[0], 429, "the till's own address")
        # Another till behind the same proxy, and the proxy's own address, log in.
        self.assertEqual(self.login_via_proxy(name, password, "127.0.0.78")[1]["statusCode"], 200)
        self.assertEqual(self.a.login(name, password)[1]["statusCode"], 200)

    def test_3_tills_sell_through_a_kill_and_a_graceful_stop(self):
        name, password, uid = self.shop()
        st, j = self.a.login(name, password)
        token = j["token"]
        products = []
        for i in range(5):
            st, j, _ = self.a.post("/api/Urun/UrunEkle", product(uid, u_adi=f"Ürün {i}", u_barkod=f"86900000010{i}",
                                                                 u_miktar=100000.0), token=token)
            self.assertEqual(st, 200, j)
            products.append(j["sonUrunId"])
        tills = []
        for n in range(TILLS):
            till = Till(n, self.front, self.ctx, uid, None, products)
            st, j = self.login_via_proxy(name, password, till.source)
            self.assertEqual((st, j["statusCode"]), (200, 200))
            till.token = j["token"]
            tills.append(till)

        stop = threading.Event()
        threads = [threading.Thread(target=t.run, args=(stop,)) for t in tills]
        for t in threads:
            t.start()
        try:
            time.sleep(2)
            # A crash: the process's connections are cut; the tills send their sales again.
            self.a.proc.kill()
            self.a.proc.wait(10)
            time.sleep(1)
            self.a.start()
            self.proxy.wait_up(["a", "b"])
            steady_from = time.monotonic()
            time.sleep(1.5)
            acked_before_stop = sum(len(t.acked) for t in tills)
            # An update: SIGTERM, the process finishes what it has and leaves.
            term_at = time.monotonic()
            self.b.proc.send_signal(signal.SIGTERM)
            code = self.b.proc.wait(STOP_DEADLINE + 10)
            stopped_in = time.monotonic() - term_at
            steady_until = time.monotonic()
            self.assertEqual(code, 0)
            self.b.start()
            self.proxy.wait_up(["a", "b"])
            time.sleep(1)
        finally:
            stop.set()
            for t in threads:
                t.join(180)

        acked = [a for t in tills for a in t.acked]
        cuts = [c for t in tills for c in t.cuts]
        print(f"\n{len(acked)} sales acknowledged ({acked_before_stop} before the SIGTERM); "
              f"{len(cuts)} attempts cut, all by the kill; the SIGTERM took {stopped_in:.2f} s")
        self.assertEqual([f for t in tills for f in t.failures], [])
        self.assertGreater(acked_before_stop, TILLS)
        # Nothing cut by the graceful stop (only the kill may cut a request).
        self.assertEqual([c for c in cuts if steady_from <= c[0] <= steady_until], [])
        self.assertLess(stopped_in, STOP_DEADLINE - 5)
        self.assertIn("vura-server: stopping: no new connections", self.b.log_text())

        # Every acknowledged sale stored exactly once, and the stock exact.
        sold = {pid: 0.0 for pid in products}
        ids = []
        for lines, h_idler in acked:
            self.assertEqual(len(h_idler), len(lines))
            ids.extend(h_idler)
            for pid, q in lines:
                sold[pid] += q
        self.assertEqual(len(ids), len(set(ids)), "an acknowledged sale stored twice")
        st, j, _ = self.a.get("/api/Hareket/IkiTarihArasiHareketlerList",
                              {"kullaniciId": uid, "ilktarih": DAY, "sontarih": DAY}, token=token)
        self.assertEqual(st, 200)
        stored = sorted(h["h_id"] for h in j["hareketList"])
        self.assertEqual(stored, sorted(ids), "movements stored that no till was told of, or lost")
        st, j, _ = self.b.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
        stock = {p["u_id"]: p["u_miktar"] for p in j["urunList"]}
        self.assertEqual(stock, {pid: 100000.0 - sold[pid] for pid in products})


def main():
    global BINARY
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    args, rest = parser.parse_known_args()
    BINARY = args.server
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = prog.result
    if not result.wasSuccessful():
        for name, text in LOGS.items():
            print(f"---- {name} ----\n" + text[-8000:])
        return 1
    if result.skipped and len(result.skipped) == result.testsRun:
        print("SKIP: " + "; ".join(reason for _, reason in result.skipped))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
