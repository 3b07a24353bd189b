/*
 * Turns a quick-sale cart into the checks and writes of a checkout. stokKontrol sums each
 * product's lines against the stock held on that product's first line, and the two text helpers
 * format the result. The input builders map one cart line to a product update or a movement.
 * SatisIslemi::kaydet turns its copied lines into movement objects and hands them to the outbox as
 * a single write for its user, switching the outbox's user first when it differs.
 */
#include "satis_islemi.h"

#include "format.h"
#include "terazi_barkodu.h"
#include "outbox.h"
#include "task_util.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <memory>

namespace satis {

StokKontrolu stokKontrol(const QList<SatisTablosu>& sepet)
{
    // Weighed packages of one product are lines of their own: their sum meets the stock.
    QList<int> ilkSatir;
    QHash<qint64, double> toplam;
    for (int i = 0; i < sepet.size(); ++i) {
        const auto& s = sepet[i];
        // contains is tested before the += so only a product's first line index is kept; that
        // line's eskiMiktar stands for the whole product.
        if (!toplam.contains(s.satisUrunId)) ilkSatir << i;
        toplam[s.satisUrunId] += s.satisMiktar;
    }
    StokKontrolu k;
    for (int i : ilkSatir) {
        const auto& s = sepet[i];
        // Example: two weighed lines of one product, 1.2 and 0.8 kg, with 3 on hand: remaining is
        // 1, so the product is low; with lines of 2 and 2 it is -1 and insufficient.
        const double kalan = s.eskiMiktar - toplam.value(s.satisUrunId);
        const bool kg = terazi::tartili(s.satisUrunBirim);
        // The insufficient entry shows the stock on hand, not the shortfall; the low entry shows
        // what would remain, rounded to three decimals for weighed products.
        if (kalan < 0) k.yetersiz.push_back({s.satisUrunAdi, s.eskiMiktar, kg});
        else if (kalan < kDusukStok) k.dusuk.push_back({s.satisUrunAdi, kg ? terazi::ucBasamak(kalan) : kalan, kg});
    }
    return k;
}

namespace {
QString miktar(const StokSatiri& s) { return s.kg ? terazi::kgMetni(s.miktar) : vura::fmt::doubleText(s.miktar); }
} // namespace
QString yetersizSatiri(const StokSatiri& s) { return s.ad + QStringLiteral("-Miktar :") + miktar(s); }
QString dusukSatiri(const StokSatiri& s) { return s.ad + QStringLiteral("-Miktar : ") + miktar(s); }

vura::api::UrunGuncelleGirdisi urunGuncelleGirdisi(const SatisTablosu& s)
{
    vura::api::UrunGuncelleGirdisi g;
    g.urunId = s.satisUrunId;
    g.adi = s.satisUrunAdi;
    g.barkod = s.satisBarkod;
    g.kodu = s.satisUrunKod;
    // The new stock subtracts only this line's quantity from the stock the line holds.
    g.miktarText = vura::fmt::doubleText(s.eskiMiktar - s.satisMiktar);
    g.birim = s.satisUrunBirim;
    g.kdv = s.kdv;
    g.maliyetText = vura::fmt::doubleText(s.satisMaliyet);
    g.satisText = vura::fmt::doubleText(s.normalFiyat);
    g.kampanyaliFiyatText = vura::fmt::doubleText(s.satisKampanya);
    g.kategori = s.satisUrunKategori;
    g.aciklama = s.satisAciklama;
    g.kullaniciId = s.satisUrunKullanici;
    g.doviz = s.orijinalDoviz;
    return g;
}

vura::api::HareketGirdisi hareketGirdisi(const SatisTablosu& s, const QString& doviz, qint64 kullaniciId)
{
    vura::api::HareketGirdisi h;
    h.urunId = s.satisUrunId;
    h.urunAdi = s.satisUrunAdi;
    h.miktar = s.satisMiktar;
    h.kdv = s.kdv;
    // VAT is taken on top of the line amount: 100 at 18 gives 18.
    h.kdvTutar = s.satisTutar * double(s.kdv) / 100;
    h.satis = s.satisFiyat;
    h.tutar = s.satisTutar;  // price x quantity, or a scale's printed amount
    h.doviz = doviz;
    h.kullaniciId = kullaniciId;
    return h;
}

vura::Result<QList<qint64>> SatisIslemi::kaydet() const
{
    using vura::outbox::Yazim;
    // The whole sale is one write: it reaches the server whole or not at all.
    QList<vura::Json> hareketler;
    for (const auto& s : m_satirlar) {
        // Every line becomes one movement tagged as a quick sale, carrying the checkout's currency
        // and user.
        hareketler << vura::api::hareketNesnesi(hareketGirdisi(s, m_doviz, m_kullanici),
                                                vura::api::HareketKaynagi::HizliSatis);
    }
    auto& outbox = vura::outbox::Outbox::instance();
    // The screen's user is the one logged in; the queue follows it.
    if (outbox.kullanici() != m_kullanici) outbox.setKullanici(m_kullanici);
    return outbox.kaydet(m_kullanici, {Yazim::satis(hareketler, vura::api::GuncelleyenEkran::HizliSatis)});
}

} // namespace satis
