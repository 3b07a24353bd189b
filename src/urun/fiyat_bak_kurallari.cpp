/*
 * Finds a product for the price check and turns it into the texts the screen shows. listedeBul
 * scans a given list. urunYukleDuz asks the till's catalogue copy first and the server only after
 * that. urunYukle and listedeAra, when nothing matches, read the text as a scale code and try its
 * product part as product codes; paketSonucu then adds the package to the answer. paketMetni and
 * alanlar format a found product.
 */
#include "fiyat_bak_kurallari.h"

#include "api.h"
#include "katalog.h"
#include "format.h"
#include "log.h"

namespace fiyat_bak {

// A non-empty code is matched against codes first, and against barcodes only when no barcode was
// given. Example: code "123" with no product coded "123" but one whose barcode is "123": barcode
// "" gives that product, but barcode "456" gives nothing, because the barcode itself is not tried.
std::optional<Urunler> listedeBul(const QList<Urunler>& urunler, const QString& urunKodu, const QString& barkod)
{
    // Returns a copy of the first product that matches, in list order.
    auto ilk = [&](auto uyar) -> std::optional<Urunler> {
        for (const Urunler& u : urunler)
            if (uyar(u)) return u;
        return std::nullopt;
    };
    if (!urunKodu.isEmpty()) {
        if (auto u = ilk([&](const Urunler& x) { return x.u_kodu == urunKodu; })) return u;
        if (barkod.isEmpty()) return ilk([&](const Urunler& x) { return x.u_barkod == urunKodu; });
        return std::nullopt;
    }
    // Neither text given: nothing, and the list is not scanned.
    if (barkod.isEmpty()) return std::nullopt;
    return ilk([&](const Urunler& x) { return x.u_barkod == barkod; });
}

namespace {
// The product is kept even when terazi::paket reports an error, so the answer carries both the
// product and the message.
Sonuc paketSonucu(Urunler u, const terazi::Kod& k)
{
    terazi::PaketSonucu p = terazi::paket(u, k, QStringLiteral("TRY"));
    return Sonuc{std::move(u), p.hata, p.paket};
}

// The lookup by code or barcode alone. kodBarkodOlabilir: a code alone that is no
// product's code is tried as a barcode.
QCoro::Task<Sonuc> urunYukleDuz(QString urunKodu, QString barkod, qint64 kullaniciId, bool kodBarkodOlabilir = true)
{
    std::optional<vura::Json> yanit;
    if (!urunKodu.isEmpty() || !barkod.isEmpty()) {
        // The catalogue is asked only when some text is given; a catalogue that is not dolu falls
        // through to the server.
        const vura::katalog::IcerikPtr icerik = co_await vura::katalog::ac(kullaniciId);
        if (icerik->dolu) {
            // A barcode given keeps a code from being tried as one.
            auto u = listedeBul(icerik->urunler, urunKodu, kodBarkodOlabilir ? barkod : urunKodu);
            if (u) co_return Sonuc{std::move(u), QString(), std::nullopt};
        }
    }
    if (!urunKodu.isEmpty()) {
        yanit = co_await vura::api::urunGetirUrunKodunaGore(kullaniciId, urunKodu);
        // The code field also takes a scanner's barcode: a text that is no product code
        // is tried as a barcode (the code still wins when it is both).
        const bool bulundu = yanit && yanit->is_object() && yanit->contains("urun");
        if (!bulundu && barkod.isEmpty() && kodBarkodOlabilir) yanit = co_await vura::api::urunGetirBarkodaGore(kullaniciId, urunKodu);
    } else if (!barkod.isEmpty()) {
        yanit = co_await vura::api::urunGetirBarkodaGore(kullaniciId, barkod);
    } else {
        vura::log::line(kEksikLog);
        co_return Sonuc{std::nullopt, kEksik};
    }
    // A missing answer, one that is not an object, or one without "urun" gives an empty Sonuc with
    // no message, which urunYukle treats as not found.
    if (!yanit || !yanit->is_object()) co_return Sonuc{};
    const auto it = yanit->find("urun");
    if (it == yanit->end()) co_return Sonuc{};
    try {
        // Urunler::fromJson may throw; the reason is appended to kYuklemeHatasi, logged and
        // returned as the message.
        co_return Sonuc{Urunler::fromJson(*it), QString()};
    } catch (const std::exception& e) {
        const QString mesaj = kYuklemeHatasi + QString::fromUtf8(e.what());
        vura::log::line(mesaj);
        co_return Sonuc{std::nullopt, mesaj};
    }
}
} // namespace

Sonuc listedeAra(const QList<Urunler>& urunler, const QString& urunKodu, const QString& barkod)
{
    // The same order as urunYukle but over the given list only: a direct match first, then the
    // scale code.
    if (auto u = listedeBul(urunler, urunKodu, barkod)) return Sonuc{std::move(u), QString(), std::nullopt};
    const auto k = terazi::coz(urunKodu.isEmpty() ? barkod : urunKodu, terazi::Ayarlar::oku());
    if (!k) return {};
    // Candidates are tried in the order kodAdaylari gives them, and the first one that matches a
    // product's code wins.
    for (const QString& aday : terazi::kodAdaylari(k->urunParcasi))
        for (const Urunler& u : urunler)
            if (u.u_kodu == aday) return paketSonucu(u, *k);
    return {};
}

QString paketMetni(const Urunler& u, const terazi::Paket& p)
{
    // A printed amount wins; otherwise the price is weight times the sale price, so 0.75 kg at 200
    // gives 150. The currency follows the same choice: TRY for a printed amount, otherwise the
    // product's own currency.
    const double tutar = p.tutar ? *p.tutar : p.kg * u.u_satis;
    return QStringLiteral("Paket: %1 = %2 %3")
        .arg(terazi::kgMetni(p.kg), vura::fmt::moneyTr(tutar), p.tutar ? QStringLiteral("TRY") : u.u_doviz);
}

QCoro::Task<Sonuc> urunYukle(QString urunKodu, QString barkod, qint64 kullaniciId)
{
    Sonuc sonuc = co_await urunYukleDuz(urunKodu, barkod, kullaniciId);
    // A found product or any message (missing input, unreadable answer) ends the lookup; only a
    // plain not-found goes on to the scale code.
    if (sonuc.urun || !sonuc.mesaj.isEmpty()) co_return sonuc;
    // Not a product's code nor barcode: a scale's code names its product by code.
    const auto k = terazi::coz(urunKodu.isEmpty() ? barkod : urunKodu, terazi::Ayarlar::oku());
    if (!k) co_return sonuc;
    for (const QString& aday : terazi::kodAdaylari(k->urunParcasi)) {
        // false keeps each candidate from also being tried as a barcode, so the scale's product
        // part matches product codes only.
        const Sonuc s = co_await urunYukleDuz(aday, QString(), kullaniciId, false);
        if (s.urun) co_return paketSonucu(*s.urun, *k);
    }
    co_return sonuc;
}

Alanlar alanlar(const std::optional<Urunler>& u)
{
    if (!u) return {};
    using vura::fmt::doubleText;
    // The order here must follow the member order of Alanlar, because the braces fill the members
    // by position.
    return {u->u_barkod, u->u_kodu, u->u_adi, doubleText(u->u_miktar), doubleText(u->u_satis),
            doubleText(u->u_kampanyali_fiyat), u->u_aciklama};
}

} // namespace fiyat_bak
