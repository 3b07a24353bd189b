"""Exactly-once writes and product versions of vura-server, against the real process:
Idempotency-Key, the product lookup by id with its ETag, If-Match on product updates,
and many tills selling the same product at once.

Runs on SQLite in a temp folder, or with --postgres on a fresh database in the cluster
named by VURA_TEST_PG_URL (skipped with code 77 when it is not set)."""
import argparse
import json
import os
import secrets
import sqlite3
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, postgres_database, run_tests  # noqa: E402
from shop_case import ShopCase, key  # noqa: E402
from test_contract import count, movement, product, write_back  # noqa: E402

SRV = None
DB_URL = None  # the PostgreSQL database of SRV, when the run is on PostgreSQL
DEMO_PASSWORD = "Demo-" + secrets.token_hex(8)
DAY = "2024-09-17"


def sql(statement):
    """Runs one statement on the server's database."""
    if DB_URL:
        subprocess.run(["psql", DB_URL, "-v", "ON_ERROR_STOP=1", "-qc", statement], check=True, timeout=60,
                       stdout=subprocess.DEVNULL)
        return
    db = sqlite3.connect(os.path.join(SRV.data_dir, "vura-duvud.sqlite"), timeout=30)
    try:
        db.execute(statement)
        db.commit()
    finally:
        db.close()


class Base(ShopCase):
    def server(self):
        return SRV

    def read(self, token, pid):
        """(HTTP status, reply, ETag) of the lookup by id."""
        st, j, r = SRV.get("/api/Urun/UrunGetir", {"urunId": pid}, token=token)
        return st, j, r.getheader("ETag")

    def stock(self, token, pid):
        st, j, _ = self.read(token, pid)
        self.assertEqual((st, j["statusCode"]), (200, 200), j)
        return j["urun"]["u_miktar"]

    def update(self, uid, token, pid, fields, etag=None, idem=None):
        headers = {}
        if etag is not None:
            headers["If-Match"] = etag
        if idem is not None:
            headers["Idempotency-Key"] = idem
        return SRV.post("/api/Urun/UrunGuncelle", write_back(uid, **fields), query={"urunId": pid}, token=token,
                        headers=headers)

    def sell_one(self, uid, token, pid, tries=None):
        """One till's sale of one unit: read by id, write stock - 1 with If-Match, again on
        412; then the movement. Every request carries its write's key."""
        update_key, movement_key = key(), key()
        for _ in range(tries or 1000):
            st, j, etag = self.read(token, pid)
            assert st == 200 and j["statusCode"] == 200, (st, j)
            fresh = dict(j["urun"])
            del fresh["u_normal_fiyat"], fresh["u_id"]
            fresh["u_miktar"] -= 1
            st, j, _ = self.update(uid, token, pid, fresh, etag=etag, idem=update_key)
            if st == 200:
                break
            assert st == 412, (st, j)
        else:
            raise AssertionError("never won the product")
        st, j, _ = SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, miktar=1.0, tarih=DAY + " 12:00:00"),
                            token=token, headers={"Idempotency-Key": movement_key})
        assert st == 200, (st, j)


class LookupById(Base):
    def test_lookup_reply_and_owner_check(self):
        uid, token = self.new_user("getir")
        other, other_token = self.new_user("baska")
        pid = self.add_product(uid, token, u_adi="Simit", u_miktar=4.0)
        st, j, etag = self.read(token, pid)
        self.assertEqual((st, j["statusCode"], j["urun"]["u_id"], j["urun"]["u_adi"]), (200, 200, pid, "Simit"))
        self.assertRegex(etag, r'^"\d+"$')
        self.assertEqual(self.read(other_token, pid)[0], 403)
        self.assertEqual(self.read(None, pid)[0], 401)
        self.assertEqual(self.read(token, pid + 100000)[0], 403)
        self.assertEqual(SRV.get("/api/Urun/UrunGetir", {"urunId": "x"}, token=token)[0], 400)
        # A deleted product is not found, like the barcode lookup.
        SRV.get("/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": pid}, token=token)
        st, j, etag = self.read(token, pid)
        self.assertEqual((st, j, etag), (200, {"statusCode": 100}, None))

    def test_every_write_raises_the_version(self):
        uid, token = self.new_user("surum")
        st, j, _ = SRV.post("/api/Kategori/KategoriEkle", {"kat_id": 0, "kat_adi": "Fırın", "kat_kullanici": uid},
                            token=token)
        kat = j["kat_id"]
        pid = self.add_product(uid, token, u_kategori=kat, u_miktar=10.0)
        SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, tarih=DAY + " 09:00:00"), token=token)
        sale = self.movements(uid, token)[0]["h_id"]
        writes = [
            ("UrunGuncelle", lambda: self.update(uid, token, pid, {"u_miktar": 9.0, "u_kategori": kat})),
            ("UrunAdetGuncelle", lambda: SRV.get("/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": "8.0"},
                                                 token=token)),
            ("SatisIptal", lambda: SRV.post("/api/Hareket/SatisIptal", {"id": pid, "sayi": 3.0, "sts_id": sale},
                                            token=token)),
            ("KategoriSil", lambda: SRV.get("/api/Kategori/KategoriSil", {"katId": kat}, token=token)),
            ("UrunSil", lambda: SRV.get("/api/Urun/UrunSil", {"sil_degeri": 0, "urunId": pid}, token=token)),
        ]
        seen = {self.read(token, pid)[2]}
        for name, write in writes:
            with self.subTest(write=name):
                st, j, _ = write()
                self.assertEqual((st, j["statusCode"]), (200, 200), j)
                etag = self.read(token, pid)[2]
                self.assertNotIn(etag, seen)
                seen.add(etag)


class IfMatch(Base):
    def test_stale_version_is_refused_and_changes_nothing(self):
        uid, token = self.new_user("ifmatch")
        pid = self.add_product(uid, token, u_miktar=10.0)
        _, _, v1 = self.read(token, pid)
        st, j, r = self.update(uid, token, pid, {"u_miktar": 9.0}, etag=v1)
        self.assertEqual((st, j), (200, {"statusCode": 200}))
        v2 = r.getheader("ETag")
        self.assertEqual(v2, self.read(token, pid)[2])
        self.assertNotEqual(v1, v2)
        # The other till still holds v1: refused, the stock stays 9.
        st, j, _ = self.update(uid, token, pid, {"u_miktar": 9.0, "u_adi": "Eski"}, etag=v1)
        self.assertEqual(st, 412, j)
        self.assertIn("error", j)
        st, j, _ = self.read(token, pid)
        self.assertEqual((j["urun"]["u_miktar"], j["urun"]["u_adi"]), (9.0, "Çay 500 g"))

    def test_header_forms(self):
        uid, token = self.new_user("bicim")
        pid = self.add_product(uid, token)
        # As HTTP has it: a weak tag never matches for a write, a list matches when any of
        # its tags does, "*" matches the existing product; only a malformed field is 400.
        cases = [(None, 200), ("*", 200), ("{cur}", 200), ('"999999"', 412), ("17", 400), ('W/"1"', 412),
                 ("W/{cur}", 412), ('"1", "2"', 412), ('"999998", {cur}', 200), ('W/{cur}, "999998"', 412),
                 ('"-1"', 412), ('""', 412), ('"1" "2"', 400), ("*, {cur}", 400), ('"1", ', 412)]
        for header, expected in cases:
            with self.subTest(header=header):
                etag = header.replace("{cur}", self.read(token, pid)[2]) if header else header
                st, j, _ = self.update(uid, token, pid, {"u_miktar": 5.0}, etag=etag)
                self.assertEqual(st, expected, j)

    def test_any_version_needs_a_product(self):
        uid, token = self.new_user("yildiz")
        other, other_token = self.new_user("yabanci")
        live, gone = self.add_product(uid, token, u_miktar=4.0), self.add_product(uid, token, u_miktar=4.0)
        foreign = self.add_product(other, other_token)
        SRV.get("/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": gone}, token=token)
        # "*" holds only while the product has a current version: a deleted or missing one
        # is 412 and nothing is written; without If-Match the published write goes through.
        cases = [("live", live, "*", 200), ("deleted", gone, "*", 412), ("missing", gone + 100000, "*", 412),
                 ("foreign", foreign, "*", 403), ("deleted, no If-Match", gone, None, 200)]
        for name, pid, header, expected in cases:
            with self.subTest(name):
                st, j, _ = self.update(uid, token, pid, {"u_miktar": 9.0}, etag=header)
                self.assertEqual(st, expected, j)
        self.assertEqual(self.stock(token, live), 9.0)
        self.assertEqual(self.read(other_token, foreign)[1]["urun"]["u_miktar"], 10.0)


class Conditional(Base):
    def test_lookup_answers_304_to_a_matching_tag(self):
        uid, token = self.new_user("kosul")
        pid = self.add_product(uid, token)
        cur = self.read(token, pid)[2]
        cases = [(None, 200), ("{cur}", 304), ("W/{cur}", 304), ('"999999", {cur}', 304), ("*", 304),
                 ('"999999"', 200), ('W/"999999"', 200)]
        for header, expected in cases:
            with self.subTest(header=header):
                headers = {"If-None-Match": header.replace("{cur}", cur)} if header else {}
                st, j, r = SRV.get("/api/Urun/UrunGetir", {"urunId": pid}, token=token, headers=headers)
                self.assertEqual(st, expected)
                self.assertEqual(r.getheader("ETag"), cur)
                if expected == 304:
                    self.assertIsNone(j)
                else:
                    self.assertEqual(j["urun"]["u_id"], pid)
        # After a write the old tag no longer matches.
        self.update(uid, token, pid, {"u_miktar": 3.0})
        st, j, r = SRV.get("/api/Urun/UrunGetir", {"urunId": pid}, token=token, headers={"If-None-Match": cur})
        self.assertEqual((st, j["urun"]["u_miktar"]), (200, 3.0))
        self.assertNotEqual(r.getheader("ETag"), cur)


class ListBuilds(Base):
    def builds(self):
        """Product list builds in the server's log so far. A refused request is logged
        after everything before it, so its line marks the end of what was written."""
        marker = f"/api/Urun/Isaret{secrets.token_hex(4)}"
        SRV.get(marker)
        deadline = time.monotonic() + 30
        while marker not in SRV.log_text() and time.monotonic() < deadline:
            time.sleep(0.05)
        return SRV.log_text().count("product list built")

    def test_one_build_after_a_write_however_many_tills_ask(self):
        uid, token = self.new_user("liste")
        pids = [self.add_product(uid, token, u_barkod=f"86900000{i:05d}") for i in range(300)]
        first = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
        self.assertEqual(first[0], 200)
        SRV.get("/api/Urun/UrunAdetGuncelle", {"id": pids[7], "miktar": "4.0"}, token=token)
        before = self.builds()
        barrier = threading.Barrier(32)
        replies = []

        def read():
            barrier.wait()
            st, j, r = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
            replies.append((st, r.getheader("ETag"), len(j["urunList"]),
                            next(u["u_miktar"] for u in j["urunList"] if u["u_id"] == pids[7])))

        threads = [threading.Thread(target=read) for _ in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        self.assertEqual(len(replies), 32)
        self.assertEqual(len(set(replies)), 1, set(replies))
        st, etag, n, stock = replies[0]
        self.assertEqual((st, n, stock), (200, 300, 4.0))
        self.assertNotEqual(etag, first[2].getheader("ETag"))
        self.assertEqual(self.builds(), before + 1)
        # Kept until the next change: more reads build nothing.
        self.assertEqual(SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)[0], 200)
        self.assertEqual(self.builds(), before + 1)


class IdempotencyKey(Base):
    def test_repeated_key_is_applied_once(self):
        uid, token = self.new_user("anahtar")
        pid = self.add_product(uid, token, u_miktar=10.0)
        k = key()
        body = movement(uid, pid, tarih=DAY + " 10:00:00")
        first = SRV.post("/api/Hareket/HareketEkle", body, token=token, headers={"Idempotency-Key": k})
        second = SRV.post("/api/Hareket/HareketEkle", body, token=token, headers={"Idempotency-Key": k})
        self.assertEqual(first[0], 200)
        self.assertEqual((second[0], second[1]), (first[0], first[1]))
        self.assertIsNone(first[2].getheader("Idempotent-Replayed"))
        self.assertEqual(second[2].getheader("Idempotent-Replayed"), "true")
        self.assertEqual(len(self.movements(uid, token)), 1)

    def test_key_is_checked_before_if_match(self):
        uid, token = self.new_user("once")
        pid = self.add_product(uid, token, u_miktar=10.0)
        _, _, v = self.read(token, pid)
        k = key()
        self.assertEqual(self.update(uid, token, pid, {"u_miktar": 7.0}, etag=v, idem=k)[0], 200)
        # The reply was lost; the till sends the same write again with the version it read.
        st, j, r = self.update(uid, token, pid, {"u_miktar": 7.0}, etag=v, idem=k)
        self.assertEqual((st, j, r.getheader("Idempotent-Replayed")), (200, {"statusCode": 200}, "true"))
        self.assertEqual(self.stock(token, pid), 7.0)

    def test_refusals_are_not_remembered(self):
        uid, token = self.new_user("red")
        pid = self.add_product(uid, token)
        k = key()
        bad = movement(uid, pid, tarih="dün")
        self.assertEqual(SRV.post("/api/Hareket/HareketEkle", bad, token=token, headers={"Idempotency-Key": k})[0], 400)
        good = movement(uid, pid, tarih=DAY + " 11:00:00")
        st, j, r = SRV.post("/api/Hareket/HareketEkle", good, token=token, headers={"Idempotency-Key": k})
        self.assertEqual((st, r.getheader("Idempotent-Replayed")), (200, None))
        # A stale If-Match is a refusal too: the same key goes through once the till reads again.
        _, _, v = self.read(token, pid)
        self.update(uid, token, pid, {"u_miktar": 1.0})
        k2 = key()
        self.assertEqual(self.update(uid, token, pid, {"u_miktar": 2.0}, etag=v, idem=k2)[0], 412)
        _, _, v = self.read(token, pid)
        self.assertEqual(self.update(uid, token, pid, {"u_miktar": 2.0}, etag=v, idem=k2)[0], 200)
        self.assertEqual(self.stock(token, pid), 2.0)
        self.assertEqual(len(self.movements(uid, token)), 1)

    def test_keys_belong_to_one_user_and_one_endpoint(self):
        a, ta = self.new_user("kendi")
        b, tb = self.new_user("komsu")
        pa, pb = self.add_product(a, ta), self.add_product(b, tb)
        k = key()
        for uid, token, pid in ((a, ta, pa), (b, tb, pb)):
            st, j, r = SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, tarih=DAY + " 12:00:00"), token=token,
                                headers={"Idempotency-Key": k})
            self.assertEqual((st, r.getheader("Idempotent-Replayed")), (200, None))
            self.assertEqual(len(self.movements(uid, token)), 1)
        st, j, _ = SRV.post("/api/Sayim/SayimEkle", count(a, pa), token=ta, headers={"Idempotency-Key": k})
        self.assertEqual(st, 422, j)

    def test_a_key_names_one_request(self):
        uid, token = self.new_user("istek")
        a = self.add_product(uid, token, u_miktar=10.0)
        b = self.add_product(uid, token, u_miktar=20.0)
        k = key()
        st, j, first = self.update(uid, token, a, {"u_miktar": 9.0}, idem=k)
        self.assertEqual(st, 200, j)
        etag = first.getheader("ETag")
        self.assertIsNotNone(etag)
        cases = [
            # The same write sent again, its body rebuilt from a fresh read: a replay.
            ("same request, other body", lambda: self.update(uid, token, a, {"u_miktar": 9.0, "u_adi": "Yeni"},
                                                              idem=k), 200),
            ("another product", lambda: self.update(uid, token, b, {"u_miktar": 9.0}, idem=k), 422),
            ("another request", lambda: SRV.get("/api/Urun/UrunAdetGuncelle", {"id": a, "miktar": "1.0"},
                                                token=token, headers={"Idempotency-Key": k}), 422),
            ("another query", lambda: SRV.post("/api/Urun/UrunGuncelle", write_back(uid, u_miktar=9.0),
                                               query={"urunId": a, "fazla": 1}, token=token,
                                               headers={"Idempotency-Key": k}), 422),
        ]
        for name, send, expected in cases:
            with self.subTest(name):
                st, j, r = send()
                self.assertEqual(st, expected, j)
                if expected == 200:
                    self.assertEqual(r.getheader("Idempotent-Replayed"), "true")
                    self.assertEqual(r.getheader("ETag"), etag)
        # Nothing but the first write was applied.
        self.assertEqual(self.stock(token, a), 9.0)
        self.assertEqual(self.stock(token, b), 20.0)
        st, j, r = self.read(token, a)
        self.assertEqual((j["urun"]["u_adi"], r), ("Çay 500 g", etag))

    def test_a_whole_body_write_is_bound_to_its_body(self):
        uid, token = self.new_user("govde")
        pid = self.add_product(uid, token, u_miktar=50.0)
        for t in ("08:00:00", "08:00:01"):
            SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, tarih=DAY + " " + t), token=token)
        sale, sale2 = (m["h_id"] for m in self.movements(uid, token))
        # The first write under the key, another one under the same key, and how to see
        # what was stored.
        cases = [
            ("HareketEkle", "/api/Hareket/HareketEkle", movement(uid, pid, miktar=1.0, tarih=DAY + " 09:00:00"),
             movement(uid, pid, miktar=2.0, tarih=DAY + " 09:00:01"), lambda: len(self.movements(uid, token))),
            ("SayimEkle", "/api/Sayim/SayimEkle", count(uid, pid, tarih=DAY + " 10:00:00"),
             dict(count(uid, pid, tarih=DAY + " 10:00:00"), s_miktar=3.0),
             lambda: len(SRV.get("/api/Sayim/SayimListe", {"kullaniciId": uid, "tarih": DAY}, token=token)[1]
                         ["sayimList"])),
            ("SatisIptal", "/api/Hareket/SatisIptal", {"id": pid, "sayi": 3.0, "sts_id": sale},
             {"id": pid, "sayi": 3.0, "sts_id": sale2}, lambda: self.stock(token, pid)),
        ]
        for name, path, first, other, stored in cases:
            with self.subTest(name):
                k = key()
                st, j1, r = SRV.post(path, first, token=token, headers={"Idempotency-Key": k})
                self.assertEqual((st, r.getheader("Idempotent-Replayed")), (200, None), j1)
                before = stored()
                st, j, r = SRV.post(path, other, token=token, headers={"Idempotency-Key": k})
                self.assertEqual((st, j, r.getheader("Idempotent-Replayed")), (422, {"statusCode": 100}, None))
                self.assertEqual(stored(), before)
                # The same write sent again, its keys in another order: the stored reply.
                again = json.dumps(dict(reversed(list(first.items()))), indent=1, ensure_ascii=False).encode()
                st, j, r = SRV.post(path, None, raw=again, token=token, headers={"Idempotency-Key": k})
                self.assertEqual((st, j, r.getheader("Idempotent-Replayed")), (200, j1, "true"))
                self.assertEqual(stored(), before)

    def test_keys_kept_from_before_match_their_path(self):
        uid, token = self.new_user("eski")
        pid = self.add_product(uid, token, u_miktar=10.0)
        k = key()
        # A key stored before requests were kept with it: no method, no query.
        sql("INSERT INTO islem_anahtarlari (kullanici_id, anahtar, yol, durum, yanit, zaman)"
            f" VALUES ({uid}, '{k}', '/api/Urun/UrunAdetGuncelle', 200, '{{\"statusCode\":200}}', {int(time.time())})")
        st, j, r = SRV.get("/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": "3.0"}, token=token,
                           headers={"Idempotency-Key": k})
        self.assertEqual((st, j, r.getheader("Idempotent-Replayed")), (200, {"statusCode": 200}, "true"))
        self.assertEqual(self.stock(token, pid), 10.0)
        self.assertEqual(self.update(uid, token, pid, {"u_miktar": 1.0}, idem=k)[0], 422)

    def test_invalid_keys_are_refused(self):
        uid, token = self.new_user("gecersiz")
        pid = self.add_product(uid, token)
        for bad in ("a" * 201, "iki kelime", "ç".encode("utf-8").decode("latin-1")):
            with self.subTest(key=bad[:10]):
                st, j, _ = SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, tarih=DAY + " 13:00:00"),
                                    token=token, headers={"Idempotency-Key": bad})
                self.assertEqual(st, 400, j)
        self.assertEqual(self.movements(uid, token), [])

    def test_same_key_at_once_from_many_connections(self):
        uid, token = self.new_user("ayni")
        pid = self.add_product(uid, token)
        k = key()
        replies = []
        barrier = threading.Barrier(10)

        def send():
            barrier.wait()
            st, j, _ = SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, tarih=DAY + " 14:00:00"), token=token,
                                headers={"Idempotency-Key": k})
            replies.append((st, j.get("h_id")))

        threads = [threading.Thread(target=send) for _ in range(10)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(len(set(replies)), 1, replies)
        self.assertEqual(replies[0][0], 200)
        self.assertEqual(len(self.movements(uid, token)), 1)


class ConcurrentTills(Base):
    def test_twenty_tills_ten_sales_each(self):
        uid, token = self.new_user("kasalar")
        pid = self.add_product(uid, token, u_miktar=500.0)
        errors = []

        def till():
            try:
                for _ in range(10):
                    self.sell_one(uid, token, pid)
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(repr(e))

        threads = [threading.Thread(target=till) for _ in range(20)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        self.assertEqual(self.stock(token, pid), 300.0)
        self.assertEqual(len(self.movements(uid, token)), 200)


class ZRestart(Base):
    """Runs last: applied keys survive a restart."""

    def test_keys_survive_a_restart(self):
        uid, token = self.new_user("yeniden")
        pid = self.add_product(uid, token, u_miktar=10.0)
        k_update, k_move = key(), key()
        _, _, v = self.read(token, pid)
        self.assertEqual(self.update(uid, token, pid, {"u_miktar": 9.0}, etag=v, idem=k_update)[0], 200)
        body = movement(uid, pid, tarih=DAY + " 15:00:00")
        self.assertEqual(SRV.post("/api/Hareket/HareketEkle", body, token=token,
                                  headers={"Idempotency-Key": k_move})[0], 200)
        SRV.stop()
        SRV.start()
        st, j, r = self.update(uid, token, pid, {"u_miktar": 9.0}, etag=v, idem=k_update)
        self.assertEqual((st, r.getheader("Idempotent-Replayed")), (200, "true"))
        st, j, r = SRV.post("/api/Hareket/HareketEkle", body, token=token, headers={"Idempotency-Key": k_move})
        self.assertEqual((st, r.getheader("Idempotent-Replayed")), (200, "true"))
        self.assertEqual(self.stock(token, pid), 9.0)
        self.assertEqual(len(self.movements(uid, token)), 1)


def main():
    global SRV, DB_URL
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--postgres", action="store_true")
    args, rest = parser.parse_known_args()
    extra, drop = [], None
    if args.postgres:
        db = postgres_database()
        if db is None:
            return 77
        extra, drop = db
        DB_URL = extra[1]
    env = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo",
           "VURA_DEMO_PASSWORD": DEMO_PASSWORD}
    SRV = Server(args.server, extra_args=extra, env=env)
    return run_tests(SRV, rest, after=drop)


if __name__ == "__main__":
    sys.exit(main())
