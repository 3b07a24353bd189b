"""The one-request count of vura-server (POST /api/Sayim/SayimUygula), against the real
process: the server reads the stock, sets the counted figure, stores the count line with
the stock it replaced and the difference movement, in one transaction and once per key;
a sale of another till landing before it is part of the difference. The plain mode does
not offer it.

Runs on SQLite in a temp folder, or with --postgres on a fresh database in the cluster
named by VURA_TEST_PG_URL (skipped with code 77 when it is not set)."""
import os
import secrets
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_shop_tests  # noqa: E402
from shop_case import ShopCase, key  # noqa: E402
from test_contract import movement, product  # noqa: E402

SRV = None
BINARY = None
PATH = "/api/Sayim/SayimUygula"
DAY = "2024-09-17"
WHEN = DAY + " 18:01:02.5"


class Base(ShopCase):
    def server(self):
        return SRV

    def stock(self, token, pid):
        st, j, _ = SRV.get("/api/Urun/UrunGetir", {"urunId": pid}, token=token)
        self.assertEqual((st, j["statusCode"]), (200, 200), j)
        return j["urun"]["u_miktar"]

    def apply(self, token, uid, pid, counted, idem="new", tarih=WHEN):
        headers = {}
        if idem is not None:
            headers["Idempotency-Key"] = key() if idem == "new" else idem
        body = {"kullaniciId": uid, "urunId": pid, "sayilan": counted, "tarih": tarih}
        return SRV.post(PATH, body, token=token, headers=headers)

    def counts(self, uid, token):
        st, j, _ = SRV.get("/api/Sayim/SayimListe", {"kullaniciId": uid, "tarih": DAY}, token=token)
        self.assertEqual(st, 200, j)
        return j["sayimList"]


class Applied(Base):
    def test_difference_from_the_servers_stock(self):
        # (stock, counted, movement type or None, its quantity)
        cases = [(20.0, 18.0, "ÇIKIŞ", 2.0), (20.0, 25.5, "GİRİŞ", 5.5), (20.0, 20.0, None, 0.0),
                 (0.0, 3.0, "GİRİŞ", 3.0)]
        for stock, counted, tip, qty in cases:
            with self.subTest(stock=stock, counted=counted):
                uid, token = self.new_user("sayim")
                pid = self.add_product(uid, token, u_miktar=stock, u_satis=8.0)
                st, j, _ = self.apply(token, uid, pid, counted)
                self.assertEqual(st, 200, j)
                self.assertEqual(set(j), {"statusCode", "s_id", "h_id", "onceki"})
                self.assertEqual((j["statusCode"], j["onceki"]), (200, stock))
                self.assertEqual(self.stock(token, pid), counted)
                [line] = self.counts(uid, token)
                self.assertEqual(line["s_id"], j["s_id"])
                self.assertEqual((line["s_miktar"], line["s_miktar_vura"], line["s_tarih"]), (counted, stock, WHEN))
                moves = self.movements(uid, token)
                if tip is None:
                    self.assertEqual((j["h_id"], moves), (0, []))
                    continue
                [m] = moves
                self.assertEqual(m["h_id"], j["h_id"])
                self.assertEqual((m["h_tip"], m["h_miktar"], m["h_aciklama"], m["h_tarih"], m["h_urun"]),
                                 (tip, qty, "Sayım sonucu", WHEN, pid))
                self.assertEqual(m["h_tutar"], counted * 8.0)

    def test_sale_of_another_till_before_the_count_is_in_the_difference(self):
        uid, token = self.new_user("arada")
        pid = self.add_product(uid, token, u_miktar=20.0)
        # The counting till read 20; another till sells 1 before the count lands.
        st, j, _ = SRV.post("/api/Hareket/HareketlerKaydet",
                            {"hareketler": [movement(uid, pid, miktar=1.0, tarih=DAY + " 18:00:00")]},
                            token=token, headers={"Idempotency-Key": key()})
        self.assertEqual(st, 200, j)
        st, j, _ = self.apply(token, uid, pid, 18.0)
        self.assertEqual((st, j["onceki"]), (200, 19.0), j)
        self.assertEqual(self.counts(uid, token)[0]["s_miktar_vura"], 19.0)
        # The movements add up to the stock: 20 - 1 - 1 = 18.
        out = sum(m["h_miktar"] * (1 if m["h_tip"] == "GİRİŞ" else -1) for m in self.movements(uid, token))
        self.assertEqual(20.0 + out, self.stock(token, pid))

    def test_concurrent_sales_and_count_add_up(self):
        uid, token = self.new_user("yaris")
        pid = self.add_product(uid, token, u_miktar=100.0)
        errors = []

        def sell():
            for _ in range(5):
                st, j, _ = SRV.post("/api/Hareket/HareketlerKaydet",
                                    {"hareketler": [movement(uid, pid, miktar=1.0, tarih=DAY + " 18:00:00")]},
                                    token=token, headers={"Idempotency-Key": key()})
                if st != 200:
                    errors.append((st, j))

        tills = [threading.Thread(target=sell) for _ in range(3)]
        for t in tills:
            t.start()
        st, j, _ = self.apply(token, uid, pid, 50.0)
        for t in tills:
            t.join()
        self.assertEqual((st, errors), (200, []), j)
        out = sum(m["h_miktar"] * (1 if m["h_tip"] == "GİRİŞ" else -1) for m in self.movements(uid, token))
        self.assertEqual(100.0 + out, self.stock(token, pid))

    def test_same_key_applies_once(self):
        uid, token = self.new_user("anahtar")
        pid = self.add_product(uid, token, u_miktar=20.0)
        k = key()
        first = self.apply(token, uid, pid, 15.0, idem=k)
        again = self.apply(token, uid, pid, 15.0, idem=k)
        self.assertEqual((first[0], again[0]), (200, 200))
        self.assertEqual(again[1], first[1])
        self.assertEqual(len(self.counts(uid, token)), 1)
        self.assertEqual(len(self.movements(uid, token)), 1)

    def test_refusals_store_nothing(self):
        uid, token = self.new_user("red")
        other, other_token = self.new_user("komsu")
        pid = self.add_product(uid, token, u_miktar=20.0)
        gone = self.add_product(uid, token, u_miktar=20.0)
        theirs = self.add_product(other, other_token, u_miktar=20.0)
        st, _, _ = SRV.get("/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": gone}, token=token)
        self.assertEqual(st, 200)
        cases = [("no key", dict(idem=None), 400), ("not a date", dict(tarih="dün"), 400),
                 ("deleted product", dict(pid=gone), 400), ("another shop's product", dict(pid=theirs), 403),
                 ("not logged in", dict(token=None), 401)]
        for name, over, status in cases:
            with self.subTest(name):
                args = dict(token=token, uid=uid, pid=pid, counted=5.0, idem="new", tarih=WHEN)
                args.update(over)
                st, j, _ = self.apply(args["token"], args["uid"], args["pid"], args["counted"], args["idem"],
                                      args["tarih"])
                self.assertEqual(st, status, j)
        st, j, _ = SRV.post(PATH, {"kullaniciId": uid, "urunId": pid, "sayilan": "5", "tarih": WHEN}, token=token,
                            headers={"Idempotency-Key": key()})
        self.assertEqual(st, 400, j)
        self.assertEqual(self.stock(token, pid), 20.0)
        self.assertEqual((self.counts(uid, token), self.movements(uid, token)), ([], []))


class PlainMode(Base):
    def test_plain_server_does_not_offer_it(self):
        plain = Server(BINARY, plain=True, env={"VURA_SETTINGS": "/nonexistent/vura-duvud.ini"})
        try:
            plain.start()
            uid, _, _ = plain.register(f"duz_{secrets.token_hex(4)}", "Pw-" + secrets.token_hex(6))
            st, j, _ = plain.post("/api/Urun/UrunEkle", product(uid))
            pid = j["sonUrunId"]
            st, _, _ = plain.post(PATH, {"kullaniciId": uid, "urunId": pid, "sayilan": 3.0, "tarih": WHEN},
                                  headers={"Idempotency-Key": key()})
            self.assertEqual(st, 404)
            st, j, _ = plain.get("/api/Urun/UrunlerListe", {"kullaniciId": uid})
            self.assertEqual(j["urunList"][0]["u_miktar"], 10.0)
        finally:
            plain.cleanup()


if __name__ == "__main__":
    sys.exit(run_shop_tests(sys.modules[__name__]))
