"""The plain mode of vura-server (--plain-api): only the 24 published requests, as a server
without our extensions answers them. No lookup by id, no ETag or 304, If-Match and
Idempotency-Key ignored, no token given or needed; loopback addresses only."""
import argparse
import os
import secrets
import subprocess
import sys
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_tests  # noqa: E402
from test_contract import count, movement, product, write_back  # noqa: E402

SRV = None
BINARY = None
DEMO_PASSWORD = "Demo-" + secrets.token_hex(8)
DAY = "2024-09-17"

# (method, path, query) of each published request; the values are only there to reach
# the handler, which may then refuse them (400/403) but never as an unknown path.
PUBLISHED = [
    ("GET", "/api/Kullanici/GirisKontrol", {"kullanici": "x", "sifre": "y"}),
    ("GET", "/api/Kullanici/KullaniciGetir", {"id": 1}),
    ("GET", "/api/Kullanici/HesabiSil", {"id": 999999}),
    ("GET", "/api/Kullanici/MailKontrol", {"mail": "a@example.com"}),
    ("POST", "/api/Kullanici/KullaniciEkle", None),
    ("POST", "/api/Dogrula/KodEkle", None),
    ("GET", "/api/Dogrula/MailDogrula", {"mail": "a@example.com", "kod": "1"}),
    ("GET", "/api/Kategori/KategoriListe", {"kullaniciId": 1}),
    ("POST", "/api/Kategori/KategoriEkle", None),
    ("GET", "/api/Kategori/KategoriSil", {"katId": 999999}),
    ("GET", "/api/Urun/UrunlerListe", {"kullaniciId": 1}),
    ("GET", "/api/Urun/SiparisListesi", {"kullaniciId": 1, "miktar": 5}),
    ("GET", "/api/Urun/UrunGetirBarkodaGore", {"kullaniciId": 1, "barkod": "1"}),
    ("GET", "/api/Urun/UrunGetirUrunKodunaGore", {"kullaniciId": 1, "urunkodu": "1"}),
    ("POST", "/api/Urun/UrunEkle", None),
    ("POST", "/api/Urun/UrunGuncelle", {"urunId": 999999}),
    ("GET", "/api/Urun/UrunAdetGuncelle", {"id": 999999, "miktar": "1.0"}),
    ("GET", "/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": 999999}),
    ("GET", "/api/Urun/HepsiniSil", {"kullaniciId": 999999}),
    ("POST", "/api/Hareket/HareketEkle", None),
    ("GET", "/api/Hareket/IkiTarihArasiHareketlerList", {"kullaniciId": 1, "ilktarih": DAY, "sontarih": DAY}),
    ("POST", "/api/Hareket/SatisIptal", None),
    ("POST", "/api/Sayim/SayimEkle", None),
    ("GET", "/api/Sayim/SayimListe", {"kullaniciId": 1, "tarih": DAY}),
]


class PlainApi(unittest.TestCase):
    def new_user(self):
        uid, token, _ = SRV.register(f"plain_{secrets.token_hex(4)}", "Pw-" + secrets.token_hex(6))
        self.assertIsNone(token)
        return uid

    def add_product(self, uid, **over):
        st, j, r = SRV.post("/api/Urun/UrunEkle", product(uid, **over))
        self.assertEqual(st, 200, j)
        return j["sonUrunId"]

    def listed(self, uid):
        st, j, r = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid})
        self.assertEqual(st, 200, j)
        self.assertIsNone(r.getheader("ETag"))
        return {p["u_id"]: p for p in j["urunList"]}

    def test_exactly_the_published_requests(self):
        self.assertEqual(len({p for _, p, _ in PUBLISHED}), 24)
        for method, path, query in PUBLISHED:
            with self.subTest(path=path):
                st, j, _ = SRV.request(method, path, query=query, body={} if method == "POST" else None)
                self.assertNotEqual(st, 404, (path, j))
                self.assertNotEqual(st, 401, (path, j))
        # The lookup by id is unknown here, as on a server without it.
        st, j, _ = SRV.get("/api/Urun/UrunGetir", {"urunId": 1})
        self.assertEqual((st, j), (404, {"error": "unknown path"}))

    def test_login_gives_no_token_and_requests_need_none(self):
        st, j = SRV.login("demo", DEMO_PASSWORD)
        self.assertEqual((st, j["statusCode"]), (200, 200))
        self.assertNotIn("token", j)
        uid = self.new_user()
        pid = self.add_product(uid)
        # A stale or made-up bearer token is ignored too, not refused.
        st, j, _ = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token="not-a-session")
        self.assertEqual(st, 200)
        self.assertEqual([p["u_id"] for p in j["urunList"]], [pid])

    def test_no_versions_and_no_conditions(self):
        uid = self.new_user()
        pid = self.add_product(uid, u_miktar=10.0)
        # No 304 whatever If-None-Match says, no ETag on any reply.
        for tag in ('"1"', "*", 'W/"x"'):
            st, j, r = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, headers={"If-None-Match": tag})
            self.assertEqual((st, r.getheader("ETag")), (200, None))
        # A stale If-Match (and an invalid one) does not stop the write.
        for tag, stock in (('"0"', 7.0), ("garbage", 6.0)):
            st, j, r = SRV.post("/api/Urun/UrunGuncelle", write_back(uid, u_miktar=stock), {"urunId": pid},
                                headers={"If-Match": tag})
            self.assertEqual((st, j, r.getheader("ETag")), (200, {"statusCode": 200}, None))
            self.assertEqual(self.listed(uid)[pid]["u_miktar"], stock)

    def test_idempotency_key_is_ignored(self):
        uid = self.new_user()
        pid = self.add_product(uid)
        k = str(uuid.uuid4())
        for _ in range(2):
            st, j, r = SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, tarih=DAY + " 10:00:00"),
                                headers={"Idempotency-Key": k})
            self.assertEqual(st, 200, j)
            self.assertIsNone(r.getheader("Idempotent-Replayed"))
        st, j, _ = SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                           {"kullaniciId": uid, "ilktarih": DAY, "sontarih": DAY})
        self.assertEqual(len(j["hareketList"]), 2)
        # An invalid key is not refused either: the header is simply not there.
        st, j, _ = SRV.get("/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": "4.0"},
                           headers={"Idempotency-Key": " "})
        self.assertEqual(st, 200, j)
        self.assertEqual(self.listed(uid)[pid]["u_miktar"], 4.0)

    def test_writes_land_in_the_named_users_shop(self):
        a, b = self.new_user(), self.new_user()
        pa = self.add_product(a, u_miktar=5.0)
        SRV.get("/api/Urun/UrunAdetGuncelle", {"id": pa, "miktar": "2.0"})
        st, j, _ = SRV.post("/api/Sayim/SayimEkle", count(a, pa, tarih=DAY + " 11:00:00"))
        self.assertEqual(st, 200, j)
        # The owner's list shows the change at once (its kept list was dropped), the other's nothing.
        self.assertEqual(self.listed(a)[pa]["u_miktar"], 2.0)
        self.assertEqual(self.listed(b), {})
        st, j, _ = SRV.get("/api/Sayim/SayimListe", {"kullaniciId": a, "tarih": DAY})
        self.assertEqual(len(j["sayimList"]), 1)

    def test_loopback_only(self):
        self.assertIn("loopback only", SRV.log_text())
        for host in ("0.0.0.0", "192.0.2.1"):
            with self.subTest(host=host):
                p = subprocess.run([BINARY, "--plain-api", "--listen", host + ":0", "--data-dir", SRV.data_dir],
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn("loopback", p.stderr)


def main():
    global SRV, BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    args, rest = parser.parse_known_args()
    BINARY = args.server
    env = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo",
           "VURA_DEMO_PASSWORD": DEMO_PASSWORD}
    SRV = Server(args.server, env=env, plain=True)
    return run_tests(SRV, rest)


if __name__ == "__main__":
    sys.exit(main())
