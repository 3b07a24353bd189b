"""Two vura-server processes on one PostgreSQL database agree: a write through one is seen
at once through the other (the product list, its ETag and 304, the catalogue changes),
and wrong passwords spread over both count together against the (name, address) pair
and the address.

Needs the cluster named by VURA_TEST_PG_URL (skipped with code 77 when it is not set)."""
import os
import secrets
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, postgres_database, run_with_server_binary  # noqa: E402
from test_contract import product, write_back  # noqa: E402

BINARY = None
PASSWORD = "Demo-" + secrets.token_hex(8)
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo", "VURA_DEMO_PASSWORD": PASSWORD}
SHOP, OTHER, ROUTER = "127.0.0.1", "127.0.0.5", "127.0.0.9"


class TwoProcesses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        db = postgres_database()
        if db is None:
            raise unittest.SkipTest("no PostgreSQL")
        extra, cls.drop = db
        cls.a = Server(BINARY, extra_args=extra, env=ENV).start()
        # Started beside the first on the same database.
        cls.b = Server(BINARY, extra_args=extra, env=ENV).start()

    @classmethod
    def tearDownClass(cls):
        for srv in (cls.a, cls.b):
            srv.cleanup()
        cls.drop()

    def user(self):
        name = "iki_" + secrets.token_hex(4)
        pw = "Pw-" + secrets.token_hex(6)
        uid, _, _ = self.a.register(name, pw)
        tokens = []
        for srv in (self.a, self.b):
            st, j = srv.login(name, pw)
            self.assertEqual(j["statusCode"], 200)
            tokens.append(j["token"])
        return uid, tokens[0], tokens[1]

    def listed(self, srv, uid, token, etag=None):
        headers = {"If-None-Match": etag} if etag else None
        st, j, r = srv.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token, headers=headers)
        return st, j, r.getheader("ETag")

    def test_a_write_through_one_is_read_at_once_through_the_other(self):
        uid, ta, tb = self.user()
        st, j, _ = self.a.post("/api/Urun/UrunEkle", product(uid, u_adi="Çay", u_satis=80.0), token=ta)
        pid = j["sonUrunId"]
        # Each process has built and kept the list.
        st, first_b, etag_b = self.listed(self.b, uid, tb)
        self.assertEqual([p["u_satis"] for p in first_b["urunList"]], [80.0])
        self.assertEqual(self.listed(self.b, uid, tb, etag_b)[0], 304)
        st, _, etag_a = self.listed(self.a, uid, ta)
        self.assertEqual(etag_a, etag_b)

        # (what is written, through which process, what the other then lists)
        cases = [
            ("price through A", self.a, ta, lambda: self.a.post(
                "/api/Urun/UrunGuncelle", write_back(uid, u_adi="Çay", u_satis=95.0), query={"urunId": pid}, token=ta),
             lambda lst: [p["u_satis"] for p in lst] == [95.0]),
            ("stock through B", self.b, tb, lambda: self.b.get(
                "/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": "4"}, token=tb),
             lambda lst: [p["u_miktar"] for p in lst] == [4.0]),
            ("deletion through A", self.a, ta, lambda: self.a.get(
                "/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": pid}, token=ta),
             lambda lst: lst == []),
        ]
        for name, writer, _, write, check in cases:
            with self.subTest(write=name):
                reader, token = (self.b, tb) if writer is self.a else (self.a, ta)
                st, _, before = self.listed(reader, uid, token)
                self.assertEqual(self.listed(reader, uid, token, before)[0], 304)
                st, j, _ = write()
                self.assertEqual((st, j["statusCode"]), (200, 200), j)
                # The other process's kept list (and its tag) is stale now: never a 304 for it.
                st, j, after = self.listed(reader, uid, token, before)
                self.assertEqual(st, 200)
                self.assertNotEqual(after, before)
                self.assertTrue(check(j["urunList"]), j["urunList"])
                self.assertEqual(self.listed(reader, uid, token, after)[0], 304)
                # The same version has the same tag in both processes.
                other, other_token = (self.a, ta) if reader is self.b else (self.b, tb)
                self.assertEqual(self.listed(other, uid, other_token, after)[0], 304)

        # The changes request through either process: one number, one identity.
        answers = []
        for srv, token in ((self.a, ta), (self.b, tb)):
            st, j, _ = srv.get("/api/Urun/UrunDegisiklikleri", {"kullaniciId": uid, "sonra": 1}, token=token)
            self.assertEqual(st, 200, j)
            answers.append((j["degisiklikNo"], j["veritabaniKimligi"], j["silinenUrunler"]))
        self.assertEqual(answers[0], answers[1])
        self.assertEqual(answers[0][0], 4)
        self.assertEqual(answers[0][2], [pid])

    def test_a_till_following_changes_during_writes_through_both_ends_up_exact(self):
        # Writes of one user through both processes at once, and a till that keeps
        # applying the changes after its number: no change may fall between two reads.
        uid, ta, tb = self.user()
        pids = []
        for i in range(8):
            st, j, _ = self.a.post("/api/Urun/UrunEkle", product(uid, u_adi=f"Ürün {i}", u_miktar=0.0), token=ta)
            pids.append(j["sonUrunId"])
        store, number, kimlik = {}, 0, None
        stop = threading.Event()
        failures = []

        def refresh():
            nonlocal number, kimlik
            q = {"kullaniciId": uid, "sonra": number}
            if kimlik:
                q["kimlik"] = kimlik
            st, j, _ = self.b.get("/api/Urun/UrunDegisiklikleri", q, token=tb)
            if st != 200:
                failures.append((st, j))
                return
            if j["sifirla"]:
                store.clear()
            for p in j["urunList"]:
                store[p["u_id"]] = p["u_miktar"]
            for gone in j["silinenUrunler"]:
                store.pop(gone, None)
            number, kimlik = j["degisiklikNo"], j["veritabaniKimligi"]

        def writer(k):
            srv, token = (self.a, ta) if k % 2 == 0 else (self.b, tb)
            for n in range(1, 16):
                pid = pids[(k + n) % len(pids)]
                st, j, _ = srv.get("/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": str(k * 100 + n)}, token=token)
                if st != 200:
                    failures.append((st, j))

        def reader():
            while not stop.is_set():
                refresh()

        threads = [threading.Thread(target=writer, args=(k,)) for k in range(4)]
        follow = threading.Thread(target=reader)
        follow.start()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        stop.set()
        follow.join()
        self.assertEqual(failures, [])
        refresh()
        st, j, _ = self.a.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=ta)
        self.assertEqual(store, {p["u_id"]: p["u_miktar"] for p in j["urunList"]})
        self.assertEqual(number, 8 + 4 * 15)

    def test_wrong_passwords_over_both_processes_count_together(self):
        name, pw = "sifre_" + secrets.token_hex(4), "Pw-" + secrets.token_hex(6)
        self.a.register(name, pw)
        for i in range(5):
            srv = (self.a, self.b)[i % 2]
            st, j = srv.login(name, "yanlis", source=OTHER)
            self.assertEqual((st, j["statusCode"]), (200, 100), i)
        # Refused through both, even with the right password; others still log in.
        for srv in (self.a, self.b):
            st, j = srv.login(name, pw, source=OTHER)
            self.assertEqual(st, 429, j)
            st, j = srv.login(name, pw, source=SHOP)
            self.assertEqual((st, j["statusCode"]), (200, 200))

    def test_an_address_slowed_through_one_is_slowed_through_the_other(self):
        for i in range(8):
            st, j = self.a.login(f"yok_{i}", "yanlis", source=ROUTER)
            self.assertEqual((st, j["statusCode"]), (200, 100))
        # The eighth was held for three failures beyond the five free ones, less one.
        self.assertIn(f"GET /api/Kullanici/GirisKontrol held 500 ms for {ROUTER}", self.a.log_text())
        held = f"GET /api/Kullanici/GirisKontrol held 750 ms for {ROUTER}"
        # B learns the address's count when it checks a login from it; from then on it
        # holds that address's logins back as A does.
        self.assertEqual(self.b.login("demo", PASSWORD, source=ROUTER)[1]["statusCode"], 200)
        self.assertEqual(self.b.login("demo", PASSWORD, source=ROUTER)[1]["statusCode"], 200)
        self.assertIn(held, self.b.log_text())


if __name__ == "__main__":
    if not os.environ.get("VURA_TEST_PG_URL"):
        print("SKIP: VURA_TEST_PG_URL is not set (scripts/test.sh starts a PostgreSQL cluster)")
        sys.exit(77)
    sys.exit(run_with_server_binary(sys.modules[__name__]))
