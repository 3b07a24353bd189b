#include "sayim_sirasi.h"

#include "format.h"
#include "log.h"
#include "outbox.h"
#include "satis/terazi_barkodu.h"

#include <QSet>
#include <cmath>

namespace sayim {

SayimTablosu satirYap(const Urunler& u, double sayimAdet)
{
    SayimTablosu s;
    s.satisUrunId = u.u_id;
    s.satisUrunAdi = u.u_adi;
    s.satisMiktar = u.u_miktar;
    s.eskiMiktar = u.u_miktar;
    s.satisFiyat = u.u_satis;
    s.satisMaliyet = u.u_maliyet;
    s.satisKampanya = u.u_kampanyali_fiyat;
    s.satisBarkod = u.u_barkod;
    s.satisUrunKod = u.u_kodu;
    s.satisUrunBirim = u.u_birim;
    s.satisAciklama = u.u_aciklama;
    s.satisUrunKategori = u.u_kategori;
    s.satisUrunKullanici = u.u_kullanici;
    s.satisDoviz = u.u_doviz;
    s.sayimAdet = sayimAdet;
    return s;
}

QStringList hucreler(const SayimTablosu& s)
{
    return {s.satisBarkod, s.satisUrunAdi, vura::fmt::doubleText(s.satisMiktar),
            std::isfinite(s.sayimAdet) ? vura::fmt::doubleText(s.sayimAdet) : QString()};
}

std::optional<double> miktarOku(const QString& text) { return vura::fmt::parseDecimal(text); }

int satirBul(const QList<SayimTablosu>& satirlar, qint64 urunId)
{
    for (int i = 0; i < satirlar.size(); ++i)
        if (satirlar[i].satisUrunId == urunId) return i;
    return -1;
}

int paketSay(QList<SayimTablosu>& satirlar, const Urunler& urun, double kg)
{
    const int i = satirBul(satirlar, urun.u_id);
    if (i < 0) {
        satirlar.append(satirYap(urun, terazi::ucBasamak(kg)));
        return int(satirlar.size()) - 1;
    }
    satirlar[i].sayimAdet = terazi::ucBasamak(satirlar[i].sayimAdet + kg);
    return i;
}

BitirKarari bitirKarari(const QList<SayimTablosu>& satirlar)
{
    if (satirlar.isEmpty()) return BitirKarari::UrunYok;
    for (const SayimTablosu& s : satirlar)
        if (!std::isfinite(s.sayimAdet)) return BitirKarari::MiktarBos;
    return BitirKarari::Onayla;
}

namespace {

Adim hareketAdimi(qint64 urunId, const QString& adi, double fiyat, double onceki, double c, qint64 kullaniciId)
{
    Adim a;
    a.tur = Adim::Tur::Hareket;
    a.urunId = urunId;
    a.hareketSonrasi = c;
    auto& h = a.hareket;
    h.urunId = urunId;
    h.urunAdi = adi;
    h.kdv = 0;
    h.tip = c > onceki ? kGiris : kCikis;
    h.miktar = c > onceki ? c - onceki : onceki - c;
    h.satis = fiyat;
    h.tutar = c * fiyat;
    h.kdvTutar = h.tutar - h.tutar * 100 / (0 + 100);
    h.kullaniciId = kullaniciId;
    return a;
}

} // namespace

QList<Adim> SayimSirasi::plan(const QList<SayimTablosu>& satirlar, qint64 kullaniciId) const
{
    QList<Adim> kayitlar, kazanclar, kayiplar;
    bool fark = false;
    QSet<qint64> listede;
    for (const SayimTablosu& s : satirlar) {
        listede.insert(s.satisUrunId);
        const Kayit k = m_defter.value(s.satisUrunId);
        const double c = s.sayimAdet;
        const double sunucu = k.sunucuStok.value_or(s.eskiMiktar);
        const double hareketli = k.hareketliStok.value_or(s.eskiMiktar);

        if (k.sayim != c) {
            Adim a;
            a.tur = Adim::Tur::SayimKaydi;
            a.urunId = s.satisUrunId;
            a.kayit.s_barkod = s.satisBarkod;
            a.kayit.s_urun = s.satisUrunId;
            a.kayit.s_urun_adi = s.satisUrunAdi;
            a.kayit.s_miktar = c;
            a.kayit.s_miktar_vura = s.satisMiktar;
            a.kayit.s_kullanici = kullaniciId;
            kayitlar << a;
        }
        if (c == sunucu && c == hareketli) continue;
        fark = true;
        QList<Adim>& hedef = c > hareketli ? kazanclar : kayiplar;
        if (c != sunucu) {
            Adim a;
            a.tur = Adim::Tur::StokAyari;
            a.urunId = s.satisUrunId;
            a.yeniStok = c;
            hedef << a;
        }
        if (c != hareketli) hedef << hareketAdimi(s.satisUrunId, s.satisUrunAdi, s.satisFiyat, hareketli, c, kullaniciId);
    }
    // A product whose stock this count already set but whose movement was never recorded,
    // and whose row has since been deleted: the stock change is still booked.
    for (auto it = m_defter.cbegin(); it != m_defter.cend(); ++it) {
        const Kayit& k = it.value();
        if (listede.contains(it.key()) || !k.sunucuStok || !k.hareketliStok || *k.sunucuStok == *k.hareketliStok)
            continue;
        fark = true;
        Adim a = hareketAdimi(it.key(), k.adi, k.fiyat, *k.hareketliStok, *k.sunucuStok, kullaniciId);
        (*k.sunucuStok > *k.hareketliStok ? kazanclar : kayiplar) << a;
    }
    if (!fark) return {};
    return kayitlar + kazanclar + kayiplar;
}

QCoro::Task<vura::Status> SayimSirasi::calistir(QList<SayimTablosu> satirlar, qint64 kullaniciId)
{
    // Remember each product's reference before anything is sent, so that a later plan
    // knows the stock the movements started from.
    for (const SayimTablosu& s : satirlar) {
        Kayit& k = m_defter[s.satisUrunId];
        k.adi = s.satisUrunAdi;
        k.fiyat = s.satisFiyat;
    }
    // Looked up at each step: a test swaps it to make a step fail.
    auto kutuBul = [this]() -> vura::outbox::Outbox& { return outbox ? *outbox : vura::outbox::Outbox::instance(); };
    vura::outbox::Outbox& kutu = kutuBul();
    // A refused stock difference sent later would land on the counted figure.
    for (const SayimTablosu& s : satirlar) {
        if (kutu.basarisizVar(kullaniciId, s.satisUrunId)) {
            vura::log::line(QStringLiteral("Hata: ") + kGonderilemeyenVar);
            co_return vura::Failure{s.satisUrunAdi + QStringLiteral(": ") + kGonderilemeyenVar};
        }
    }
    if (kutu.kullanici() != kullaniciId) kutu.setKullanici(kullaniciId);
    const QList<Adim> adimlar = plan(satirlar, kullaniciId);
    for (const Adim& a : adimlar) {
        switch (a.tur) {
        case Adim::Tur::SayimKaydi: {
            // Through the outbox like the stock setting behind it: a count made while the
            // server is away keeps its records, in order with that product's writes.
            Sayimlar kayit = a.kayit;
            kayit.s_tarih = vura::fmt::plainNow();
            QList<vura::outbox::Yazim> yazim;
            yazim << vura::outbox::Yazim::sayimKaydi(kayit);
            const auto r = kutuBul().kaydet(kullaniciId, yazim);
            if (!r) co_return r.failure();
            m_defter[a.urunId].sayim = a.kayit.s_miktar;
            break;
        }
        case Adim::Tur::StokAyari: {
            const int i = satirBul(satirlar, a.urunId);
            const QString adi = i >= 0 ? satirlar[i].satisUrunAdi : m_defter.value(a.urunId).adi;
            QList<vura::outbox::Yazim> yazim;
            yazim << vura::outbox::Yazim::adet(a.urunId, adi, a.yeniStok);
            const auto r = kutuBul().kaydet(kullaniciId, yazim);
            if (!r) co_return r.failure();
            Kayit& k = m_defter[a.urunId];
            // The movement still to come starts from the stock as it was before.
            if (!k.hareketliStok) {
                k.hareketliStok = i >= 0 ? satirlar[i].eskiMiktar : a.yeniStok;
            }
            k.sunucuStok = a.yeniStok;
            break;
        }
        case Adim::Tur::Hareket: {
            vura::api::HareketGirdisi h = a.hareket;
            h.tarih = vura::fmt::plainNow();
            QList<vura::outbox::Yazim> yazim;
            yazim << vura::outbox::Yazim::hareketKaydi(
                vura::api::hareketNesnesi(h, vura::api::HareketKaynagi::SayimSonucu));
            const auto r = kutuBul().kaydet(kullaniciId, yazim);
            if (!r) co_return r.failure();
            Kayit& k = m_defter[a.urunId];
            k.hareketliStok = a.hareketSonrasi;
            if (!k.sunucuStok) k.sunucuStok = a.hareketSonrasi;
            break;
        }
        }
        if (adimSonrasi) adimSonrasi(a);
    }
    co_return vura::Unit{};
}

} // namespace sayim
