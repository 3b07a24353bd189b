"""The till's money on vura-server: a sale's payment stored with its movements or the
sale refused whole, the drawer's records and closes, and the day's payment figures (less
cancelled lines), against the real process. Not offered by the plain mode.

Runs on SQLite in a temp folder, or with --postgres on a fresh database in the cluster
named by VURA_TEST_PG_URL (skipped with code 77 when it is not set)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, run_shop_tests  # noqa: E402
from shop_case import ShopCase, key  # noqa: E402
from test_contract import movement  # noqa: E402

SRV = None
BINARY = None
SALE = "/api/Hareket/HareketlerKaydet"
DRAWER = "/api/Kasa/KasaHareketiKaydet"
CLOSES = "/api/Kasa/KapanisListe"
SUMMARY = "/api/Kasa/OdemeOzeti"
DAY = "2026-12-17"
NEXT = "2026-12-18"


def pay(tur, nakit=0.0, kart=0.0, alinan=0.0, para_ustu=0.0, doviz="TRY", kasa="kasa-A"):
    return {"tur": tur, "nakit": nakit, "kart": kart, "alinan": alinan, "paraUstu": para_ustu, "doviz": doviz,
            "kasa": kasa}


class Base(ShopCase):
    def server(self):
        return SRV

    def shop(self, prefix):
        uid, token = self.new_user(prefix)
        pid = self.add_product(uid, token, u_miktar=100.0)
        return uid, token, pid

    def line(self, uid, pid, tutar, day=DAY, doviz="TRY", **over):
        return movement(uid, pid, miktar=1.0, tarih=day + " 10:00:00", doviz=doviz, h_tutar=tutar, h_satis=tutar, **over)

    def sell(self, token, lines, odeme=None, idem=None):
        body = {"hareketler": lines}
        if odeme is not None:
            body["odeme"] = odeme
        return SRV.request("POST", SALE, body=body, token=token, headers={"Idempotency-Key": idem or key()})

    def summary(self, uid, token, first=DAY, last=DAY):
        st, j, _ = SRV.get(SUMMARY, {"kullaniciId": uid, "ilktarih": first, "sontarih": last}, token=token)
        self.assertEqual(st, 200, j)
        return {(r["gun"], r["kasa"], r["tur"], r["doviz"]): (r["tutar"], r["adet"]) for r in j["odemeList"]}

    def drawer(self, uid, token, tur, tutarlar, idem=None, **over):
        body = {"kullaniciId": uid, "kasa": "kasa-A", "tur": tur, "tarih": DAY + " 08:00:00", "tutarlar": tutarlar,
                "aciklama": ""}
        body.update(over)
        return SRV.request("POST", DRAWER, body=body, token=token, headers={"Idempotency-Key": idem or key()})


class SalePayment(Base):
    def test_a_day_of_payments_less_a_cancelled_split_line(self):
        uid, token, pid = self.shop("gun")
        sales = [
            # 3 x 3,375 sits on the rounding boundary: 10,13 payable.
            ([self.line(uid, pid, 3.375)] * 3, pay("NAKIT", nakit=10.13, alinan=20.0, para_ustu=9.87)),
            ([self.line(uid, pid, 24.0)], pay("KART", kart=24.0)),
            ([self.line(uid, pid, 10.0), self.line(uid, pid, 30.0)],
             pay("PARCALI", nakit=15.0, kart=25.0, alinan=20.0, para_ustu=5.0)),
            ([self.line(uid, pid, 12.5)], None),
            ([self.line(uid, pid, 7.99, doviz="USD")], pay("NAKIT", nakit=7.99, alinan=10.0, para_ustu=2.01,
                                                          doviz="USD", kasa="kasa-B")),
            ([self.line(uid, pid, 5.0, day=NEXT)], pay("KART", kart=5.0)),
        ]
        ids = []
        for lines, odeme in sales:
            st, j, _ = self.sell(token, lines, odeme)
            self.assertEqual(st, 200, j)
            self.assertEqual(set(j), {"statusCode", "h_idler"})  # the published reply, unchanged
            ids.append(j["h_idler"])
        # The split sale's 30,00 line is cancelled: its 15,00 cash part goes first, the
        # other 15,00 comes off its card part.
        st, j, _ = SRV.post("/api/Hareket/SatisIptal", {"id": pid, "sayi": 1.0, "sts_id": ids[2][1]}, token=token)
        self.assertEqual((st, j["statusCode"]), (200, 200), j)
        self.assertEqual(self.summary(uid, token), {
            (DAY, "kasa-A", "NAKIT", "TRY"): (10.13, 2),
            (DAY, "kasa-A", "KART", "TRY"): (34.0, 2),
            (DAY, "", "BELIRTILMEDI", "TRY"): (12.5, 1),
            (DAY, "kasa-B", "NAKIT", "USD"): (7.99, 1),
        })
        self.assertEqual(self.summary(uid, token, NEXT, NEXT), {(NEXT, "kasa-A", "KART", "TRY"): (5.0, 1)})
        self.assertEqual(len(self.summary(uid, token, DAY, NEXT)), 5)
        # The movements report is the published one: no payment fields in it.
        self.assertEqual(len(self.movements(uid, token, DAY)), 8)

    def test_a_bad_payment_refuses_the_whole_sale(self):
        uid, token, pid = self.shop("kotu")
        sale = [self.line(uid, pid, 20.0), self.line(uid, pid, 22.5)]
        receipt = [self.line(uid, pid, 42.5, h_tip="GİRİŞ", h_aciklama="Vura giriş")]
        cases = [
            ("cash under the total", sale, pay("NAKIT", nakit=42.5, alinan=40.0)),
            ("cash not the total", sale, pay("NAKIT", nakit=42.0, alinan=42.0)),
            ("wrong change", sale, pay("NAKIT", nakit=42.5, alinan=50.0, para_ustu=7.0)),
            ("split not the total", sale, pay("PARCALI", nakit=20.0, kart=20.0, alinan=20.0)),
            ("card with change", sale, pay("KART", kart=42.5, para_ustu=1.0)),
            ("unrecorded with amounts", sale, pay("BELIRTILMEDI", nakit=42.5, alinan=42.5)),
            ("negative card", sale, pay("PARCALI", nakit=50.0, kart=-7.5, alinan=50.0)),
            ("unknown kind", sale, pay("CEK", kart=42.5)),
            ("another currency than the lines", sale, pay("KART", kart=42.5, doviz="EUR")),
            ("no till", sale, pay("KART", kart=42.5, kasa="")),
            ("an amount as text", sale, dict(pay("KART"), kart="42.5")),
            ("not an object", sale, "NAKIT"),
            ("a payment on a receipt", receipt, pay("KART", kart=42.5)),
        ]
        for name, lines, odeme in cases:
            with self.subTest(name):
                st, j, _ = self.sell(token, lines, odeme)
                self.assertEqual((st, j), (400, {"statusCode": 100, "hata": "odeme"}))
                self.assertEqual(self.movements(uid, token), [])
                self.assertEqual(self.summary(uid, token), {})
                st, j, _ = SRV.get("/api/Urun/UrunGetir", {"urunId": pid}, token=token)
                self.assertEqual(j["urun"]["u_miktar"], 100.0)
        # A refusal is not remembered: the corrected sale goes through under the same key.
        k = key()
        self.assertEqual(self.sell(token, sale, pay("KART", kart=42.0), idem=k)[0], 400)
        st, j, _ = self.sell(token, sale, pay("KART", kart=42.5), idem=k)
        self.assertEqual(st, 200, j)
        # A refused line is named as before: the till may then send the sale line by line.
        st, j, _ = self.sell(token, [self.line(uid, 99999999, 42.5)], pay("KART", kart=42.5))
        self.assertEqual(st, 400)
        self.assertIn("h_urun", j["error"])
        # A receipt without a payment is no sale: nothing is summed for it.
        self.assertEqual(self.sell(token, receipt)[0], 200)
        self.assertEqual(self.summary(uid, token), {(DAY, "kasa-A", "KART", "TRY"): (42.5, 1)})

    def test_a_sale_sent_again_is_paid_once(self):
        uid, token, pid = self.shop("tekrar")
        k = key()
        lines = [self.line(uid, pid, 42.5)]
        odeme = pay("NAKIT", nakit=42.5, alinan=50.0, para_ustu=7.5)
        first = self.sell(token, lines, odeme, idem=k)
        again = self.sell(token, lines, odeme, idem=k)
        self.assertEqual(first[0], 200, first[1])
        self.assertEqual(again[:2], first[:2])
        self.assertEqual(self.summary(uid, token), {(DAY, "kasa-A", "NAKIT", "TRY"): (42.5, 1)})


class Drawer(Base):
    def test_records_and_closes(self):
        uid, token, _ = self.shop("cekmece")
        for tur, tutarlar, extra in [
            ("ACILIS", {"TRY": 200.0, "USD": 20.0}, {}),
            ("GIRIS", {"TRY": 50.0}, {"aciklama": "Bozuk para"}),
            ("CIKIS", {"TRY": 120.0}, {"aciklama": "Tedarikçi ödemesi"}),
            ("CEKMECE", {}, {}),
            ("KAPANIS", {"TRY": 128.5, "USD": 20.0}, {"beklenen": {"TRY": 130.0, "USD": 20.0},
                                                      "tarih": DAY + " 22:00:00"}),
            ("KAPANIS", {"TRY": 10.0}, {"beklenen": {"TRY": 10.0}, "tarih": NEXT + " 22:00:00", "kasa": "kasa-B"}),
        ]:
            with self.subTest(tur):
                st, j, _ = self.drawer(uid, token, tur, tutarlar, **extra)
                self.assertEqual(st, 200, j)
                self.assertEqual(set(j), {"statusCode", "k_id"})
        st, j, _ = SRV.get(CLOSES, {"kullaniciId": uid, "ilktarih": DAY, "sontarih": DAY}, token=token)
        self.assertEqual(st, 200, j)
        self.assertEqual([(k["kasa"], k["tarih"], k["tutarlar"], k["beklenen"]) for k in j["kapanisList"]],
                         [("kasa-A", DAY + " 22:00:00", {"TRY": 128.5, "USD": 20.0}, {"TRY": 130.0, "USD": 20.0})])
        st, j, _ = SRV.get(CLOSES, {"kullaniciId": uid, "ilktarih": DAY, "sontarih": NEXT}, token=token)
        self.assertEqual([k["kasa"] for k in j["kapanisList"]], ["kasa-A", "kasa-B"])

    def test_bad_records_are_refused(self):
        uid, token, _ = self.shop("cekmece_kotu")
        cases = [
            ("unknown kind", "IADE", {"TRY": 1.0}, {}),
            ("a close without the expected figures", "KAPANIS", {"TRY": 1.0}, {}),
            ("expected figures on an entry", "GIRIS", {"TRY": 1.0}, {"beklenen": {"TRY": 1.0}}),
            ("an entry of nothing", "GIRIS", {}, {}),
            ("a negative amount", "CIKIS", {"TRY": -5.0}, {}),
            ("not a currency code", "GIRIS", {"lira": 5.0}, {}),
            ("an amount as text", "GIRIS", {"TRY": "5"}, {}),
            ("no till", "GIRIS", {"TRY": 5.0}, {"kasa": ""}),
            ("no date", "GIRIS", {"TRY": 5.0}, {"tarih": "dün"}),
        ]
        for name, tur, tutarlar, extra in cases:
            with self.subTest(name):
                st, j, _ = self.drawer(uid, token, tur, tutarlar, **extra)
                self.assertEqual(st, 400, j)
        body = {"kullaniciId": uid, "kasa": "kasa-A", "tur": "GIRIS", "tarih": DAY, "tutarlar": {"TRY": 1.0}}
        st, j, _ = SRV.post(DRAWER, body, token=token)
        self.assertEqual(st, 400, j)  # without an Idempotency-Key
        st, j, _ = self.drawer(uid, token, "KAPANIS", {"TRY": 1.0}, beklenen={"TRY": 1.0}, tarih="2026-12-17")
        self.assertEqual(st, 200, j)
        st, j, _ = SRV.get(CLOSES, {"kullaniciId": uid, "ilktarih": DAY, "sontarih": DAY}, token=token)
        self.assertEqual(len(j["kapanisList"]), 1)


class Owner(Base):
    def test_another_users_id_is_refused_and_nothing_stored(self):
        uid, token, pid = self.shop("sahip")
        other, other_token = self.new_user("yabanci")
        self.assertEqual(self.drawer(other, token, "GIRIS", {"TRY": 5.0})[0], 403)
        for path in (CLOSES, SUMMARY):
            st, _, _ = SRV.get(path, {"kullaniciId": uid, "ilktarih": DAY, "sontarih": DAY}, token=other_token)
            self.assertEqual(st, 403, path)
        st, _, _ = self.sell(other_token, [self.line(uid, pid, 42.5)], pay("KART", kart=42.5))
        self.assertEqual(st, 403)
        st, j, _ = SRV.get(CLOSES, {"kullaniciId": other, "ilktarih": DAY, "sontarih": DAY}, token=other_token)
        self.assertEqual(j["kapanisList"], [])
        self.assertEqual(self.summary(uid, token), {})


class PlainMode(unittest.TestCase):
    def test_not_offered(self):
        plain = Server(BINARY, env={"VURA_SETTINGS": "/nonexistent/vura-duvud.ini"}, plain=True)
        plain.start()
        try:
            for method, path in [("POST", DRAWER), ("GET", CLOSES), ("GET", SUMMARY), ("POST", SALE)]:
                with self.subTest(path):
                    st, _, _ = plain.request(method, path, query={"kullaniciId": 1, "ilktarih": DAY, "sontarih": DAY},
                                             body={} if method == "POST" else None, headers={"Idempotency-Key": key()})
                    self.assertEqual(st, 404)
        finally:
            plain.stop()
            plain.cleanup()


if __name__ == "__main__":
    sys.exit(run_shop_tests(sys.modules[__name__]))
