"""Registers one user on a running vura-server and gives it N products over one
keep-alive HTTPS connection. Writes the user id, the token and the product list body
into files of the given folder (the token never goes to the terminal)."""
import http.client
import json
import os
import secrets
import ssl
import sys


def main():
    port, ca, out_dir, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    ctx = ssl.create_default_context(cafile=ca)
    conn = http.client.HTTPSConnection("127.0.0.1", port, context=ctx, timeout=60)

    def call(method, path, body=None, token=None):
        headers = {"Content-Type": "application/json; charset=UTF-8"}
        if token:
            headers["Authorization"] = "Bearer " + token
        conn.request(method, path, body=json.dumps(body, ensure_ascii=False).encode() if body is not None else None,
                     headers=headers)
        r = conn.getresponse()
        data = r.read()
        if r.status != 200:
            raise SystemExit(f"{method} {path.split('?')[0]} -> {r.status}")
        return data

    mail, code, name, pw = "bench@example.com", "246810", "bench", "Bench-" + secrets.token_hex(8)
    call("POST", "/api/Dogrula/KodEkle", {"d_id": 0, "d_tarih": "string", "d_mail": mail, "d_kod": code})
    call("GET", f"/api/Dogrula/MailDogrula?mail={mail}&kod={code}")
    call("POST", "/api/Kullanici/KullaniciEkle", {"id": 0, "tarih": "2024-03-05T14:07:09.123", "adSoyad": "Bench Test",
                                                  "kullaniciAdi": name, "sifre": pw, "tel": "05000000000", "mail": mail})
    login = json.loads(call("GET", f"/api/Kullanici/GirisKontrol?kullanici={name}&sifre={pw}"))
    uid, token = login["girisKontrol"], login["token"]
    units, vats, curr = ["ADET", "KG", "LT"], [1, 10, 20], ["TRY", "TRY", "TRY", "USD", "EUR", "GBP"]
    for i in range(count):
        call("POST", "/api/Urun/UrunEkle", {
            "u_id": 0, "u_tarih": "2024-03-05T14:07:09.123", "u_adi": f"Ürün {i:05d} Çeşit", "u_barkod": f"869{i:010d}",
            "u_kodu": f"KOD-{i:05d}", "u_miktar": float(i % 97), "u_birim": units[i % 3], "u_maliyet": 10.25 + i % 50,
            "u_kdv": vats[i % 3], "u_doviz": curr[i % 6], "u_satis": 15.5 + i % 70, "u_normal_fiyat": 15.5 + i % 70,
            "u_kampanyali_fiyat": 14.0 + i % 60, "u_kategori": 0, "u_aciklama": "Toplu yükleme", "u_kullanici": uid,
            "u_iptal": 0}, token=token)
    body = call("GET", f"/api/Urun/UrunlerListe?kullaniciId={uid}", token=token)
    old = os.umask(0o077)
    with open(os.path.join(out_dir, "user_id"), "w") as f:
        f.write(str(uid))
    with open(os.path.join(out_dir, "token"), "w") as f:
        f.write(token)
    os.umask(old)
    with open(os.path.join(out_dir, "urunler.json"), "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main()
