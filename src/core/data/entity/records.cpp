/*
 * JSON reading and writing for the entity records. Each fromJson reads the members in a fixed
 * order through the jsonread helpers, so the first bad member throws a ReadError. Each toJson
 * writes every field under the key the server uses. Urunler's reading rules are also copied,
 * member for member, by the streaming product list reader, which must give the same records and
 * failures for the same text.
 */
#include "hareketler.h"
#include "kategori.h"
#include "kullanicilar.h"
#include "sayilar.h"
#include "sayimlar.h"
#include "urunler.h"

using vura::Json;
using vura::toStd;
namespace rd = vura::jsonread;

// The member order here is the order the streaming list reader follows; changing a rule or the
// order here means changing it there as well.
Urunler Urunler::fromJson(const Json& o)
{
    Urunler u;
    u.u_id = rd::integer(o, "u_id");
    u.u_tarih = rd::text(o, "u_tarih");
    u.u_adi = rd::text(o, "u_adi");
    u.u_barkod = rd::text(o, "u_barkod");
    u.u_kodu = rd::text(o, "u_kodu");
    u.u_miktar = rd::decimalFromText(o, "u_miktar");
    u.u_birim = rd::text(o, "u_birim");
    u.u_maliyet = rd::decimalFromText(o, "u_maliyet");
    u.u_satis = rd::decimalFromText(o, "u_satis");
    // The list price always follows the sale price; the server's own key is not read.
    u.u_normal_fiyat = u.u_satis;
    u.u_kampanyali_fiyat = rd::decimalFromText(o, "u_kampanyali_fiyat");
    u.u_kdv = rd::integerFromText(o, "u_kdv");
    u.u_doviz = rd::text(o, "u_doviz");
    u.u_kategori = rd::integer(o, "u_kategori");
    u.u_aciklama = rd::text(o, "u_aciklama");
    u.u_kullanici = rd::integer(o, "u_kullanici");
    u.u_iptal = rd::integer(o, "u_iptal");
    return u;
}

Json Urunler::toJson() const
{
    Json j = Json::object();
    j["u_id"] = u_id;
    j["u_tarih"] = toStd(u_tarih);
    j["u_adi"] = toStd(u_adi);
    j["u_barkod"] = toStd(u_barkod);
    j["u_kodu"] = toStd(u_kodu);
    j["u_miktar"] = u_miktar;
    j["u_birim"] = toStd(u_birim);
    j["u_maliyet"] = u_maliyet;
    j["u_kdv"] = u_kdv;
    j["u_doviz"] = toStd(u_doviz);
    j["u_satis"] = u_satis;
    // Written from u_satis, so every record sent carries equal sale and list prices, matching the
    // rule used when reading.
    j["u_normal_fiyat"] = u_satis;
    j["u_kampanyali_fiyat"] = u_kampanyali_fiyat;
    j["u_kategori"] = u_kategori;
    j["u_aciklama"] = toStd(u_aciklama);
    j["u_kullanici"] = u_kullanici;
    j["u_iptal"] = u_iptal;
    return j;
}

Kategori Kategori::fromJson(const Json& o)
{
    Kategori k;
    k.kat_id = rd::truncatedNumber(o, "kat_id");
    k.kat_adi = rd::text(o, "kat_adi");
    k.kat_kullanici = rd::integer(o, "kat_kullanici");
    return k;
}

Json Kategori::toJson() const
{
    Json j = Json::object();
    j["kat_id"] = kat_id;
    j["kat_adi"] = toStd(kat_adi);
    j["kat_kullanici"] = kat_kullanici;
    return j;
}

Json Kullanicilar::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["tarih"] = toStd(tarih);
    j["adSoyad"] = toStd(adSoyad);
    j["kullaniciAdi"] = toStd(kullaniciAdi);
    j["sifre"] = toStd(sifre);
    j["tel"] = toStd(tel);
    j["mail"] = toStd(mail);
    return j;
}

Hareketler Hareketler::fromJson(const Json& o)
{
    Hareketler h;
    h.h_id = rd::integer(o, "h_id");
    h.h_tarih = rd::textOrEmpty(o, "h_tarih");
    h.urun_adi = rd::textOrEmpty(o, "urun_adi");
    h.h_urun = rd::integer(o, "h_urun");
    h.h_miktar = rd::number(o, "h_miktar");
    h.h_satis = rd::number(o, "h_satis");
    h.h_tutar = rd::number(o, "h_tutar");
    h.h_kdv = rd::truncatedNumber(o, "h_kdv");
    h.h_kdv_tutar = rd::number(o, "h_kdv_tutar");
    h.h_tip = rd::textOrEmpty(o, "h_tip");
    h.h_doviz = rd::textOrEmpty(o, "h_doviz");
    auto it = o.find("h_iptal");
    // Absent or null reads as 0; any other value still goes through rd::integer, so a non-integer
    // h_iptal throws.
    h.h_iptal = (it == o.end() || it->is_null()) ? 0 : rd::integer(o, "h_iptal");
    h.h_kullanici = rd::integer(o, "h_kullanici");
    h.h_aciklama = rd::text(o, "h_aciklama");
    return h;
}

Json Hareketler::toJson() const
{
    Json j = Json::object();
    j["h_id"] = h_id;
    j["h_tarih"] = toStd(h_tarih);
    j["urun_adi"] = toStd(urun_adi);
    j["h_urun"] = h_urun;
    j["h_miktar"] = h_miktar;
    j["h_satis"] = h_satis;
    j["h_tutar"] = h_tutar;
    j["h_kdv"] = h_kdv;
    j["h_kdv_tutar"] = h_kdv_tutar;
    j["h_tip"] = toStd(h_tip);
    j["h_doviz"] = toStd(h_doviz);
    // h_iptal is always written, so a record read without it goes out with 0.
    j["h_iptal"] = h_iptal;
    j["h_kullanici"] = h_kullanici;
    j["h_aciklama"] = toStd(h_aciklama);
    return j;
}

Sayimlar Sayimlar::fromJson(const Json& o)
{
    Sayimlar s;
    s.s_id = rd::integer(o, "s_id");
    s.s_barkod = rd::text(o, "s_barkod");
    s.s_tarih = rd::text(o, "s_tarih");
    s.s_urun = rd::integer(o, "s_urun");
    s.s_urun_adi = rd::text(o, "s_urun_adi");
    s.s_miktar = rd::number(o, "s_miktar");
    s.s_miktar_vura = rd::number(o, "s_miktar_vura");
    s.s_kullanici = rd::integer(o, "s_kullanici");
    return s;
}

Json Sayimlar::toJson() const
{
    Json j = Json::object();
    j["s_id"] = s_id;
    j["s_tarih"] = toStd(s_tarih);
    j["s_barkod"] = toStd(s_barkod);
    j["s_urun"] = s_urun;
    j["s_urun_adi"] = toStd(s_urun_adi);
    j["s_miktar"] = s_miktar;
    j["s_miktar_vura"] = s_miktar_vura;
    j["s_kullanici"] = s_kullanici;
    return j;
}

Json Sayilar::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["sayi"] = sayi;
    j["sts_id"] = sts_id;
    return j;
}
