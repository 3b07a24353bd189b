"""Contract tests of vura-server's 24 endpoints against the real process.

Runs on SQLite in a temp folder, or with --postgres on a fresh database in the cluster
named by VURA_TEST_PG_URL (skipped with code 77 when it is not set)."""
import argparse
import datetime
import os
import secrets
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_proc import Server, postgres_database, run_tests  # noqa: E402

ARGS = None
SRV = None
DROP_DB = None
SECRETS = []          # every password, code and token the tests used: none may be logged
DEMO_PASSWORD = "Demo-" + secrets.token_hex(8)
SECRETS.append(DEMO_PASSWORD)

PRODUCT_KEYS = ["u_id", "u_tarih", "u_adi", "u_barkod", "u_kodu", "u_miktar", "u_birim", "u_maliyet", "u_kdv",
                "u_doviz", "u_satis", "u_normal_fiyat", "u_kampanyali_fiyat", "u_kategori", "u_aciklama",
                "u_kullanici", "u_iptal"]
MOVEMENT_KEYS = ["h_id", "h_tarih", "urun_adi", "h_urun", "h_miktar", "h_satis", "h_tutar", "h_kdv", "h_kdv_tutar",
                 "h_tip", "h_doviz", "h_iptal", "h_kullanici", "h_aciklama"]
COUNT_KEYS = ["s_id", "s_tarih", "s_barkod", "s_urun", "s_urun_adi", "s_miktar", "s_miktar_vura", "s_kullanici"]


def product(owner, **over):
    p = {"u_id": 0, "u_tarih": "2024-03-05T14:07:09.123", "u_adi": "Çay 500 g", "u_barkod": "8690000000017",
         "u_kodu": "ÇAY-1 & 2", "u_miktar": 10.0, "u_birim": "ADET", "u_maliyet": 50.0, "u_kdv": 10,
         "u_doviz": "TRY", "u_satis": 80.0, "u_normal_fiyat": 80.0, "u_kampanyali_fiyat": 75.0, "u_kategori": 0,
         "u_aciklama": "", "u_kullanici": owner, "u_iptal": 0}
    p.update(over)
    return p


def write_back(owner, **over):
    """The 16-key write-back object the screens send to UrunGuncelle."""
    p = product(owner, **over)
    del p["u_normal_fiyat"]
    return p


def movement(owner, urun, tip="ÇIKIŞ", miktar=3.0, tarih="2024-03-05 14:07:09.123", doviz="TRY", **over):
    h = {"h_id": 0, "h_tarih": tarih, "h_urun": urun, "urun_adi": "Çay 500 g", "h_miktar": miktar, "h_kdv": 10,
         "h_kdv_tutar": 2.18, "h_satis": 8.0, "h_tutar": 24.0, "h_tip": tip, "h_iptal": 0, "h_kullanici": owner,
         "h_aciklama": "Hızlı satış" if tip == "ÇIKIŞ" else "Vura giriş"}
    if doviz is not None:
        h["h_doviz"] = doviz
    h.update(over)
    return h


def count(owner, urun, tarih="2024-03-07 18:01:02.5"):
    return {"s_id": 0, "s_tarih": tarih, "s_barkod": "8690000000017", "s_urun": urun, "s_urun_adi": "Çay 500 g",
            "s_miktar": 7.0, "s_miktar_vura": 10.0, "s_kullanici": owner}


def ean13_ok(code):
    if len(code) != 13 or not code.isdigit():
        return False
    s = sum(int(d) * (1 if i % 2 == 0 else 3) for i, d in enumerate(code[:12]))
    return (10 - s % 10) % 10 == int(code[12])


class Base(unittest.TestCase):
    def new_user(self, prefix):
        name = f"{prefix}_{secrets.token_hex(4)}"
        password = "Pw-" + secrets.token_hex(6)
        uid, token, used = SRV.register(name, password)
        SECRETS.extend(used)
        return uid, token, name, password

    def add_product(self, uid, token, **over):
        st, j, _ = SRV.post("/api/Urun/UrunEkle", product(uid, **over), token=token)
        self.assertEqual(st, 200, j)
        self.assertEqual(j["statusCode"], 200)
        self.assertIsInstance(j["sonUrunId"], int)
        return j["sonUrunId"]

    def products(self, uid, token):
        st, j, _ = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
        self.assertEqual(st, 200, j)
        return j["urunList"]

    def product_by_id(self, uid, token, pid):
        found = [p for p in self.products(uid, token) if p["u_id"] == pid]
        return found[0] if found else None


class Demo(Base):
    def test_demo_shop(self):
        st, j = SRV.login("demo", DEMO_PASSWORD)
        self.assertEqual((st, j["statusCode"]), (200, 200))
        uid, token = j["girisKontrol"], j["token"]
        SECRETS.append(token)
        items = self.products(uid, token)
        self.assertGreaterEqual(len(items), 45)
        self.assertEqual([p["u_id"] for p in items], sorted(p["u_id"] for p in items))
        for p in items:
            self.assertEqual(list(p.keys()), PRODUCT_KEYS)
            self.assertTrue(ean13_ok(p["u_barkod"]), p["u_barkod"])
            self.assertIn(p["u_birim"], ("ADET", "KG", "LT"))
            self.assertIn(p["u_kdv"], (1, 10, 20))
            self.assertIsInstance(p["u_kdv"], int)
            self.assertIsInstance(p["u_miktar"], float)
        self.assertTrue({"USD", "EUR", "GBP"} <= {p["u_doviz"] for p in items})
        st, j, _ = SRV.get("/api/Kategori/KategoriListe", {"kullaniciId": uid}, token=token)
        names = {k["kat_adi"] for k in j["kategoriList"]}
        self.assertTrue({"İçecek", "Atıştırmalık", "Temizlik", "Kırtasiye", "Elektronik"} <= names)
        st, j, _ = SRV.get("/api/Urun/SiparisListesi", {"kullaniciId": uid, "miktar": 5}, token=token)
        self.assertTrue(j["urunList"] and all(p["u_miktar"] < 5 for p in j["urunList"]))

        today = datetime.date.today()
        st, j, _ = SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                           {"kullaniciId": uid, "ilktarih": str(today - datetime.timedelta(days=8)),
                            "sontarih": str(today)}, token=token)
        kinds = {(h["h_tip"], h["h_aciklama"]) for h in j["hareketList"]}
        self.assertTrue({("ÇIKIŞ", "Hızlı satış"), ("GİRİŞ", "Vura giriş")} <= kinds)
        self.assertTrue(all(h["h_doviz"] for h in j["hareketList"] if h["h_tip"] == "ÇIKIŞ"))
        st, j, _ = SRV.get("/api/Sayim/SayimListe", {"kullaniciId": uid, "tarih": str(today - datetime.timedelta(days=2))},
                           token=token)
        self.assertTrue(j["sayimList"])


class Accounts(Base):
    def test_registration_flow(self):
        name = "kayit_" + secrets.token_hex(4)
        mail = name + "@Example.com"
        password = "Pw-" + secrets.token_hex(6)
        SECRETS.append(password)
        user = {"id": 0, "tarih": "2024-03-05T14:07:09.123", "adSoyad": "Ali Veli", "kullaniciAdi": name,
                "sifre": password, "tel": "05321234567", "mail": mail}
        st, j, _ = SRV.get("/api/Kullanici/MailKontrol", {"mail": mail})
        self.assertEqual((st, j["statusCode"], j["mailKontrol"]), (200, 200, 0))
        # Not verified yet: refused, nothing created.
        st, j, _ = SRV.post("/api/Kullanici/KullaniciEkle", user)
        self.assertEqual(st, 403, j)
        self.assertIn("error", j)
        code = "482913"
        SECRETS.append(code)
        st, j, _ = SRV.post("/api/Dogrula/KodEkle", {"d_id": 0, "d_tarih": "string", "d_mail": mail, "d_kod": code})
        self.assertEqual((st, j["statusCode"]), (200, 200))
        st, j, _ = SRV.get("/api/Dogrula/MailDogrula", {"mail": mail, "kod": "000000"})
        self.assertEqual((st, j["statusCode"]), (200, 100))
        st, j, _ = SRV.get("/api/Dogrula/MailDogrula", {"mail": mail, "kod": code})
        self.assertEqual((st, j["statusCode"]), (200, 200))
        st, j, _ = SRV.post("/api/Kullanici/KullaniciEkle", user)
        self.assertEqual(st, 200, j)
        st, j, _ = SRV.get("/api/Kullanici/MailKontrol", {"mail": mail.lower()})
        self.assertEqual(j["mailKontrol"], 1)

        st, j = SRV.login(name, password)
        self.assertEqual(j["statusCode"], 200)
        uid, token = j["girisKontrol"], j["token"]
        SECRETS.append(token)
        self.assertGreaterEqual(len(token), 43)
        st, j, _ = SRV.get("/api/Kullanici/KullaniciGetir", {"id": uid}, token=token)
        self.assertEqual(st, 200)
        self.assertEqual(j["kullaniciList"][0],
                         {"id": uid, "tarih": user["tarih"], "adSoyad": "Ali Veli", "kullaniciAdi": name,
                          "tel": "05321234567", "mail": mail.lower()})

        # A registered address, and a taken user name with a fresh verified address.
        SRV.post("/api/Dogrula/KodEkle", {"d_id": 0, "d_tarih": "string", "d_mail": mail, "d_kod": "111222"})
        SRV.get("/api/Dogrula/MailDogrula", {"mail": mail, "kod": "111222"})
        st, j, _ = SRV.post("/api/Kullanici/KullaniciEkle", dict(user, kullaniciAdi=name + "x"))
        self.assertEqual(st, 409, j)
        other = "baska_" + name + "@example.com"
        SRV.post("/api/Dogrula/KodEkle", {"d_id": 0, "d_tarih": "string", "d_mail": other, "d_kod": "333444"})
        SRV.get("/api/Dogrula/MailDogrula", {"mail": other, "kod": "333444"})
        st, j, _ = SRV.post("/api/Kullanici/KullaniciEkle", dict(user, mail=other))
        self.assertEqual(st, 409, j)
        SECRETS.extend(["111222", "333444"])

    def test_registered_name_logs_in_trimmed(self):
        # Registration trims the name; the login compares it the same way.
        core = "bosluk_" + secrets.token_hex(4)
        password = "Pw-" + secrets.token_hex(6)
        uid, token, used = SRV.register("  " + core + " ", password, mail=core + "@example.com")
        SECRETS.extend(used)
        for sent in (core, core + " ", " " + core):
            with self.subTest(sent=sent):
                st, j = SRV.login(sent, password)
                self.assertEqual((st, j["statusCode"], j["girisKontrol"]), (200, 200, uid))
                SECRETS.append(j["token"])
        st, j, _ = SRV.get("/api/Kullanici/KullaniciGetir", {"id": uid}, token=token)
        self.assertEqual(j["kullaniciList"][0]["kullaniciAdi"], core)

    def test_code_dies_after_five_wrong_tries(self):
        mail = f"deneme_{secrets.token_hex(4)}@example.com"
        SRV.post("/api/Dogrula/KodEkle", {"d_id": 0, "d_tarih": "string", "d_mail": mail, "d_kod": "765432"})
        for _ in range(5):
            self.assertEqual(SRV.get("/api/Dogrula/MailDogrula", {"mail": mail, "kod": "123123"})[1]["statusCode"], 100)
        self.assertEqual(SRV.get("/api/Dogrula/MailDogrula", {"mail": mail, "kod": "765432"})[1]["statusCode"], 100)
        # A new code replaces the dead one.
        SRV.post("/api/Dogrula/KodEkle", {"d_id": 0, "d_tarih": "string", "d_mail": mail, "d_kod": "765433"})
        self.assertEqual(SRV.get("/api/Dogrula/MailDogrula", {"mail": mail, "kod": "765433"})[1]["statusCode"], 200)
        SECRETS.extend(["765432", "765433"])

    def test_login_refusals(self):
        uid, token, name, password = self.new_user("giris")
        self.assertEqual(SRV.login(name, password + "x")[1]["statusCode"], 100)
        self.assertEqual(SRV.login("yok_" + name, password)[1]["statusCode"], 100)
        self.assertNotIn("token", SRV.login(name, "")[1])
        # Two logins give two independent sessions.
        _, j = SRV.login(name, password)
        SECRETS.append(j["token"])
        self.assertNotEqual(j["token"], token)
        self.assertEqual(SRV.get("/api/Kategori/KategoriListe", {"kullaniciId": uid}, token=token)[0], 200)

    def test_account_deletion(self):
        uid, token, name, password = self.new_user("silinen")
        pid = self.add_product(uid, token)
        self.assertEqual(SRV.post("/api/Hareket/HareketEkle", movement(uid, pid), token=token)[0], 200)
        st, j, _ = SRV.get("/api/Kullanici/HesabiSil", {"id": uid}, token=token)
        self.assertEqual((st, j["statusCode"]), (200, 200))
        self.assertEqual(SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)[0], 401)
        self.assertEqual(SRV.login(name, password)[1]["statusCode"], 100)


class Catalogue(Base):
    @classmethod
    def setUpClass(cls):
        cls.uid, cls.token, _, _ = Base().new_user("katalog")

    def test_groups(self):
        st, j, _ = SRV.post("/api/Kategori/KategoriEkle", {"kat_id": 0, "kat_adi": "Şarküteri", "kat_kullanici": self.uid},
                            token=self.token)
        self.assertEqual(st, 200, j)
        st, j, _ = SRV.get("/api/Kategori/KategoriListe", {"kullaniciId": self.uid}, token=self.token)
        groups = [k for k in j["kategoriList"] if k["kat_adi"] == "Şarküteri"]
        self.assertEqual(len(groups), 1)
        self.assertEqual(list(groups[0].keys()), ["kat_id", "kat_adi", "kat_kullanici"])
        kat = groups[0]["kat_id"]
        pid = self.add_product(self.uid, self.token, u_kategori=kat)
        st, j, _ = SRV.get("/api/Kategori/KategoriSil", {"katId": kat}, token=self.token)
        self.assertEqual(st, 200)
        st, j, _ = SRV.get("/api/Kategori/KategoriListe", {"kullaniciId": self.uid}, token=self.token)
        self.assertNotIn(kat, [k["kat_id"] for k in j["kategoriList"]])
        self.assertEqual(self.product_by_id(self.uid, self.token, pid)["u_kategori"], 0)

    def test_product_lifecycle(self):
        # The reader accepts numeric strings for amounts and VAT, as the client may send.
        pid = self.add_product(self.uid, self.token, u_miktar="5.5", u_kdv="18", u_barkod="8691234567895",
                               u_kodu="KOD 1&2", u_normal_fiyat=99.0)
        p = self.product_by_id(self.uid, self.token, pid)
        self.assertEqual(list(p.keys()), PRODUCT_KEYS)
        self.assertEqual((p["u_miktar"], p["u_kdv"], p["u_normal_fiyat"], p["u_satis"]), (5.5, 18, 80.0, 80.0))
        self.assertEqual((p["u_kullanici"], p["u_iptal"]), (self.uid, 0))

        for path, key, value in (("UrunGetirBarkodaGore", "barkod", "8691234567895"),
                                 ("UrunGetirUrunKodunaGore", "urunkodu", "KOD 1&2")):
            st, j, _ = SRV.get("/api/Urun/" + path, {"kullaniciId": self.uid, key: value}, token=self.token)
            self.assertEqual((st, j["statusCode"], j["urun"]["u_id"]), (200, 200, pid))
            st, j, _ = SRV.get("/api/Urun/" + path, {"kullaniciId": self.uid, key: value + "9"}, token=self.token)
            self.assertEqual((st, j["statusCode"]), (200, 100))

        # Write-back: u_id 0 in the body, the query names the product.
        st, j, _ = SRV.post("/api/Urun/UrunGuncelle", write_back(self.uid, u_adi="Çay 1 kg", u_satis=120.0, u_kdv=20,
                                                                 u_doviz="USD", u_barkod="8691234567895"),
                            query={"urunId": pid}, token=self.token)
        self.assertEqual((st, j), (200, {"statusCode": 200}))
        p = self.product_by_id(self.uid, self.token, pid)
        self.assertEqual((p["u_adi"], p["u_satis"], p["u_normal_fiyat"], p["u_kdv"], p["u_doviz"]),
                         ("Çay 1 kg", 120.0, 120.0, 20, "USD"))

        st, j, _ = SRV.get("/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": "3.0"}, token=self.token)
        self.assertEqual((st, j["statusCode"]), (200, 200))
        self.assertEqual(self.product_by_id(self.uid, self.token, pid)["u_miktar"], 3.0)
        st, j, _ = SRV.get("/api/Urun/SiparisListesi", {"kullaniciId": self.uid, "miktar": 4}, token=self.token)
        self.assertIn(pid, [x["u_id"] for x in j["urunList"]])
        st, j, _ = SRV.get("/api/Urun/SiparisListesi", {"kullaniciId": self.uid, "miktar": 3}, token=self.token)
        self.assertNotIn(pid, [x["u_id"] for x in j["urunList"]])

        st, j, _ = SRV.get("/api/Urun/UrunSil", "sil_degeri=1&urunId=%d" % pid, token=self.token)
        self.assertEqual((st, j["statusCode"]), (200, 200))
        self.assertIsNone(self.product_by_id(self.uid, self.token, pid))
        st, j, _ = SRV.get("/api/Urun/UrunGetirBarkodaGore", {"kullaniciId": self.uid, "barkod": "8691234567895"},
                           token=self.token)
        self.assertEqual(j["statusCode"], 100)

    def test_delete_all(self):
        uid, token, _, _ = self.new_user("hepsi")
        for i in range(3):
            self.add_product(uid, token, u_adi=f"Ürün {i}")
        self.assertEqual(len(self.products(uid, token)), 3)
        st, j, _ = SRV.get("/api/Urun/HepsiniSil", {"kullaniciId": uid}, token=token)
        self.assertEqual((st, j["statusCode"]), (200, 200))
        self.assertEqual(self.products(uid, token), [])

    def test_etag(self):
        uid, token, _, _ = self.new_user("etag")
        pid = self.add_product(uid, token)
        st, j, r1 = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
        etag = r1.getheader("ETag")
        self.assertTrue(etag)
        st, body, _ = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token,
                              headers={"If-None-Match": etag})
        self.assertEqual((st, body), (304, None))
        SRV.get("/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": "8.0"}, token=token)
        st, j, r2 = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token,
                            headers={"If-None-Match": etag})
        self.assertEqual(st, 200)
        self.assertNotEqual(r2.getheader("ETag"), etag)
        self.assertEqual(j["urunList"][0]["u_miktar"], 8.0)


    def test_gzip_list_keeps_etag(self):
        uid, token, _, _ = self.new_user("gzip")
        for i in range(20):
            self.add_product(uid, token, u_adi=f"Sıkıştırılan ürün {i}")
        gz = {"Accept-Encoding": "gzip, deflate"}
        plain_st, plain, r_plain = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token)
        st, packed, r_gz = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token, headers=gz)
        self.assertEqual((plain_st, st), (200, 200))
        self.assertIsNone(r_plain.getheader("Content-Encoding"))
        self.assertEqual(r_gz.getheader("Content-Encoding"), "gzip")
        self.assertIn("Accept-Encoding", r_gz.getheader("Vary") or "")
        self.assertEqual(packed, plain)
        self.assertEqual(r_gz.getheader("ETag"), r_plain.getheader("ETag"))
        st, body, _ = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token,
                              headers=dict(gz, **{"If-None-Match": r_gz.getheader("ETag")}))
        self.assertEqual((st, body), (304, None))
        # q=0 refuses gzip; other JSON replies are packed too once they are large enough.
        st, _, r = SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": uid}, token=token,
                           headers={"Accept-Encoding": "gzip;q=0"})
        self.assertIsNone(r.getheader("Content-Encoding"))
        st, j, r = SRV.get("/api/Urun/SiparisListesi", {"kullaniciId": uid, "miktar": 1000}, token=token, headers=gz)
        self.assertEqual((st, r.getheader("Content-Encoding"), len(j["urunList"])), (200, "gzip", 20))


class Stock(Base):
    @classmethod
    def setUpClass(cls):
        helper = Base()
        cls.uid, cls.token, _, _ = helper.new_user("stok")
        cls.pid = helper.add_product(cls.uid, cls.token, u_miktar=10.0)

    def test_movement_range(self):
        uid, token = self.uid, self.token
        # Without h_doviz (stock receipt) and both date forms; the range is by calendar day.
        for tarih in ("2024-02-29T23:59:59.999", "2024-03-01 00:00:00", "2024-03-31T12:00:00.5",
                      "2024-04-01 00:00:00.001"):
            st, j, _ = SRV.post("/api/Hareket/HareketEkle", movement(uid, self.pid, "GİRİŞ", tarih=tarih, doviz=None),
                                token=token)
            self.assertEqual((st, j["statusCode"]), (200, 200))
        st, j, _ = SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                           {"kullaniciId": uid, "ilktarih": "2024-03-01", "sontarih": "2024-03-31"}, token=token)
        self.assertEqual(st, 200)
        got = j["hareketList"]
        self.assertEqual([h["h_tarih"] for h in got], ["2024-03-01 00:00:00", "2024-03-31T12:00:00.5"])
        self.assertEqual(list(got[0].keys()), MOVEMENT_KEYS)
        self.assertEqual((got[0]["h_doviz"], got[0]["h_iptal"], got[0]["h_kdv"]), ("", 0, 10))

    def test_sale_cancellation(self):
        uid, token, pid = self.uid, self.token, self.pid
        other = self.add_product(uid, token, u_miktar=1.0)
        before = self.product_by_id(uid, token, pid)["u_miktar"]
        tarih = "2023-07-14 10:00:00"
        SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, "ÇIKIŞ", miktar=2.5, tarih=tarih), token=token)
        SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, "GİRİŞ", miktar=4.0, tarih=tarih), token=token)
        st, j, _ = SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                           {"kullaniciId": uid, "ilktarih": "2023-07-14", "sontarih": "2023-07-14"}, token=token)
        sale = next(h for h in j["hareketList"] if h["h_tip"] == "ÇIKIŞ")
        receipt = next(h for h in j["hareketList"] if h["h_tip"] == "GİRİŞ")

        def cancel(urun, h, sayi=2.5):
            st, j, _ = SRV.post("/api/Hareket/SatisIptal", {"id": urun, "sayi": sayi, "sts_id": h["h_id"]}, token=token)
            self.assertEqual(st, 200, j)
            return j["statusCode"]

        self.assertEqual(cancel(other, sale), 100)          # movement of another product
        self.assertEqual(cancel(pid, receipt, 4.0), 100)    # not a sale
        self.assertEqual(cancel(pid, sale), 200)
        self.assertEqual(cancel(pid, sale), 100)            # only once
        self.assertEqual(self.product_by_id(uid, token, pid)["u_miktar"], before + 2.5)
        self.assertEqual(self.product_by_id(uid, token, other)["u_miktar"], 1.0)
        st, j, _ = SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                           {"kullaniciId": uid, "ilktarih": "2023-07-14", "sontarih": "2023-07-14"}, token=token)
        self.assertEqual({h["h_id"]: h["h_iptal"] for h in j["hareketList"]}, {sale["h_id"]: 1, receipt["h_id"]: 0})

    def test_cancellation_restores_the_sold_quantity(self):
        uid, token = self.uid, self.token
        pid = self.add_product(uid, token, u_miktar=8.0)
        huge = self.add_product(uid, token, u_miktar=1.7e308)
        tarih = "2023-08-01 10:00:00"
        for urun, qty in ((pid, 2.0), (huge, 1.7e308)):
            st, j, _ = SRV.post("/api/Hareket/HareketEkle", movement(uid, urun, "ÇIKIŞ", miktar=qty, tarih=tarih),
                                token=token)
            self.assertEqual(st, 200, j)
        st, j, _ = SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                           {"kullaniciId": uid, "ilktarih": "2023-08-01", "sontarih": "2023-08-01"}, token=token)
        sale = {h["h_urun"]: h["h_id"] for h in j["hareketList"]}

        def cancel(urun, sayi):
            st, j, _ = SRV.post("/api/Hareket/SatisIptal", {"id": urun, "sayi": sayi, "sts_id": sale[urun]},
                                token=token)
            return st, j

        # A quantity other than the sale's changes nothing; the stock stays finite.
        for urun, sayi in ((pid, 1e6), (pid, 1.7e308), (pid, 1.0), (pid, -2.0), (huge, 1.7e308)):
            with self.subTest(urun=urun, sayi=sayi):
                st, j = cancel(urun, sayi)
                self.assertEqual(st, 400, j)
                self.assertIn("error", j)
        self.assertEqual(self.product_by_id(uid, token, pid)["u_miktar"], 8.0)
        self.assertEqual(self.product_by_id(uid, token, huge)["u_miktar"], 1.7e308)
        st, j = cancel(pid, 2.0)
        self.assertEqual((st, j["statusCode"]), (200, 200))
        self.assertEqual(self.product_by_id(uid, token, pid)["u_miktar"], 10.0)
        self.assertEqual(cancel(pid, 2.0)[1]["statusCode"], 100)
        st, j, _ = SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                           {"kullaniciId": uid, "ilktarih": "2023-08-01", "sontarih": "2023-08-01"}, token=token)
        self.assertEqual({h["h_urun"]: h["h_iptal"] for h in j["hareketList"]}, {pid: 1, huge: 0})
        # The whole list still reads: every quantity is a number.
        self.assertTrue(all(isinstance(p["u_miktar"], float) for p in self.products(uid, token)))

    def test_free_texts_stay_free(self):
        # Currency texts, empty names and movements without h_doviz come from the import,
        # the receipt, the editor and the count: none of them is refused.
        uid, token = self.uid, self.token
        pid = self.add_product(uid, token, u_doviz="TL", u_adi="")
        self.add_product(uid, token, u_doviz="")
        tarih = "2022-01-10 08:00:00"
        for body in (movement(uid, pid, "GİRİŞ", doviz=None, tarih=tarih),
                     movement(uid, pid, "ÇIKIŞ", doviz="XYZ", tarih=tarih),
                     movement(uid, pid, "ÇIKIŞ", doviz=None, urun_adi="", tarih=tarih)):
            with self.subTest(body=body):
                st, j, _ = SRV.post("/api/Hareket/HareketEkle", body, token=token)
                self.assertEqual((st, j["statusCode"]), (200, 200))

    def test_counts(self):
        st, j, _ = SRV.post("/api/Sayim/SayimEkle", count(self.uid, self.pid, "2024-03-07 18:01:02.5"), token=self.token)
        self.assertEqual((st, j["statusCode"]), (200, 200))
        st, j, _ = SRV.get("/api/Sayim/SayimListe", {"kullaniciId": self.uid, "tarih": "2024-03-07"}, token=self.token)
        self.assertEqual(len(j["sayimList"]), 1)
        self.assertEqual(list(j["sayimList"][0].keys()), COUNT_KEYS)
        self.assertEqual(j["sayimList"][0]["s_miktar"], 7.0)
        st, j, _ = SRV.get("/api/Sayim/SayimListe", {"kullaniciId": self.uid, "tarih": "2024-03-08"}, token=self.token)
        self.assertEqual(j["sayimList"], [])


class Authorization(Base):
    def test_other_users_ids(self):
        a, ta, _, _ = self.new_user("sahip")
        b, tb, _, _ = self.new_user("yabanci")
        st, j, _ = SRV.post("/api/Kategori/KategoriEkle", {"kat_id": 0, "kat_adi": "Gıda", "kat_kullanici": a}, token=ta)
        kat = SRV.get("/api/Kategori/KategoriListe", {"kullaniciId": a}, token=ta)[1]["kategoriList"][0]["kat_id"]
        pa = self.add_product(a, ta, u_kategori=kat, u_barkod="8690000000024", u_kodu="A-1")
        pb = self.add_product(b, tb)
        SRV.post("/api/Hareket/HareketEkle", movement(a, pa, tarih="2024-05-05 10:00:00"), token=ta)
        SRV.post("/api/Sayim/SayimEkle", count(a, pa), token=ta)
        ha = SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                     {"kullaniciId": a, "ilktarih": "2024-05-05", "sontarih": "2024-05-05"},
                     token=ta)[1]["hareketList"][0]["h_id"]

        def snapshot():
            return (SRV.get("/api/Urun/UrunlerListe", {"kullaniciId": a}, token=ta)[1],
                    SRV.get("/api/Kategori/KategoriListe", {"kullaniciId": a}, token=ta)[1],
                    SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                            {"kullaniciId": a, "ilktarih": "2024-01-01", "sontarih": "2024-12-31"}, token=ta)[1],
                    SRV.get("/api/Sayim/SayimListe", {"kullaniciId": a, "tarih": "2024-03-07"}, token=ta)[1],
                    SRV.get("/api/Kullanici/KullaniciGetir", {"id": a}, token=ta)[1])

        before = snapshot()
        cases = [
            ("GET", "/api/Kullanici/KullaniciGetir", {"id": a}, None),
            ("GET", "/api/Kullanici/HesabiSil", {"id": a}, None),
            ("GET", "/api/Kategori/KategoriListe", {"kullaniciId": a}, None),
            ("POST", "/api/Kategori/KategoriEkle", None, {"kat_id": 0, "kat_adi": "X", "kat_kullanici": a}),
            ("GET", "/api/Kategori/KategoriSil", {"katId": kat}, None),
            ("GET", "/api/Urun/UrunlerListe", {"kullaniciId": a}, None),
            ("GET", "/api/Urun/SiparisListesi", {"kullaniciId": a, "miktar": 1000}, None),
            ("GET", "/api/Urun/UrunGetirBarkodaGore", {"kullaniciId": a, "barkod": "8690000000024"}, None),
            ("GET", "/api/Urun/UrunGetirUrunKodunaGore", {"kullaniciId": a, "urunkodu": "A-1"}, None),
            ("POST", "/api/Urun/UrunEkle", None, product(a)),
            ("POST", "/api/Urun/UrunEkle", None, product(b, u_kategori=kat)),
            ("POST", "/api/Urun/UrunGuncelle", {"urunId": pa}, write_back(b)),
            ("POST", "/api/Urun/UrunGuncelle", {"urunId": pb}, write_back(a)),
            ("GET", "/api/Urun/UrunAdetGuncelle", {"id": pa, "miktar": "0.0"}, None),
            ("GET", "/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": pa}, None),
            ("GET", "/api/Urun/HepsiniSil", {"kullaniciId": a}, None),
            ("POST", "/api/Hareket/HareketEkle", None, movement(a, pa)),
            ("POST", "/api/Hareket/HareketEkle", None, movement(b, pa)),
            ("GET", "/api/Hareket/IkiTarihArasiHareketlerList",
             {"kullaniciId": a, "ilktarih": "2024-01-01", "sontarih": "2024-12-31"}, None),
            ("POST", "/api/Hareket/SatisIptal", None, {"id": pa, "sayi": 3.0, "sts_id": ha}),
            ("POST", "/api/Hareket/SatisIptal", None, {"id": pb, "sayi": 3.0, "sts_id": ha}),
            ("POST", "/api/Sayim/SayimEkle", None, count(a, pa)),
            ("POST", "/api/Sayim/SayimEkle", None, count(b, pa)),
            ("GET", "/api/Sayim/SayimListe", {"kullaniciId": a, "tarih": "2024-03-07"}, None),
        ]
        for method, path, query, body in cases:
            with self.subTest(path=path, query=query, body=body):
                for token, expected in ((tb, 403), (None, 401), ("0" * 64, 401), ("kötü", 401)):
                    hdrs = {"Authorization": "Bearer kötü".encode("utf-8").decode("latin-1")} if token == "kötü" else None
                    st, j, _ = SRV.request(method, path, query=query, body=body,
                                           token=None if token == "kötü" else token, headers=hdrs)
                    self.assertEqual(st, expected, (token and token[:4], j))
                    self.assertIn("error", j)
        self.assertEqual(snapshot(), before)


class BadInput(Base):
    def test_refused_requests(self):
        uid, token, _, _ = self.new_user("hatali")
        pid = self.add_product(uid, token)
        good = product(uid)
        before = self.products(uid, token)
        cases = [
            ("POST", "/api/Urun/UrunEkle", None, b"{not json", 400),
            ("POST", "/api/Urun/UrunEkle", None, b"[1,2]", 400),
            ("POST", "/api/Urun/UrunEkle", None, b"", 400),
            ("POST", "/api/Urun/UrunEkle", None, {k: v for k, v in good.items() if k != "u_adi"}, 400),
            ("POST", "/api/Urun/UrunEkle", None, dict(good, u_kdv=18.0), 400),
            ("POST", "/api/Urun/UrunEkle", None, dict(good, u_miktar=None), 400),
            ("POST", "/api/Urun/UrunEkle", None, dict(good, u_miktar="7,5"), 400),
            ("POST", "/api/Urun/UrunEkle", None, dict(good, u_kullanici=str(uid)), 400),
            ("POST", "/api/Urun/UrunEkle", None, b"\xff\xfe{}", 400),
            ("POST", "/api/Urun/UrunGuncelle", {"urunId": "abc"}, write_back(uid), 400),
            ("POST", "/api/Urun/UrunGuncelle", None, write_back(uid), 400),
            ("GET", "/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": "çok"}, None, 400),
            ("GET", "/api/Urun/UrunAdetGuncelle", {"id": pid, "miktar": "nan"}, None, 400),
            ("GET", "/api/Urun/UrunAdetGuncelle", {"id": f"{pid}x", "miktar": "1"}, None, 400),
            ("GET", "/api/Urun/UrunSil", {"sil_degeri": 7, "urunId": pid}, None, 400),
            ("GET", "/api/Urun/UrunlerListe", {"kullaniciId": ""}, None, 400),
            ("GET", "/api/Urun/UrunlerListe", "kullaniciId=%d&kullaniciId=1" % uid, None, 400),
            ("GET", "/api/Urun/UrunlerListe", None, None, 400),
            ("POST", "/api/Hareket/HareketEkle", None, movement(uid, pid, h_miktar="2"), 400),
            ("POST", "/api/Hareket/HareketEkle", None, dict(movement(uid, pid), h_aciklama=None), 400),
            ("POST", "/api/Hareket/HareketEkle", None, dict(movement(uid, pid), h_tarih="dün"), 400),
            ("POST", "/api/Hareket/HareketEkle", None, movement(uid, pid, tip="SATIŞ"), 400),
            ("POST", "/api/Hareket/HareketEkle", None, movement(uid, pid, tip=""), 400),
            ("POST", "/api/Hareket/HareketEkle", None, movement(uid, pid, tip="giriş"), 400),
            ("POST", "/api/Hareket/HareketEkle", None, movement(uid, pid, tip="CIKIS"), 400),
            ("GET", "/api/Hareket/IkiTarihArasiHareketlerList",
             {"kullaniciId": uid, "ilktarih": "01.03.2024", "sontarih": "2024-03-31"}, None, 400),
            ("POST", "/api/Hareket/SatisIptal", None, {"id": pid, "sayi": "2", "sts_id": 1}, 400),
            ("POST", "/api/Sayim/SayimEkle", None, dict(count(uid, pid), s_tarih=None), 400),
            ("GET", "/api/Sayim/SayimListe", {"kullaniciId": uid, "tarih": "bugün"}, None, 400),
            ("POST", "/api/Kategori/KategoriEkle", None, {"kat_id": 0, "kat_adi": 5, "kat_kullanici": uid}, 400),
            ("POST", "/api/Dogrula/KodEkle", None, {"d_id": 0, "d_tarih": "string", "d_mail": "x@y.z"}, 400),
            ("POST", "/api/Kullanici/KullaniciEkle", None, {"id": 0}, 400),
            ("GET", "/api/Kullanici/GirisKontrol", {"kullanici": "x"}, None, 400),
            ("POST", "/api/Urun/UrunEkle", None, b"{" + b" " * (2 << 20) + b"}", 413),
            ("POST", "/api/Urun/UrunEkle", None,
             ("{" + ",".join(f'"k{i}":{i}' for i in range(5000)) + "}").encode(), 413),
            ("POST", "/api/Urun/UrunEkle", None, b"[" * 40 + b"]" * 40, 413),
            ("GET", "/api/Urun/UrunlerListe", {"kullaniciId": uid}, b"{}", 413),
            ("GET", "/api/Urun/Yok", {"kullaniciId": uid}, None, 404),
            ("GET", "/api/urun/urunlerliste", {"kullaniciId": uid}, None, 404),
            ("POST", "/api/Urun/UrunlerListe", {"kullaniciId": uid}, good, 405),
            ("GET", "/api/Urun/UrunEkle", None, None, 405),
            ("DELETE", "/api/Urun/UrunSil", {"sil_degeri": 1, "urunId": pid}, None, 405),
        ]
        for method, path, query, body, expected in cases:
            with self.subTest(method=method, path=path, query=query, body=str(body)[:80]):
                raw = body if isinstance(body, bytes) else None
                st, j, _ = SRV.request(method, path, query=query, body=None if raw is not None else body, raw=raw,
                                       token=token)
                self.assertEqual(st, expected, j)
                self.assertIsInstance(j, dict)
                self.assertIsInstance(j.get("error"), str)
        self.assertEqual(self.products(uid, token), before)


class ZRestart(Base):
    """Runs last: a write answered 200 survives a restart, and so does the session."""

    def test_restart_keeps_data_and_session(self):
        global SRV
        uid, token, _, _ = self.new_user("kalici")
        pid = self.add_product(uid, token, u_adi="Kalıcı ürün")
        SRV.post("/api/Hareket/HareketEkle", movement(uid, pid, tarih="2024-06-01 09:00:00"), token=token)
        SRV.stop()
        SRV.start()
        p = self.product_by_id(uid, token, pid)
        self.assertEqual(p["u_adi"], "Kalıcı ürün")
        st, j, _ = SRV.get("/api/Hareket/IkiTarihArasiHareketlerList",
                           {"kullaniciId": uid, "ilktarih": "2024-06-01", "sontarih": "2024-06-01"}, token=token)
        self.assertEqual(len(j["hareketList"]), 1)
        # The demo account is not seeded twice.
        st, j = SRV.login("demo", DEMO_PASSWORD)
        SECRETS.append(j["token"])
        self.assertLess(len(self.products(j["girisKontrol"], j["token"])), 60)

    def test_zz_no_secret_in_log(self):
        log = SRV.log_text()
        self.assertIn("listening on https://", log)
        for s in SECRETS:
            self.assertNotIn(s, log)


def main():
    global ARGS, SRV, DROP_DB
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--postgres", action="store_true")
    ARGS, rest = parser.parse_known_args()
    extra = []
    if ARGS.postgres:
        db = postgres_database()
        if db is None:
            return 77
        extra, DROP_DB = db
    env = {"VURA_SETTINGS": "/nonexistent/vura-duvud.ini", "VURA_DEMO_USER": "demo",
           "VURA_DEMO_PASSWORD": DEMO_PASSWORD}
    SRV = Server(ARGS.server, extra_args=extra, env=env)
    return run_tests(SRV, rest, after=DROP_DB)


if __name__ == "__main__":
    sys.exit(main())
