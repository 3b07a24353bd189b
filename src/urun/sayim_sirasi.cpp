/*
 * Makes count rows from products, checks them before finishing, and runs the sequence that puts
 * one count write per product into the outbox. plan picks the rows to write by comparing their
 * counts with m_kaydedilen, and calistir records each write there only after the outbox accepts
 * it. That map is the state shared between runs of the same SayimSirasi, which is what lets a
 * stopped run resume without writing a count twice.
 */
#include "sayim_sirasi.h"

#include "format.h"
#include "log.h"
#include "outbox.h"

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

BitirKarari bitirKarari(const QList<SayimTablosu>& satirlar)
{
    // The empty check comes first, so an empty list is UrunYok rather than Onayla.
    if (satirlar.isEmpty()) return BitirKarari::UrunYok;
    for (const SayimTablosu& s : satirlar)
        if (!std::isfinite(s.sayimAdet)) return BitirKarari::MiktarBos;
    return BitirKarari::Onayla;
}

QList<Adim> SayimSirasi::plan(const QList<SayimTablosu>& satirlar, qint64) const
{
    bool fark = false;
    // A non-finite count is never equal to anything, so it also counts as a difference.
    for (const SayimTablosu& s : satirlar)
        if (s.sayimAdet != s.eskiMiktar) fark = true;
    // When every count equals its loaded stock (5 of 5, 3 of 3) nothing is planned, even for rows
    // never recorded.
    if (!fark) return {};
    QList<Adim> out;
    for (const SayimTablosu& s : satirlar) {
        const auto it = m_kaydedilen.constFind(s.satisUrunId);
        // Only an unchanged recorded count is skipped: recorded 4 and now 6 plans the product
        // again.
        if (it != m_kaydedilen.cend() && *it == s.sayimAdet) continue;
        out << Adim{s.satisUrunId, s.satisUrunAdi, s.satisBarkod, s.sayimAdet};
    }
    return out;
}

QCoro::Task<vura::Status> SayimSirasi::calistir(QList<SayimTablosu> satirlar, qint64 kullaniciId)
{
    // Looked up at each step: a test swaps it to make a step fail.
    auto kutuBul = [this]() -> vura::outbox::Outbox& { return outbox ? *outbox : vura::outbox::Outbox::instance(); };
    vura::outbox::Outbox& kutu = kutuBul();
    // A refused stock difference sent later would land on the counted figure.
    for (const SayimTablosu& s : satirlar) {
        // Every row is checked before any write, so one product with refused writes stops the run
        // with nothing recorded.
        if (kutu.basarisizVar(kullaniciId, s.satisUrunId)) {
            vura::log::line(QStringLiteral("Hata: ") + kGonderilemeyenVar);
            co_return vura::Failure{s.satisUrunAdi + QStringLiteral(": ") + kGonderilemeyenVar};
        }
    }
    if (kutu.kullanici() != kullaniciId) kutu.setKullanici(kullaniciId);
    const QList<Adim> adimlar = plan(satirlar, kullaniciId);
    for (const Adim& a : adimlar) {
        QList<vura::outbox::Yazim> yazim;
        yazim << vura::outbox::Yazim::sayimUygula(kullaniciId, a.urunId, a.urunAdi, a.barkod, a.sayilan,
                                                  vura::fmt::plainNow());
        const auto r = kutuBul().kaydet(kullaniciId, yazim);
        // Stops at the first failed write; steps before it stay in m_kaydedilen and are skipped by
        // the next run.
        if (!r) co_return r.failure();
        // Set before adimSonrasi, so the callback sees its step already recorded.
        m_kaydedilen[a.urunId] = a.sayilan;
        if (adimSonrasi) adimSonrasi(a);
    }
    co_return vura::Unit{};
}

} // namespace sayim
