"""The catalogue changes request of vura-server (GET /api/Urun/UrunDegisiklikleri), against
the real process: the change number every product and group write raises, the deleted
ids, the whole-catalogue reset (first read, a number this database never gave, another
database's identity, deletions no longer recorded), the owner check, the plain mode, and
the bytes a till moves to catch up after one sale.

Runs on SQLite in a temp folder, or with --postgres on a fresh database in the cluster
named by VURA_TEST_PG_URL (skipped with code 77 when it is not set)."""
import argparse
import gzip
import http.client
import os
import secrets
import sqlite3
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, pg_database, postgres_database, run_tests  # noqa: E402
from test_contract import movement, product, write_back  # noqa: E402

SRV = None
ARGS = None
EXTRA = []     # the server's database arguments
DB_URL = None  # the PostgreSQL database of SRV, when the run is on PostgreSQL
PATH = "/api/Urun/UrunDegisiklikleri"
ENV = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": ""}


def sql(statement):
    """Runs statements on the server's database (test set-up only)."""
    if DB_URL:
        subprocess.run(["psql", DB_URL, "-X", "-v", "ON_ERROR_STOP=1", "-q"], input=statement, text=True, check=True,
                       timeout=300, stdout=subprocess.DEVNULL)
        return
    db = sqlite3.connect(os.path.join(SRV.data_dir, "vura-duvud.sqlite"), timeout=30)
    try:
        db.executescript(statement)
        db.commit()
    finally:
        db.close()


def wire_bytes(srv, path, query, token):
    """(HTTP status, bytes on the wire of the body, decoded JSON) of a GET that accepts gzip."""
    from urllib.parse import urlencode
    conn = http.client.HTTPSConnection("127.0.0.1", srv.port, context=srv.ctx, timeout=120)
    try:
        conn.request("GET", path + "?" + urlencode(query),
                     headers={"Authorization": "Bearer " + token, "Accept-Encoding": "gzip"})
        resp = conn.getresponse()
        raw = resp.read()
        body = gzip.decompress(raw) if (resp.getheader("Content-Encoding") or "") == "gzip" else raw
        import json
        return resp.status, len(raw), json.loads(body)
    finally:
        conn.close()


class Base(unittest.TestCase):
    def new_user(self, prefix="degisim"):
        uid, token, _ = SRV.register(f"{prefix}_{secrets.token_hex(4)}", "Pw-" + secrets.token_hex(6))
        return uid, token

    def changes(self, uid, token, sonra, kimlik=None, srv=None, expect=200):
        q = {"kullaniciId": uid, "sonra": sonra}
        if kimlik is not None:
            q["kimlik"] = kimlik
        st, j, _ = (srv or SRV).get(PATH, q, token=token)
        self.assertEqual(st, expect, j)
        return j

    def add_product(self, uid, token, **over):
        st, j, _ = SRV.post("/api/Urun/UrunEkle", product(uid, **over), token=token)
        self.assertEqual((st, j["statusCode"]), (200, 200), j)
        return j["sonUrunId"]

    def add_group(self, uid, token, name):
        st, j, _ = SRV.post("/api/Kategori/KategoriEkle", {"kat_id": 0, "kat_adi": name, "kat_kullanici": uid},
                            token=token)
        self.assertEqual((st, j["statusCode"]), (200, 200), j)
        return j["kat_id"]

    def ok(self, reply):
        st, j, _ = reply
        self.assertEqual(st, 200, j)
        self.assertEqual(j["statusCode"], 200, j)
        return j

    def now(self, uid, token):
        """The user's current number, asked as a till that is up to date would."""
        j = self.changes(uid, token, 0)
        return j["degisiklikNo"], j["veritabaniKimligi"]


class Changes(Base):
    def test_first_read_is_the_whole_catalogue(self):
        uid, token = self.new_user()
        empty = self.changes(uid, token, 0)
        self.assertEqual((empty["statusCode"], empty["degisiklikNo"], empty["sifirla"]), (200, 0, True))
        self.assertEqual((empty["urunList"], empty["kategoriList"]), ([], []))
        self.assertRegex(empty["veritabaniKimligi"], r"^[0-9a-f]{32}$")

        g = self.add_group(uid, token, "Şarküteri")
        kept = self.add_product(uid, token, u_adi="Peynir", u_kategori=g)
        gone = self.add_product(uid, token, u_adi="Silinen")
        self.ok(SRV.get("/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": gone}, token=token))
        j = self.changes(uid, token, 0)
        self.assertTrue(j["sifirla"])
        self.assertEqual(j["degisiklikNo"], 4)
        self.assertEqual([p["u_id"] for p in j["urunList"]], [kept])
        self.assertEqual(j["urunList"][0]["u_adi"], "Peynir")
        self.assertEqual(j["kategoriList"], [{"kat_id": g, "kat_adi": "Şarküteri", "kat_kullanici": uid}])
        # A reset replaces the store: nothing to delete from it.
        self.assertEqual((j["silinenUrunler"], j["silinenKategoriler"]), ([], []))
        # The same products, in the same form, as the list gives.
        st, lst, _ = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
        self.assertEqual(j["urunList"], lst["urunList"])
        self.assertEqual(j["veritabaniKimligi"], empty["veritabaniKimligi"])

    def test_every_write_raises_the_number_and_is_answered_after_it(self):
        uid, token = self.new_user()
        g1 = self.add_group(uid, token, "Kuru gıda")
        g2 = self.add_group(uid, token, "Temizlik")
        a = self.add_product(uid, token, u_adi="Çay", u_kategori=g1, u_miktar=10.0)
        b = self.add_product(uid, token, u_adi="Deterjan", u_kategori=g2)
        c = self.add_product(uid, token, u_adi="Şeker", u_kategori=g1)
        st, sale, _ = SRV.post("/api/Hareket/HareketEkle", movement(uid, a, miktar=2.0), token=token)
        sale_id = sale["h_id"]
        versioned = {}

        def etag_of(pid):
            return SRV.get("/api/Urun/UrunGetir", {"urunId": pid}, token=token)[2].getheader("ETag")

        # (what the write is, the write, changed product ids, deleted product ids,
        #  changed group ids, deleted group ids)
        cases = [
            ("new product", lambda: versioned.__setitem__("d", self.add_product(uid, token, u_adi="Un")),
             lambda: [versioned["d"]], [], [], []),
            ("update", lambda: self.ok(SRV.post("/api/Urun/UrunGuncelle", write_back(uid, u_adi="Çay 1 kg",
                                                u_kategori=g1), query={"urunId": a}, token=token)),
             lambda: [a], [], [], []),
            ("versioned update", lambda: self.ok(SRV.post(
                "/api/Urun/UrunGuncelle", write_back(uid, u_adi="Şeker 5 kg", u_kategori=g1), query={"urunId": c},
                token=token, headers={"If-Match": etag_of(c), "Idempotency-Key": secrets.token_hex(8)})),
             lambda: [c], [], [], []),
            ("stock", lambda: self.ok(SRV.get("/api/Urun/UrunAdetGuncelle", {"id": a, "miktar": "8"}, token=token)),
             lambda: [a], [], [], []),
            ("sale cancelled", lambda: self.ok(SRV.post("/api/Hareket/SatisIptal",
                                                        {"id": a, "sayi": 2.0, "sts_id": sale_id}, token=token)),
             lambda: [a], [], [], []),
            ("delete mark", lambda: self.ok(SRV.get("/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": b}, token=token)),
             lambda: [], [b], [], []),
            ("mark taken back", lambda: self.ok(SRV.get("/api/Urun/UrunSil", {"sil_degeri": 0, "urunId": b},
                                                        token=token)),
             lambda: [b], [], [], []),
            ("new group", lambda: versioned.__setitem__("g3", self.add_group(uid, token, "Yeni")),
             lambda: [], [], "g3", []),
            # The group's products fall back to no group: they change too.
            ("group deleted", lambda: self.ok(SRV.get("/api/Kategori/KategoriSil", {"katId": g1}, token=token)),
             lambda: [a, c], [], [], [g1]),
            ("delete all", lambda: self.ok(SRV.get("/api/Urun/HepsiniSil", {"kullaniciId": uid}, token=token)),
             lambda: [], lambda: [a, b, c, versioned["d"]], [], []),
        ]
        kimlik = self.changes(uid, token, 0)["veritabaniKimligi"]
        for name, write, changed, deleted, groups, gone_groups in cases:
            with self.subTest(write=name):
                before = self.changes(uid, token, 0)["degisiklikNo"]
                write()
                j = self.changes(uid, token, before, kimlik=kimlik)
                self.assertFalse(j["sifirla"], j)
                self.assertEqual(j["degisiklikNo"], before + 1)
                self.assertEqual(sorted(p["u_id"] for p in j["urunList"]), sorted(changed()))
                self.assertEqual(sorted(j["silinenUrunler"]), sorted(deleted() if callable(deleted) else deleted))
                want_groups = [versioned[groups]] if isinstance(groups, str) else groups
                self.assertEqual(sorted(k["kat_id"] for k in j["kategoriList"]), sorted(want_groups))
                self.assertEqual(sorted(j["silinenKategoriler"]), sorted(gone_groups))
                # Up to date: nothing more.
                again = self.changes(uid, token, j["degisiklikNo"], kimlik=kimlik)
                self.assertEqual((again["sifirla"], again["urunList"], again["kategoriList"], again["silinenUrunler"],
                                  again["silinenKategoriler"]), (False, [], [], [], []))
        # What the changes said, applied one by one, is the catalogue as it now is.
        final = self.changes(uid, token, 0)
        self.assertEqual(final["urunList"], [])
        self.assertEqual([k["kat_id"] for k in final["kategoriList"]], [g2, versioned["g3"]])

    def test_changed_rows_carry_their_new_values(self):
        uid, token = self.new_user()
        g = self.add_group(uid, token, "Kuru gıda")
        a = self.add_product(uid, token, u_adi="Çay", u_kategori=g, u_miktar=10.0)
        n, kimlik = self.now(uid, token)
        self.ok(SRV.get("/api/Urun/UrunAdetGuncelle", {"id": a, "miktar": "7.5"}, token=token))
        self.ok(SRV.get("/api/Kategori/KategoriSil", {"katId": g}, token=token))
        j = self.changes(uid, token, n, kimlik=kimlik)
        self.assertEqual([(p["u_id"], p["u_miktar"], p["u_kategori"]) for p in j["urunList"]], [(a, 7.5, 0)])
        self.assertEqual(j["silinenKategoriler"], [g])
        self.assertEqual(j["degisiklikNo"], n + 2)

    def test_a_refused_write_raises_no_number(self):
        uid, token = self.new_user()
        a = self.add_product(uid, token, u_adi="Çay")
        st, sale, _ = SRV.post("/api/Hareket/HareketEkle", movement(uid, a, miktar=2.0), token=token)
        n, kimlik = self.now(uid, token)
        # (what, the refused write, its status)
        cases = [
            ("stale version", lambda: SRV.post("/api/Urun/UrunGuncelle", write_back(uid, u_adi="Çay 1 kg"),
                                               query={"urunId": a}, token=token, headers={"If-Match": '"999"'}), 412),
            ("cancel of another quantity", lambda: SRV.post("/api/Hareket/SatisIptal",
                                                            {"id": a, "sayi": 5.0, "sts_id": sale["h_id"]},
                                                            token=token), 400),
        ]
        for name, write, status in cases:
            with self.subTest(write=name):
                st, j, _ = write()
                self.assertEqual(st, status, j)
                j = self.changes(uid, token, n, kimlik=kimlik)
                self.assertEqual((j["sifirla"], j["degisiklikNo"], j["urunList"]), (False, n, []))

    def test_a_number_never_given_or_another_database_resets(self):
        uid, token = self.new_user()
        a = self.add_product(uid, token, u_adi="Çay")
        n, kimlik = self.now(uid, token)
        cases = [
            # (sonra, kimlik, reset)
            (n, kimlik, False),
            (n, None, False),
            (n + 1, kimlik, True),        # a restored database: the till is ahead of it
            (n + 10 ** 12, None, True),
            (n, "0" * 32, True),          # another server at the same address
            (n, "", True),
            (0, kimlik, True),
        ]
        for sonra, given, reset in cases:
            with self.subTest(sonra=sonra, kimlik=given):
                j = self.changes(uid, token, sonra, kimlik=given)
                self.assertEqual(j["sifirla"], reset)
                self.assertEqual(j["degisiklikNo"], n)
                self.assertEqual(j["veritabaniKimligi"], kimlik)
                self.assertEqual([p["u_id"] for p in j["urunList"]], [a] if reset else [])

    def test_bad_requests_and_the_owner_check(self):
        uid, token = self.new_user()
        other, other_token = self.new_user("baska")
        self.add_product(other, other_token, u_adi="Başkasının")
        for sonra in ("", "x", "1.5", "-1", "9" * 30):
            with self.subTest(sonra=sonra):
                st, j, _ = SRV.get(PATH, {"kullaniciId": uid, "sonra": sonra}, token=token)
                self.assertEqual(st, 400, j)
        st, j, _ = SRV.get(PATH, {"kullaniciId": uid}, token=token)
        self.assertEqual(st, 400, j)
        st, j, _ = SRV.get(PATH, {"kullaniciId": other, "sonra": 0}, token=token)
        self.assertEqual(st, 403, j)
        st, j, _ = SRV.get(PATH, {"kullaniciId": uid, "sonra": 0})
        self.assertEqual(st, 401, j)
        # Another user's writes leave this user's number alone.
        self.assertEqual(self.changes(uid, token, 0)["degisiklikNo"], 0)

    def own_server(self, *args):
        """A server of this test alone, on a database of its own; returns (server, sql runner)."""
        extra = []
        if DB_URL:
            url, drop = pg_database(os.environ["VURA_TEST_PG_URL"])
            self.addCleanup(drop)
            extra = ["--database", url]
        srv = Server(ARGS.server, extra_args=extra + list(args), env=ENV)
        self.addCleanup(srv.cleanup)
        srv.start()

        def run_sql(statement):
            if DB_URL:
                subprocess.run(["psql", extra[1], "-X", "-v", "ON_ERROR_STOP=1", "-qc", statement], check=True,
                               timeout=60, stdout=subprocess.DEVNULL)
                return
            db = sqlite3.connect(os.path.join(srv.data_dir, "vura-duvud.sqlite"), timeout=30)
            try:
                db.execute(statement)
                db.commit()
            finally:
                db.close()
        return srv, run_sql

    def test_a_restored_database_given_a_new_identity_resets_every_till(self):
        srv, run_sql = self.own_server()
        name, pw = "geri_" + secrets.token_hex(4), "Pw-" + secrets.token_hex(6)
        uid, token, _ = srv.register(name, pw)
        st, j, _ = srv.post("/api/Urun/UrunEkle", product(uid, u_adi="Çay"), token=token)
        held = self.changes(uid, token, 0, srv=srv)
        # The restore's last step, with the server stopped: a new identity at the next start.
        srv.stop()
        run_sql("DELETE FROM ayarlar WHERE anahtar = 'veritabani_kimligi'")
        srv.start()
        st, j = srv.login(name, pw)
        j = self.changes(uid, j["token"], held["degisiklikNo"], kimlik=held["veritabaniKimligi"], srv=srv)
        self.assertTrue(j["sifirla"])
        self.assertNotEqual(j["veritabaniKimligi"], held["veritabaniKimligi"])
        self.assertRegex(j["veritabaniKimligi"], r"^[0-9a-f]{32}$")
        self.assertEqual([p["u_adi"] for p in j["urunList"]], ["Çay"])

    def test_an_existing_database_is_read_whole_once_then_by_changes(self):
        if DB_URL:
            self.skipTest("the upgrade is checked on SQLite")
        srv, run_sql = self.own_server()
        name, pw = "eski_" + secrets.token_hex(4), "Pw-" + secrets.token_hex(6)
        uid, token, _ = srv.register(name, pw)
        st, j, _ = srv.post("/api/Urun/UrunEkle", product(uid, u_adi="Çay"), token=token)
        # The database as the server before the change number left it.
        srv.stop()
        db = sqlite3.connect(os.path.join(srv.data_dir, "vura-duvud.sqlite"))
        db.executescript("""
            DROP INDEX urunler_barkod; DROP INDEX urunler_kodu;
            DROP INDEX urunler_degisiklik; DROP INDEX kategoriler_degisiklik;
            ALTER TABLE urunler DROP COLUMN u_degisiklik; ALTER TABLE kategoriler DROP COLUMN kat_degisiklik;
            DROP TABLE degisiklik_sayaclari; DROP TABLE silme_kayitlari; DROP TABLE giris_denemeleri;
            DELETE FROM ayarlar WHERE anahtar = 'veritabani_kimligi';
            ALTER TABLE islem_anahtarlari DROP COLUMN govde_ozeti;
            DROP TABLE odeme_satirlari; DROP TABLE odemeler; DROP TABLE kasa_hareketleri;
            UPDATE oturumlar SET son_kullanim = son_kullanim / 1000;
            UPDATE schema_version SET version = 3;""")
        db.commit()
        db.close()
        srv.start()
        token = srv.login(name, pw)[1]["token"]
        whole = self.changes(uid, token, 0, srv=srv)
        self.assertEqual((whole["sifirla"], whole["degisiklikNo"], [p["u_adi"] for p in whole["urunList"]]),
                         (True, 1, ["Çay"]))
        j = self.changes(uid, token, whole["degisiklikNo"], kimlik=whole["veritabaniKimligi"], srv=srv)
        self.assertEqual((j["sifirla"], j["urunList"]), (False, []))

    def test_deletions_beyond_what_is_kept_reset_the_till(self):
        # A server that keeps two deletion records per user.
        srv, _ = self.own_server("--deletion-records", "2")
        uid, token, _ = srv.register("sinir_" + secrets.token_hex(4), "Pw-" + secrets.token_hex(6))
        groups = []
        for name in ("A", "B", "C", "D"):
            st, j, _ = srv.post("/api/Kategori/KategoriEkle", {"kat_id": 0, "kat_adi": name, "kat_kullanici": uid},
                                token=token)
            groups.append(j["kat_id"])
        held = []  # the number a till held before each deletion
        for g in groups[:3]:
            held.append(self.changes(uid, token, 0, srv=srv)["degisiklikNo"])
            st, j, _ = srv.get("/api/Kategori/KategoriSil", {"katId": g}, token=token)
            self.assertEqual(st, 200, j)
        # The first deletion's record went: a till from before it cannot learn of it.
        j = self.changes(uid, token, held[0], srv=srv)
        self.assertTrue(j["sifirla"])
        self.assertEqual([k["kat_id"] for k in j["kategoriList"]], [groups[3]])
        for i, expect in ((1, groups[1:3]), (2, groups[2:3])):
            j = self.changes(uid, token, held[i], srv=srv)
            self.assertFalse(j["sifirla"])
            self.assertEqual(j["silinenKategoriler"], expect)

    def test_the_plain_mode_does_not_offer_it(self):
        if DB_URL:
            self.skipTest("the plain mode is checked on SQLite")
        plain = Server(ARGS.server, plain=True, env=ENV)
        plain.start()
        try:
            uid, _, _ = plain.register("duz_" + secrets.token_hex(4), "Pw-" + secrets.token_hex(6))
            st, j, _ = plain.get(PATH, {"kullaniciId": uid, "sonra": 0})
            self.assertEqual(st, 404, j)
            # The list, which the client falls back to, is there.
            st, j, _ = plain.get("/api/Urun/UrunlerListe", {"kullaniciId": uid})
            self.assertEqual(st, 200, j)
        finally:
            plain.cleanup()


class Size(Base):
    PRODUCTS = 20000

    def test_one_sale_moves_well_under_10_kb(self):
        uid, token = self.new_user("buyuk")
        g = self.add_group(uid, token, "Genel")
        values = ",".join(
            f"('2024-03-05T14:07:09.123', 'Ürün {i} {secrets.token_hex(6)}', '{8690000000000 + i}', 'K-{i}',"
            f" {i % 97}.0, 'ADET', 12.5, {20 + i % 500}.75, 0.0, 20, 'TRY', {g}, 'Açıklama {i}', {uid}, 0, 0)"
            for i in range(self.PRODUCTS))
        sql("INSERT INTO urunler (u_tarih, u_adi, u_barkod, u_kodu, u_miktar, u_birim, u_maliyet, u_satis,"
            " u_kampanyali_fiyat, u_kdv, u_doviz, u_kategori, u_aciklama, u_kullanici, u_iptal, u_degisiklik)"
            f" VALUES {values}")
        first = self.add_product(uid, token, u_adi="Satılan", u_kategori=g)
        st, whole, reset = wire_bytes(SRV, PATH, {"kullaniciId": uid, "sonra": 0}, token)
        self.assertEqual((st, reset["sifirla"], len(reset["urunList"])), (200, True, self.PRODUCTS + 1))
        n, kimlik = reset["degisiklikNo"], reset["veritabaniKimligi"]
        # One sale as the till sends it: the movement and the product's new stock.
        self.ok(SRV.post("/api/Hareket/HareketEkle", movement(uid, first, miktar=1.0), token=token))
        self.ok(SRV.get("/api/Urun/UrunAdetGuncelle", {"id": first, "miktar": "9"}, token=token))
        st, delta, j = wire_bytes(SRV, PATH, {"kullaniciId": uid, "sonra": n, "kimlik": kimlik}, token)
        self.assertEqual((st, j["sifirla"], [p["u_id"] for p in j["urunList"]]), (200, False, [first]))
        st, listed, _ = wire_bytes(SRV, "/api/Urun/UrunlerListe", {"kullaniciId": uid}, token)
        print(f"after one sale at {self.PRODUCTS + 1} products: changes {delta} bytes, whole list {listed} bytes,"
              f" reset {whole} bytes", file=sys.stderr)
        self.assertLess(delta, 2048)
        self.assertLess(delta * 100, listed)


def main():
    global SRV, ARGS, EXTRA, DB_URL
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--postgres", action="store_true")
    ARGS, rest = parser.parse_known_args()
    drop = None
    if ARGS.postgres:
        db = postgres_database()
        if db is None:
            return 77
        EXTRA, drop = db
        DB_URL = EXTRA[1]
    SRV = Server(ARGS.server, extra_args=EXTRA, env=ENV)
    return run_tests(SRV, rest, after=drop)


if __name__ == "__main__":
    sys.exit(main())
