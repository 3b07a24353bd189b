#include "fiyat_bak_kurallari.h"

#include "api.h"
#include "katalog.h"
#include "format.h"
#include "log.h"

namespace fiyat_bak {

std::optional<Urunler> listedeBul(const QList<Urunler>& urunler, const QString& urunKodu, const QString& barkod)
{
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
    if (barkod.isEmpty()) return std::nullopt;
    return ilk([&](const Urunler& x) { return x.u_barkod == barkod; });
}

QCoro::Task<Sonuc> urunYukle(QString urunKodu, QString barkod, qint64 kullaniciId)
{
    std::optional<vura::Json> yanit;
    if (!urunKodu.isEmpty() || !barkod.isEmpty()) {
        const vura::katalog::IcerikPtr icerik = co_await vura::katalog::ac(kullaniciId);
        if (icerik->dolu) {
            if (auto u = listedeBul(icerik->urunler, urunKodu, barkod)) co_return Sonuc{std::move(u), QString()};
        }
    }
    if (!urunKodu.isEmpty()) {
        yanit = co_await vura::api::urunGetirUrunKodunaGore(kullaniciId, urunKodu);
        // The code field also takes a scanner's barcode: a text that is no product code
        // is tried as a barcode (the code still wins when it is both).
        const bool bulundu = yanit && yanit->is_object() && yanit->contains("urun");
        if (!bulundu && barkod.isEmpty()) yanit = co_await vura::api::urunGetirBarkodaGore(kullaniciId, urunKodu);
    } else if (!barkod.isEmpty()) {
        yanit = co_await vura::api::urunGetirBarkodaGore(kullaniciId, barkod);
    } else {
        vura::log::line(kEksikLog);
        co_return Sonuc{std::nullopt, kEksik};
    }
    if (!yanit || !yanit->is_object()) co_return Sonuc{};
    const auto it = yanit->find("urun");
    if (it == yanit->end()) co_return Sonuc{};
    try {
        co_return Sonuc{Urunler::fromJson(*it), QString()};
    } catch (const std::exception& e) {
        const QString mesaj = kYuklemeHatasi + QString::fromUtf8(e.what());
        vura::log::line(mesaj);
        co_return Sonuc{std::nullopt, mesaj};
    }
}

Alanlar alanlar(const std::optional<Urunler>& u)
{
    if (!u) return {};
    using vura::fmt::doubleText;
    return {u->u_barkod, u->u_kodu, u->u_adi, doubleText(u->u_miktar), doubleText(u->u_satis),
            doubleText(u->u_kampanyali_fiyat), u->u_aciklama};
}

} // namespace fiyat_bak
