/*
 * Holds the stock receipt's rules apart from any widget: a QValidator that filters the typed
 * quantity, the form check that decides what the confirm button leads to, builders that turn a
 * product and an added quantity n into a product update or a movement record, and the coroutine
 * that books the receipt. girisKaydet reads the product again and takes its values from that read
 * when it succeeds, or from the screen's copy otherwise. It then hands a single movement write to
 * the shared outbox, switching the outbox to the given user first.
 */
#include "vura_giris_kurallari.h"

#include "outbox.h"
#include "surumlu_yazim.h"

#include "format.h"

namespace vura_giris {

// Rebuilds the text one character at a time and always returns Acceptable, so a filtered character
// simply never appears; each one dropped before the cursor moves pos one place left. Example with
// m_ondalik set and input "1,2345": ',' becomes '.', "1.234" is kept, and the last '5' is dropped
// because kept.size() - nokta is already 4.
QValidator::State RakamFiltresi::validate(QString& input, int& pos) const
{
    QString kept;
    kept.reserve(input.size());
    int newPos = pos;
    qsizetype nokta = -1;
    for (int i = 0; i < input.size(); ++i) {
        QChar c = input.at(i);
        if (m_ondalik && c == QLatin1Char(',')) c = QLatin1Char('.');
        const bool rakam = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool ilkNokta = m_ondalik && c == QLatin1Char('.') && nokta < 0;
        // Kilograms: one point and grams at most.
        if ((rakam && (nokta < 0 || kept.size() - nokta <= 3)) || ilkNokta) {
            if (ilkNokta) nokta = kept.size();
            kept += c;
        } else if (i < pos) {
            --newPos;
        }
    }
    input = kept;
    pos = qBound(0, newPos, int(input.size()));
    return Acceptable;
}

Karar karar(const QString& barkod, const QString& gelen)
{
    // The barcode is checked before the quantity, so an empty form reports the missing barcode.
    if (barkod.isEmpty()) return Karar::BarkodYok;
    if (gelen.isEmpty()) return Karar::AdetYok;
    return Karar::Onayla;
}

vura::api::UrunGuncelleGirdisi guncellemeGirdisi(const Urunler& g, double n, qint64 kullaniciId)
{
    vura::api::UrunGuncelleGirdisi in;
    in.urunId = g.u_id;
    in.adi = g.u_adi;
    in.barkod = g.u_barkod;
    in.kodu = g.u_kodu;
    in.miktarText = vura::fmt::doubleText(g.u_miktar + n);
    in.birim = g.u_birim;
    in.maliyetText = vura::fmt::doubleText(g.u_maliyet);
    in.satisText = vura::fmt::doubleText(g.u_satis);
    in.kampanyaliFiyatText = vura::fmt::doubleText(g.u_kampanyali_fiyat);
    in.kdv = g.u_kdv;
    in.kategori = g.u_kategori;
    in.aciklama = g.u_aciklama;
    // The product stays its owner's; the receipt's user is the same person.
    in.kullaniciId = g.u_kullanici ? g.u_kullanici : kullaniciId;
    in.doviz = g.u_doviz;
    return in;
}

vura::api::HareketGirdisi hareketGirdisi(const Urunler& g, double n, qint64 kullaniciId)
{
    vura::api::HareketGirdisi h;
    h.urunId = g.u_id;
    h.urunAdi = g.u_adi;
    h.kdv = g.u_kdv;
    h.kullaniciId = kullaniciId;
    h.miktar = n;
    h.satis = g.u_satis;
    h.tutar = n * g.u_satis;
    // The sale price includes VAT, so the VAT part is the amount minus its net: tutar 118 with
    // u_kdv 18 gives 118 - 100 = 18.
    h.kdvTutar = h.tutar - 100.0 * h.tutar / double(g.u_kdv + 100);
    return h;
}

QCoro::Task<vura::Result<QList<qint64>>> girisKaydet(qint64 kullaniciId, Urunler yuklenen, double n)
{
    const vura::api::UrunOkuma okunan = co_await vura::api::urunTaze(yuklenen.u_id, kullaniciId);
    // Only a refused read stops the receipt; any other failed read falls back to the loaded
    // product below.
    if (okunan.sonuc.durum == vura::api::TeslimDurumu::Reddedildi) co_return vura::Failure{kUrunYok};
    const Urunler& p = okunan.sonuc.ok() ? okunan.urun : yuklenen;
    using vura::outbox::Yazim;
    const vura::api::HareketGirdisi h = hareketGirdisi(p, n, kullaniciId);
    auto& outbox = vura::outbox::Outbox::instance();
    if (outbox.kullanici() != kullaniciId) outbox.setKullanici(kullaniciId);
    QList<Yazim> yazimlar;
    yazimlar << Yazim::satis({vura::api::hareketNesnesi(h, vura::api::HareketKaynagi::VuraGiris)},
                             vura::api::GuncelleyenEkran::VuraGiris);
    co_return outbox.kaydet(kullaniciId, yazimlar);
}

} // namespace vura_giris
