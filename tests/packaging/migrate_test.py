"""Moving a shop from SQLite to PostgreSQL with `vura-server migrate`.

A real vura-server fills an SQLite database through its API (the demo shop, a second
shop with awkward texts and numbers, a deleted group and a deleted account), then the
tool copies it into fresh databases of the PostgreSQL cluster named by VURA_TEST_PG_URL
(skipped with code 77 when it is not set). Every table is compared row by row, and the
server then runs on PostgreSQL and adds a group, a product, a movement and an account.
A till's catalogue store stays valid across the move: the database identity and the change
numbers arrive as they were, so its next refresh asks for changes only."""
import argparse
import json
import os
import secrets
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server"))
from server_proc import Server, pg_database  # noqa: E402

ARGS = None
FIXTURE = {}
DEMO_PASSWORD = "Demo-" + secrets.token_hex(8)
AWKWARD_NAME = "Çay \\ 'tek' \"çift\" %_ ; DROP TABLE urunler; -- ğüşıöç İĞÜŞÖÇ"


def server_env():
    env = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo",
           "VURA_DEMO_PASSWORD": DEMO_PASSWORD}
    return env


def split_pg_url(url):
    """The URL without its password, and the password (given to the tool in PGPASSWORD)."""
    parts = urllib.parse.urlsplit(url)
    password = urllib.parse.unquote(parts.password or "")
    netloc = parts.hostname
    if parts.username:
        netloc = parts.username + "@" + netloc
    if parts.port:
        netloc += f":{parts.port}"
    return urllib.parse.urlunsplit((parts.scheme, netloc, parts.path, parts.query, "")), password


def migrate(source, target_url, *extra):
    plain, password = split_pg_url(target_url) if target_url else ("", "")
    env = dict(os.environ)
    env["PGPASSWORD"] = password
    cmd = [ARGS.server, "migrate"]
    if source is not None:
        cmd += ["--from", source]
    if target_url is not None:
        cmd += ["--to", plain]
    cmd += list(extra)
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300, env=env)


def sqlite_tables(path):
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        names = [r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type='table'"
                                           " AND name NOT LIKE 'sqlite_%' AND name <> 'schema_version'")]
        out = {}
        for name in names:
            cur = con.execute(f'SELECT * FROM "{name}"')
            cols = [d[0] for d in cur.description]
            out[name] = [dict(zip(cols, row)) for row in cur.fetchall()]
        seq = dict(con.execute("SELECT name, seq FROM sqlite_sequence").fetchall())
        return out, seq
    finally:
        con.close()


def psql(url, sql):
    r = subprocess.run(["psql", url, "-X", "-At", "-v", "ON_ERROR_STOP=1", "-c", sql], capture_output=True,
                       text=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError(r.stderr)
    return r.stdout.strip()


def pg_tables(url, names):
    out = {}
    for name in names:
        out[name] = json.loads(psql(url, f'SELECT coalesce(json_agg(t), \'[]\') FROM "{name}" t'))
    return out


def pg_counts(url):
    names = psql(url, "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()"
                      " AND table_type = 'BASE TABLE' AND table_name <> 'schema_version'").split()
    return {n: int(psql(url, f'SELECT COUNT(*) FROM "{n}"')) for n in names}


def canonical(rows):
    """Rows as comparable texts. SQLite's 2.0 comes back from PostgreSQL's JSON as 2: numbers
    compare as floats (exact for every id and amount here), texts stay texts."""
    def value(v):
        return float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else v
    return sorted(json.dumps({k: value(v) for k, v in r.items()}, sort_keys=True, ensure_ascii=False) for r in rows)


def populate(srv, uid, token):
    """A second shop next to the demo one; returns what the checks need later."""
    groups = []
    for adi in ("Şarküteri", "Temizlik 'özel' \"tırnak\"", "Silinecek"):
        st, j, _ = srv.post("/api/Kategori/KategoriEkle", {"kat_id": 0, "kat_adi": adi, "kat_kullanici": uid}, token=token)
        assert st == 200 and j["statusCode"] == 200, (st, j)
        groups.append(j["kat_id"])
    # The newest group goes: its id is the highest ever handed out, and no longer present.
    st, j, _ = srv.get("/api/Kategori/KategoriSil", {"katId": groups[-1]}, token=token)
    assert st == 200, (st, j)

    products = []
    for over in ({"u_adi": AWKWARD_NAME, "u_miktar": 0.1 + 0.2, "u_satis": 1e-7, "u_maliyet": 123456789.123456,
                  "u_kategori": groups[0], "u_barkod": "0012345678905"},
                 {"u_adi": "Deterjan 4 KG", "u_miktar": -2.5, "u_satis": 239.0, "u_kategori": groups[1],
                  "u_doviz": "EUR", "u_aciklama": "satır 1\nsatır 2\ttab"},
                 {"u_adi": "Çay 500 G", "u_miktar": 10.0, "u_satis": 8.0, "u_barkod": "8690000000024"}):
        body = {"u_id": 0, "u_tarih": "2024-03-05T14:07:09.123", "u_adi": "x", "u_barkod": "8690000000017",
                "u_kodu": "K-1", "u_miktar": 1.0, "u_birim": "ADET", "u_maliyet": 1.0, "u_kdv": 20, "u_doviz": "TRY",
                "u_satis": 2.0, "u_normal_fiyat": 2.0, "u_kampanyali_fiyat": 2.0, "u_kategori": 0,
                "u_aciklama": "", "u_kullanici": uid, "u_iptal": 0}
        body.update(over)
        st, j, _ = srv.post("/api/Urun/UrunEkle", body, token=token)
        assert st == 200 and j["statusCode"] == 200, (st, j)
        products.append(j["sonUrunId"])
    # A keyed stock write: its key keeps the request it was used with.
    stock_key = "adet-" + secrets.token_hex(6)
    st, j, _ = srv.get("/api/Urun/UrunAdetGuncelle", {"id": products[1], "miktar": "6.5"}, token=token,
                       headers={"Idempotency-Key": stock_key})
    assert st == 200, (st, j)
    for k, tip in enumerate(("GİRİŞ", "ÇIKIŞ", "ÇIKIŞ")):
        h = {"h_id": 0, "h_tarih": f"2024-03-0{k + 5} 14:07:09.123", "h_urun": products[0], "urun_adi": AWKWARD_NAME,
             "h_miktar": 3.0 + k, "h_kdv": 10, "h_kdv_tutar": 2.18, "h_satis": 8.0, "h_tutar": 24.0, "h_tip": tip,
             "h_iptal": 0, "h_kullanici": uid, "h_aciklama": "Hızlı satış", "h_doviz": "TRY"}
        # Sent as the client's outbox sends it, so its replay key is stored too.
        st, j, _ = srv.post("/api/Hareket/HareketEkle", h, token=token,
                            headers={"Idempotency-Key": f"hareket-{k}-" + secrets.token_hex(6)})
        assert st == 200 and j["statusCode"] == 200, (st, j)
    st, j, _ = srv.post("/api/Sayim/SayimEkle", {"s_id": 0, "s_tarih": "2024-03-07 18:01:02.5",
                                                 "s_barkod": "0012345678905", "s_urun": products[0],
                                                 "s_urun_adi": AWKWARD_NAME, "s_miktar": 7.0, "s_miktar_vura": 10.0,
                                                 "s_kullanici": uid}, token=token)
    assert st == 200 and j["statusCode"] == 200, (st, j)
    # A sale paid in cash, and the drawer's opening: the till's money moves with the shop.
    sale = dict(h, h_urun=products[2], urun_adi="Çay 500 G", h_tarih="2024-03-08 09:10:11.5", h_miktar=2.0,
                h_tutar=16.0, h_tip="ÇIKIŞ")
    st, j, _ = srv.post("/api/Hareket/HareketlerKaydet",
                        {"hareketler": [sale], "odeme": {"tur": "NAKIT", "nakit": 16.0, "kart": 0.0, "alinan": 20.0,
                                                         "paraUstu": 4.0, "doviz": "TRY", "kasa": "kasa-1"}},
                        token=token, headers={"Idempotency-Key": "satis-" + secrets.token_hex(6)})
    assert st == 200 and j["statusCode"] == 200, (st, j)
    st, j, _ = srv.post("/api/Kasa/KasaHareketiKaydet",
                        {"kullaniciId": uid, "kasa": "kasa-1", "tur": "ACILIS", "tarih": "2024-03-08 08:00:00",
                         "tutarlar": {"TRY": 250.0}, "aciklama": "Sabah"},
                        token=token, headers={"Idempotency-Key": "kasa-" + secrets.token_hex(6)})
    assert st == 200 and j["statusCode"] == 200, (st, j)

    # A verification code still waiting for its mail.
    st, j, _ = srv.post("/api/Dogrula/KodEkle", {"d_id": 0, "d_tarih": "string", "d_mail": "bekleyen@example.com",
                                               "d_kod": "482915"})
    assert st == 200, (st, j)
    # The newest account goes too, with everything it had.
    gone_uid, gone_token, _ = srv.register("gidecek_" + secrets.token_hex(3), "Pw-" + secrets.token_hex(6))
    st, j, _ = srv.get("/api/Kullanici/HesabiSil", {"id": gone_uid}, token=gone_token)
    assert st == 200 and j["statusCode"] == 200, (st, j)
    # A wrong password: its counter moves with the shop.
    st, j = srv.login("demo", "wrong-" + secrets.token_hex(4))
    assert st == 200 and j["statusCode"] == 100, (st, j)
    # Where a till's store stands: the number and identity it holds.
    st, j, _ = srv.get("/api/Urun/UrunDegisiklikleri", {"kullaniciId": uid, "sonra": 0}, token=token)
    assert st == 200 and j["degisiklikNo"] > 0 and j["veritabaniKimligi"], (st, j)
    return {"groups": groups, "gone_uid": gone_uid, "stock_key": (stock_key, products[1]),
            "till": (j["degisiklikNo"], j["veritabaniKimligi"])}


def setUpModule():
    work = tempfile.mkdtemp(prefix="vura-migrate-test-")
    FIXTURE["work"] = work
    data = os.path.join(work, "data")
    srv = Server(ARGS.server, data_dir=data, env=server_env())
    srv.start()
    try:
        # register() logs in; keep its password for the login on PostgreSQL.
        name = "dukkan_" + secrets.token_hex(3)
        password = "Pw-" + secrets.token_hex(6)
        FIXTURE["user"] = (name, password)
        uid, token, _ = srv.register(name, password)
        FIXTURE.update(populate(srv, uid, token))
    finally:
        srv.stop()
    # A consistent single file, whatever the journal mode left beside it.
    source = sqlite3.connect(os.path.join(data, "vura-duvud.sqlite"))
    FIXTURE["sqlite"] = os.path.join(work, "shop.sqlite")
    dest = sqlite3.connect(FIXTURE["sqlite"])
    source.backup(dest)
    dest.close()
    source.close()


def tearDownModule():
    shutil.rmtree(FIXTURE.get("work", ""), ignore_errors=True)


class Migrate(unittest.TestCase):
    def fresh_db(self):
        url, drop = pg_database(ARGS.pg_url)
        self.addCleanup(drop)
        return url

    def copy_of_source(self):
        path = os.path.join(FIXTURE["work"], f"copy-{secrets.token_hex(4)}.sqlite")
        shutil.copyfile(FIXTURE["sqlite"], path)
        return path

    def test_everything_arrives_and_the_shop_goes_on(self):
        url = self.fresh_db()
        before, seq = sqlite_tables(FIXTURE["sqlite"])
        r = migrate("sqlite:" + FIXTURE["sqlite"], url)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn(split_pg_url(url)[1], r.stdout + r.stderr)

        # Every table, every row, every value.
        self.assertEqual(set(pg_counts(url)), set(before))
        after = pg_tables(url, before)
        for name in before:
            with self.subTest(table=name):
                self.assertGreater(len(before[name]), 0, "the fixture leaves no table empty")
                self.assertEqual(canonical(after[name]), canonical(before[name]))
        awkward = [p for p in after["urunler"] if p["u_adi"] == AWKWARD_NAME]
        self.assertEqual(len(awkward), 1)
        self.assertEqual(awkward[0]["u_miktar"], 0.1 + 0.2)
        self.assertEqual(awkward[0]["u_satis"], 1e-7)
        # The deleted group's and account's ids were the highest ever given; they stay gone.
        self.assertGreater(seq["kategoriler"], max(g["kat_id"] for g in before["kategoriler"]))
        self.assertGreater(seq["kullanicilar"], max(u["id"] for u in before["kullanicilar"]))

        srv = Server(ARGS.server, extra_args=["--database", url], env=server_env())
        srv.start()
        try:
            name, password = FIXTURE["user"]
            st, j = srv.login(name, password)
            self.assertEqual((st, j["statusCode"]), (200, 200))
            uid, token = j["girisKontrol"], j["token"]
            self.assertEqual(srv.login("demo", DEMO_PASSWORD)[1]["statusCode"], 200)
            st, j, _ = srv.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
            self.assertEqual(st, 200)
            self.assertEqual(sorted(p["u_id"] for p in j["urunList"]),
                             sorted(p["u_id"] for p in before["urunler"]
                                    if p["u_kullanici"] == uid and p["u_iptal"] == 0))
            # The till that read the catalogue before the move is up to date after it.
            held, kimlik = FIXTURE["till"]
            st, j, _ = srv.get("/api/Urun/UrunDegisiklikleri", {"kullaniciId": uid, "sonra": held, "kimlik": kimlik},
                               token=token)
            self.assertEqual(st, 200, j)
            self.assertEqual((j["sifirla"], j["degisiklikNo"], j["veritabaniKimligi"]), (False, held, kimlik))
            self.assertEqual((j["urunList"], j["kategoriList"], j["silinenUrunler"], j["silinenKategoriler"]),
                             ([], [], [], []))

            st, j, _ = srv.post("/api/Kategori/KategoriEkle", {"kat_id": 0, "kat_adi": "Yeni", "kat_kullanici": uid},
                                token=token)
            self.assertEqual(j["statusCode"], 200)
            self.assertEqual(j["kat_id"], seq["kategoriler"] + 1)
            body = {"u_id": 0, "u_tarih": "2024-04-01T10:00:00.000", "u_adi": "Yeni ürün", "u_barkod": "8690000000024",
                    "u_kodu": "Y-1", "u_miktar": 5.0, "u_birim": "ADET", "u_maliyet": 1.0, "u_kdv": 20,
                    "u_doviz": "TRY", "u_satis": 2.0, "u_normal_fiyat": 2.0, "u_kampanyali_fiyat": 2.0,
                    "u_kategori": j["kat_id"], "u_aciklama": "", "u_kullanici": uid, "u_iptal": 0}
            st, j, _ = srv.post("/api/Urun/UrunEkle", body, token=token)
            self.assertEqual(j["statusCode"], 200)
            self.assertEqual(j["sonUrunId"], seq["urunler"] + 1)
            pid = j["sonUrunId"]
            # Numbers go on from where they were.
            st, j, _ = srv.get("/api/Urun/UrunDegisiklikleri", {"kullaniciId": uid, "sonra": held, "kimlik": kimlik},
                               token=token)
            self.assertEqual((j["sifirla"], j["degisiklikNo"]), (False, held + 2))
            self.assertEqual([p["u_id"] for p in j["urunList"]], [pid])
            self.assertEqual([k["kat_id"] for k in j["kategoriList"]], [seq["kategoriler"] + 1])
            h = {"h_id": 0, "h_tarih": "2024-04-01 10:00:00", "h_urun": pid, "urun_adi": "Yeni ürün", "h_miktar": 1.0,
                 "h_kdv": 20, "h_kdv_tutar": 0.33, "h_satis": 2.0, "h_tutar": 2.0, "h_tip": "ÇIKIŞ", "h_iptal": 0,
                 "h_kullanici": uid, "h_aciklama": "Hızlı satış", "h_doviz": "TRY"}
            st, j, _ = srv.post("/api/Hareket/HareketEkle", h, token=token)
            self.assertEqual(j["statusCode"], 200)
            self.assertEqual(j["h_id"], seq["hareketler"] + 1)
            # A key moved with its request: the same request is a replay, another one is refused.
            stock_key, stock_pid = FIXTURE["stock_key"]
            for miktar, expected in (("6.5", 200), ("1.0", 422)):
                st, j, r = srv.get("/api/Urun/UrunAdetGuncelle", {"id": stock_pid, "miktar": miktar}, token=token,
                                   headers={"Idempotency-Key": stock_key})
                self.assertEqual(st, expected, j)
            self.assertEqual(r.getheader("Idempotent-Replayed"), None)
            new_uid, _, _ = srv.register("yeni_" + secrets.token_hex(3), "Pw-" + secrets.token_hex(6))
            self.assertEqual(new_uid, seq["kullanicilar"] + 1)
        finally:
            srv.stop()

        # Once moved, the target is not empty: a second run refuses and changes nothing.
        counts = pg_counts(url)
        r = migrate("sqlite:" + FIXTURE["sqlite"], url)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("not empty", r.stderr)
        self.assertEqual(pg_counts(url), counts)

    def test_a_failure_part_way_writes_no_rows(self):
        # A movement of an account that does not exist: PostgreSQL's key check stops the
        # copy after the accounts, groups and products have gone in.
        path = self.copy_of_source()
        con = sqlite3.connect(path)
        con.execute("INSERT INTO hareketler (h_tarih, h_gun, urun_adi, h_urun, h_miktar, h_satis, h_tutar, h_kdv,"
                    " h_kdv_tutar, h_tip, h_doviz, h_iptal, h_kullanici, h_aciklama)"
                    " VALUES ('2024-03-05 14:07:09', '2024-03-05', 'x', 1, 1, 1, 1, 1, 0, 'ÇIKIŞ', 'TRY', 0, 999999, '')")
        con.commit()
        con.close()
        url = self.fresh_db()
        r = migrate("sqlite:" + path, url)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("no rows were written", r.stderr)
        self.assertIn("copying hareketler failed", r.stderr)
        self.assertIn("foreign key", r.stderr)
        self.assertTrue(all(n == 0 for n in pg_counts(url).values()), pg_counts(url))
        # With the fault gone, the same target takes the copy.
        con = sqlite3.connect(path)
        con.execute("DELETE FROM hareketler WHERE h_kullanici = 999999")
        con.commit()
        con.close()
        r = migrate("sqlite:" + path, url)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_a_target_with_rows_is_refused(self):
        url = self.fresh_db()
        # A server started on the target first has made the demo shop there.
        srv = Server(ARGS.server, extra_args=["--database", url], env=server_env())
        srv.start()
        srv.stop()
        counts = pg_counts(url)
        self.assertGreater(counts["urunler"], 0)
        r = migrate("sqlite:" + FIXTURE["sqlite"], url)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("not empty", r.stderr)
        self.assertEqual(pg_counts(url), counts)

    def test_a_target_started_once_takes_the_source_identity(self):
        # A server started on the empty target (without a demo shop) made an identity of
        # its own; the copy goes in, and the tills keep knowing the source's.
        url = self.fresh_db()
        env = dict(server_env())
        env["VURA_DEMO_PASSWORD"] = ""
        srv = Server(ARGS.server, extra_args=["--database", url], env=env)
        srv.start()
        srv.stop()
        self.assertRegex(psql(url, "SELECT deger FROM ayarlar WHERE anahtar = 'veritabani_kimligi'"), "^[0-9a-f]{32}$")
        r = migrate("sqlite:" + FIXTURE["sqlite"], url)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(psql(url, "SELECT deger FROM ayarlar WHERE anahtar = 'veritabani_kimligi'"),
                         FIXTURE["till"][1])

    def test_bad_invocations(self):
        text_file = os.path.join(FIXTURE["work"], "notes.sqlite")
        with open(text_file, "w") as f:
            f.write("not a database\n" * 100)
        empty_sqlite = os.path.join(FIXTURE["work"], "other.sqlite")
        sqlite3.connect(empty_sqlite).execute("CREATE TABLE t (x INTEGER)").connection.close()
        good = ARGS.pg_url
        cases = [
            # (from, to, exit code, text in the error)
            (None, good, 2, "--from expects sqlite:PATH"),
            (FIXTURE["sqlite"], good, 2, "--from expects sqlite:PATH"),
            ("sqlite:" + FIXTURE["sqlite"], None, 2, "--to expects postgresql://"),
            ("sqlite:" + FIXTURE["sqlite"], "mysql://x@127.0.0.1/db", 2, "--to expects postgresql://"),
            ("sqlite:/nonexistent/shop.sqlite", good, 1, "no SQLite database at /nonexistent/shop.sqlite"),
            ("sqlite:" + text_file, good, 1, "no rows were written"),
            ("sqlite:" + empty_sqlite, good, 1, "not a vura-server database"),
        ]
        for source, target, code, text in cases:
            with self.subTest(source=source, target=target):
                r = migrate(source, target)
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                self.assertIn(text, r.stderr)
        r = migrate("sqlite:" + FIXTURE["sqlite"], good, "--extra")
        self.assertEqual(r.returncode, 2)
        # The cluster's own database was never touched by any of them.
        self.assertNotIn("urunler", pg_counts(good))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.pg_url = os.environ.get("VURA_TEST_PG_URL")
    if not ARGS.pg_url:
        print("SKIP: VURA_TEST_PG_URL is not set (scripts/test.sh starts a PostgreSQL cluster)")
        return 77
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
