"""The one-request sale of vura-server (POST /api/Hareket/HareketlerKaydet), against the
real process: a sale or a receipt is stored whole or not at all, once per key, and
concurrent tills selling one product lose nothing without If-Match. The plain mode does
not offer it.

Runs on SQLite in a temp folder, or with --postgres on a fresh database in the cluster
named by VURA_TEST_PG_URL (skipped with code 77 when it is not set)."""
import json
import os
import secrets
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_shop_tests  # noqa: E402
from shop_case import ShopCase, key  # noqa: E402
from test_contract import movement, product  # noqa: E402

SRV = None
BINARY = None
PATH = "/api/Hareket/HareketlerKaydet"
DAY = "2024-09-17"


class Base(ShopCase):
    def server(self):
        return SRV

    def read(self, token, pid):
        st, j, r = SRV.get("/api/Urun/UrunGetir", {"urunId": pid}, token=token)
        self.assertEqual((st, j["statusCode"]), (200, 200), j)
        return j["urun"], r.getheader("ETag")

    def stock(self, token, pid):
        return self.read(token, pid)[0]["u_miktar"]

    def send(self, token, lines, idem="new", raw=None):
        headers = {}
        if idem is not None:
            headers["Idempotency-Key"] = key() if idem == "new" else idem
        return SRV.request("POST", PATH, body={"hareketler": lines}, raw=raw, token=token, headers=headers)


class WholeOrNothing(Base):
    def test_sale_and_receipt_directions_and_own_dates(self):
        uid, token = self.new_user("yon")
        a = self.add_product(uid, token, u_miktar=10.0)
        b = self.add_product(uid, token, u_miktar=20.0)
        _, version_a = self.read(token, a)
        lines = [movement(uid, a, miktar=3.0, tarih=DAY + " 09:15:00.25"),
                 movement(uid, b, tip="GİRİŞ", miktar=4.5, tarih=DAY + " 09:15:01"),
                 movement(uid, a, miktar=1.5, tarih=DAY + " 09:15:02")]
        st, j, r = self.send(token, lines)
        self.assertEqual(st, 200, j)
        self.assertEqual(set(j), {"statusCode", "h_idler"})
        self.assertEqual(j["statusCode"], 200)
        ids = j["h_idler"]
        self.assertEqual(len(ids), 3)
        self.assertEqual(self.stock(token, a), 5.5)
        self.assertEqual(self.stock(token, b), 24.5)
        # Every write raises the version: a till holding the old one is refused.
        self.assertNotEqual(self.read(token, a)[1], version_a)
        stored = {m["h_id"]: m for m in self.movements(uid, token)}
        self.assertEqual(sorted(stored), sorted(ids))
        for given, hid in zip(lines, ids):
            got = stored[hid]
            for field in ("h_tarih", "h_urun", "h_miktar", "h_tip", "h_aciklama", "h_doviz", "h_tutar"):
                self.assertEqual(got[field], given[field], field)
        # The product list, served from its cache before, shows the new stock at once.
        st, j, _ = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
        self.assertEqual({u["u_id"]: u["u_miktar"] for u in j["urunList"]}, {a: 5.5, b: 24.5})

    def test_one_bad_line_stores_nothing(self):
        uid, token = self.new_user("kotu")
        other, other_token = self.new_user("komsu")
        a = self.add_product(uid, token, u_miktar=10.0)
        b = self.add_product(uid, token, u_miktar=1.7e308)
        gone = self.add_product(uid, token, u_miktar=10.0)
        SRV.get("/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": gone}, token=token)
        foreign = self.add_product(other, other_token, u_miktar=10.0)
        good = movement(uid, a, miktar=2.0, tarih=DAY + " 10:00:00")
        # (name, lines, raw body, key, expected status)
        cases = [
            ("unknown product", [good, movement(uid, 99999999, tarih=DAY + " 10:00:00")], None, "new", 400),
            ("another user's product", [good, movement(uid, foreign, tarih=DAY + " 10:00:00")], None, "new", 400),
            ("a deleted product", [good, movement(uid, gone, tarih=DAY + " 10:00:00")], None, "new", 400),
            ("another user named", [good, movement(other, a, tarih=DAY + " 10:00:00")], None, "new", 403),
            ("NaN quantity", None, '{"hareketler":[%s,%s]}' % (json.dumps(good), json.dumps(
                movement(uid, a, tarih=DAY + " 10:00:00")).replace('"h_miktar": 3.0', '"h_miktar": NaN')),
             "new", 400),
            ("Infinity quantity", None, '{"hareketler":[%s,%s]}' % (json.dumps(good), json.dumps(
                movement(uid, a, tarih=DAY + " 10:00:00")).replace('"h_miktar": 3.0', '"h_miktar": Infinity')),
             "new", 400),
            ("quantity beyond doubles", None, '{"hareketler":[%s,%s]}' % (json.dumps(good), json.dumps(
                movement(uid, a, tarih=DAY + " 10:00:00")).replace('"h_miktar": 3.0', '"h_miktar": 1e999')),
             "new", 400),
            ("zero quantity", [good, movement(uid, a, miktar=0.0, tarih=DAY + " 10:00:00")], None, "new", 400),
            ("negative quantity", [good, movement(uid, a, miktar=-1.0, tarih=DAY + " 10:00:00")], None, "new", 400),
            ("other h_tip", [good, movement(uid, a, tarih=DAY + " 10:00:00", h_tip="İADE")], None, "new", 400),
            ("no date", [good, movement(uid, a, tarih="dün")], None, "new", 400),
            ("stock beyond doubles", [good, movement(uid, b, tip="GİRİŞ", miktar=1.7e308, tarih=DAY + " 10:00:00")],
             None, "new", 400),
            ("not an object", [good, 7], None, "new", 400),
            ("empty list", [], None, "new", 400),
            ("no list", None, '{"satirlar":[]}', "new", 400),
            ("missing key", [good], None, None, 400),
        ]
        for name, lines, raw, idem, expected in cases:
            with self.subTest(name):
                st, j, _ = self.send(token, lines, idem=idem, raw=raw.encode() if raw else None)
                self.assertEqual(st, expected, j)
                self.assertIn("error", j)
                self.assertEqual(self.stock(token, a), 10.0)
                self.assertEqual(self.stock(token, b), 1.7e308)
                self.assertEqual(self.movements(uid, token), [])
        # A refusal is not remembered: the corrected sale goes through under the same key.
        k = key()
        self.assertEqual(self.send(token, [good, movement(uid, a, miktar=0.0, tarih=DAY + " 10:00:00")], idem=k)[0],
                         400)
        st, j, r = self.send(token, [good], idem=k)
        self.assertEqual((st, r.getheader("Idempotent-Replayed")), (200, None), j)
        self.assertEqual(self.stock(token, a), 8.0)

    def test_change_number_raised_once_per_sale(self):
        uid, token = self.new_user("degisiklik")
        a = self.add_product(uid, token, u_miktar=10.0)
        b = self.add_product(uid, token, u_miktar=10.0)
        c = self.add_product(uid, token, u_miktar=10.0)

        def changes(after):
            st, j, _ = SRV.get("/api/Urun/UrunDegisiklikleri", {"kullaniciId": uid, "sonra": after}, token=token)
            self.assertEqual(st, 200, j)
            return j

        before = changes(0)["degisiklikNo"]
        lines = [movement(uid, a, miktar=1.0, tarih=DAY + " 13:00:00"),
                 movement(uid, b, tip="GİRİŞ", miktar=2.0, tarih=DAY + " 13:00:00"),
                 movement(uid, a, miktar=1.0, tarih=DAY + " 13:00:00")]
        self.assertEqual(self.send(token, lines)[0], 200)
        j = changes(before)
        self.assertEqual(j["degisiklikNo"], before + 1)
        self.assertFalse(j["sifirla"])
        self.assertEqual({u["u_id"]: u["u_miktar"] for u in j["urunList"]}, {a: 8.0, b: 12.0})
        # A refused sale stores nothing, its number included.
        self.assertEqual(self.send(token, [movement(uid, c, tarih=DAY + " 13:00:00"),
                                           movement(uid, 99999999, tarih=DAY + " 13:00:00")])[0], 400)
        self.assertEqual(changes(before + 1)["degisiklikNo"], before + 1)
        self.assertEqual(changes(before + 1)["urunList"], [])

    def test_not_logged_in(self):
        uid, token = self.new_user("oturumsuz")
        a = self.add_product(uid, token)
        st, _, _ = self.send(None, [movement(uid, a, tarih=DAY + " 10:00:00")])
        self.assertEqual(st, 401)
        self.assertEqual(self.stock(token, a), 10.0)


class OncePerKey(Base):
    def test_same_key_twice_applies_once(self):
        uid, token = self.new_user("ikikez")
        a = self.add_product(uid, token, u_miktar=10.0)
        k = key()
        lines = [movement(uid, a, miktar=2.0, tarih=DAY + " 11:00:00"),
                 movement(uid, a, miktar=1.0, tarih=DAY + " 11:00:01")]
        first = self.send(token, lines, idem=k)
        second = self.send(token, lines, idem=k)
        self.assertEqual(first[0], 200, first[1])
        self.assertEqual((second[0], second[1]), (first[0], first[1]))
        self.assertEqual(second[2].getheader("Idempotent-Replayed"), "true")
        self.assertEqual(self.stock(token, a), 7.0)
        self.assertEqual(len(self.movements(uid, token)), 2)

    def test_a_key_never_takes_another_sale(self):
        uid, token = self.new_user("klon")
        a = self.add_product(uid, token, u_miktar=10.0)
        b = self.add_product(uid, token, u_miktar=20.0)
        k = key()
        first = [movement(uid, a, miktar=2.0, tarih=DAY + " 12:00:00")]
        st, j1, _ = self.send(token, first, idem=k)
        self.assertEqual(st, 200, j1)
        # A cloned till (or a restored outbox) sends another sale under the same key: it is
        # refused as such, not answered with the first sale's ids, and nothing of it stored.
        other = [movement(uid, b, miktar=3.0, tarih=DAY + " 12:05:00"),
                 movement(uid, a, miktar=1.0, tarih=DAY + " 12:05:01")]
        st, j, r = self.send(token, other, idem=k)
        self.assertEqual((st, j, r.getheader("Idempotent-Replayed")), (422, {"statusCode": 100}, None))
        self.assertEqual((self.stock(token, a), self.stock(token, b)), (8.0, 20.0))
        self.assertEqual([m["h_id"] for m in self.movements(uid, token)], j1["h_idler"])
        # The first sale sent again is still its own reply.
        st, j, r = self.send(token, first, idem=k)
        self.assertEqual((st, j, r.getheader("Idempotent-Replayed")), (200, j1, "true"))
        # A refused sale keeps no key: corrected, it goes through under the same key.
        k2 = key()
        bad = [movement(uid, b, miktar=-1.0, tarih=DAY + " 12:10:00")]
        self.assertEqual(self.send(token, bad, idem=k2)[0], 400)
        st, j, r = self.send(token, other, idem=k2)
        self.assertEqual((st, r.getheader("Idempotent-Replayed")), (200, None), j)
        self.assertEqual((self.stock(token, a), self.stock(token, b)), (7.0, 17.0))

    def test_same_key_at_once_from_many_connections(self):
        uid, token = self.new_user("aynian")
        a = self.add_product(uid, token, u_miktar=10.0)
        k = key()
        lines = [movement(uid, a, miktar=1.0, tarih=DAY + " 11:30:00")]
        replies = []
        barrier = threading.Barrier(10)

        def send():
            barrier.wait()
            st, j, _ = self.send(token, lines, idem=k)
            replies.append((st, json.dumps(j, sort_keys=True)))

        threads = [threading.Thread(target=send) for _ in range(10)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        self.assertEqual(len(replies), 10)
        self.assertEqual(len(set(replies)), 1, replies)
        self.assertEqual(replies[0][0], 200)
        self.assertEqual(self.stock(token, a), 9.0)
        self.assertEqual(len(self.movements(uid, token)), 1)


class ConcurrentTills(Base):
    def test_many_connections_sell_one_product_without_if_match(self):
        uid, token = self.new_user("kasalar")
        a = self.add_product(uid, token, u_miktar=1000.0)
        b = self.add_product(uid, token, u_miktar=1000.0)
        errors = []

        def till(n):
            try:
                for s in range(5):
                    # Lines in both orders, so that two sales lock the same rows.
                    pair = (a, b) if (n + s) % 2 else (b, a)
                    lines = [movement(uid, pair[0], miktar=1.0, tarih=DAY + " 12:00:00"),
                             movement(uid, pair[1], miktar=2.0, tarih=DAY + " 12:00:00"),
                             movement(uid, a, tip="GİRİŞ", miktar=0.5, tarih=DAY + " 12:00:00")]
                    st, j, _ = self.send(token, lines)
                    if st != 200:
                        errors.append((st, j))
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(repr(e))

        threads = [threading.Thread(target=till, args=(n,)) for n in range(20)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(300)
        self.assertEqual(errors, [])
        # 100 sales: a lost 1 or 2 + 0.5 for a, 2 or 1 for b.
        sold_a = sum((1.0 if (n + s) % 2 else 2.0) - 0.5 for n in range(20) for s in range(5))
        sold_b = sum((2.0 if (n + s) % 2 else 1.0) for n in range(20) for s in range(5))
        self.assertEqual(self.stock(token, a), 1000.0 - sold_a)
        self.assertEqual(self.stock(token, b), 1000.0 - sold_b)
        self.assertEqual(len(self.movements(uid, token)), 300)


class PlainMode(Base):
    def test_plain_server_does_not_offer_it(self):
        plain = Server(BINARY, plain=True, env={"VURA_SETTINGS": "/nonexistent/vura-duvud.ini"})
        try:
            plain.start()
            uid, _, _ = plain.register(f"duz_{secrets.token_hex(4)}", "Pw-" + secrets.token_hex(6))
            st, j, _ = plain.post("/api/Urun/UrunEkle", product(uid))
            self.assertEqual(st, 200, j)
            pid = j["sonUrunId"]
            st, _, _ = plain.post(PATH, {"hareketler": [movement(uid, pid, tarih=DAY + " 10:00:00")]},
                                  headers={"Idempotency-Key": key()})
            self.assertEqual(st, 404)
            st, j, _ = plain.get("/api/Urun/UrunlerListe", {"kullaniciId": uid})
            self.assertEqual(j["urunList"][0]["u_miktar"], 10.0)
        finally:
            plain.cleanup()


if __name__ == "__main__":
    sys.exit(run_shop_tests(sys.modules[__name__]))
