"""The till's lookups on their short path: statements kept prepared per connection, and a
lookup answered on the connection's own thread when it can be without waiting. Neither
may change an answer: a lookup sees every write answered before it, a session that ends
is refused at once, and a server with the fewest workers still answers lookups and
writes arriving together (a lookup borrows an idle worker's place and gives it back).

Runs on SQLite, or with --postgres on the cluster named by VURA_TEST_PG_URL (skipped
with code 77 when it is not set)."""
import http.client
import json
import os
import secrets
import ssl
import sys
import threading
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, postgres_database, run_with_server_binary  # noqa: E402
from test_contract import product, write_back  # noqa: E402

BINARY = None
POSTGRES = False
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_PASSWORD": ""}
BARCODE = "8690000000017"


class Till:
    """One kept-alive connection, as a till's scanner uses it."""

    def __init__(self, srv, uid, token):
        ctx = srv.ctx
        self.conn = http.client.HTTPSConnection("127.0.0.1", srv.port, context=ctx, timeout=60)
        self.uid, self.token = uid, token

    def lookup(self):
        q = urllib.parse.urlencode({"kullaniciId": self.uid, "barkod": BARCODE})
        self.conn.request("GET", "/api/Urun/UrunGetirBarkodaGore?" + q,
                          headers={"Authorization": "Bearer " + self.token})
        r = self.conn.getresponse()
        body = r.read()
        return r.status, (json.loads(body) if body else None)

    def close(self):
        self.conn.close()


def start(extra=()):
    args = list(extra)
    drop = None
    if POSTGRES:
        db = postgres_database()
        if db is None:
            raise unittest.SkipTest("no PostgreSQL")
        db_args, drop = db
        args += db_args
    return Server(BINARY, extra_args=args, env=ENV).start(), drop


def shop(srv):
    name, pw = "kasa_" + secrets.token_hex(4), "Pw-" + secrets.token_hex(6)
    uid, token, _ = srv.register(name, pw)
    st, j, _ = srv.post("/api/Urun/UrunEkle", product(uid, u_satis=80.0, u_miktar=10.0), token=token)
    assert st == 200, (st, j)
    return uid, token, j["sonUrunId"], name, pw


class LookupPath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv, cls.drop = start()

    @classmethod
    def tearDownClass(cls):
        cls.srv.cleanup()
        if cls.drop:
            cls.drop()

    def test_a_lookup_sees_every_write_answered_before_it(self):
        # A kept statement that held its read open would answer from before the write.
        uid, token, pid, _, _ = shop(self.srv)
        tills = [Till(self.srv, uid, token) for _ in range(2)]
        try:
            for till in tills:  # the session is confirmed and the statements kept
                self.assertEqual(till.lookup()[1]["urun"]["u_satis"], 80.0)
            for i in range(25):
                price = 100.0 + i
                st, j, _ = self.srv.post("/api/Urun/UrunGuncelle", write_back(uid, u_id=pid, u_satis=price),
                                         query={"urunId": pid}, token=token)
                self.assertEqual((st, j["statusCode"]), (200, 200))
                st, j, _ = self.srv.get("/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": float(i)}, token=token)
                self.assertEqual(st, 200)
                for till in tills:
                    st, j = till.lookup()
                    self.assertEqual(st, 200)
                    self.assertEqual((j["urun"]["u_satis"], j["urun"]["u_miktar"]), (price, float(i)))
            # Deleted: no longer found, at once.
            st, j, _ = self.srv.get("/api/Urun/UrunSil", {"urunId": pid, "sil_degeri": 1}, token=token)
            self.assertEqual(st, 200)
            for till in tills:
                self.assertEqual(till.lookup(), (200, {"statusCode": 100}))
        finally:
            for till in tills:
                till.close()

    def test_an_ended_session_is_refused_at_once(self):
        uid, token, _, name, pw = shop(self.srv)
        till = Till(self.srv, uid, token)
        try:
            for _ in range(3):
                self.assertEqual(till.lookup()[0], 200)
            st, j, _ = self.srv.get("/api/Kullanici/HesabiSil", {"id": uid}, token=token)
            self.assertEqual(st, 200, j)
            self.assertEqual(till.lookup()[0], 401)
        finally:
            till.close()
        # Another shop's token never answers for this one, cached or not.
        uid2, token2, _, _, _ = shop(self.srv)
        other = Till(self.srv, uid2, token2)
        try:
            self.assertEqual(other.lookup()[0], 200)
            other.uid = uid
            self.assertEqual(other.lookup()[0], 403)
            other.token = "0" * 64
            self.assertEqual(other.lookup()[0], 401)
        finally:
            other.close()


class FewestWorkers(unittest.TestCase):
    def test_lookups_and_writes_together_on_two_workers(self):
        srv, drop = start(["--threads", "2"])
        try:
            uid, token, pid, _, _ = shop(srv)
            errors, seen = [], []

            def scanner():
                till = Till(srv, uid, token)
                try:
                    for _ in range(150):
                        st, j = till.lookup()
                        if st != 200:
                            errors.append(st)
                        else:
                            seen.append(j["urun"]["u_miktar"])
                finally:
                    till.close()

            def writer():
                for i in range(30):
                    st, _, _ = srv.get("/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": float(100 + i)},
                                       token=token)
                    if st != 200:
                        errors.append(("write", st))

            threads = [threading.Thread(target=scanner) for _ in range(8)] + [threading.Thread(target=writer)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(timeout=240)
            self.assertFalse(any(t.is_alive() for t in threads), "requests left unanswered")
            self.assertEqual(errors, [])
            self.assertEqual(len(seen), 1200)
            self.assertTrue(set(seen) <= {10.0} | {float(100 + i) for i in range(30)}, set(seen))
            till = Till(srv, uid, token)
            try:
                self.assertEqual(till.lookup()[1]["urun"]["u_miktar"], 129.0)
            finally:
                till.close()
        finally:
            srv.cleanup()
            if drop:
                drop()


if __name__ == "__main__":
    if "--postgres" in sys.argv:
        sys.argv.remove("--postgres")
        POSTGRES = True
    sys.exit(run_with_server_binary(sys.modules[__name__]))
