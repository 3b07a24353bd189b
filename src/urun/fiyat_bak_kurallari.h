#pragma once
// The price check's rules without any widget: which lookup runs (the product code wins
// over the barcode), what the answer gives, and the seven field texts.
#include "urunler.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace fiyat_bak {

inline const QString kBaslik = QStringLiteral("ÜRÜN BİLGİLERİ");
inline const QString kEksikLog = QStringLiteral("Hata: Ürün kodu veya barkod sağlanmadı.");
inline const QString kEksik = QStringLiteral("Ürün kodu veya barkod bilgisi eksik.");
inline const QString kYuklemeHatasi = QStringLiteral("Ürün detayları yüklenirken hata oluştu: ");

struct Sonuc {
    std::optional<Urunler> urun;  // none: unknown code, refused or unreachable
    QString mesaj;                // a red message to show, empty for none
};

// Looks the product up by code when one is given, else by barcode. A code alone that
// finds nothing is looked up as a barcode too (the code field takes a scanner's barcode). Neither: logs and
// gives kEksik. An answer whose `urun` cannot be read gives kYuklemeHatasi + the reason
// (also logged). Unknown codes, error statuses and transport failures give an empty
// result without a message (the request logs them).
// The till's copy of the catalogue answers first (at once, with or without the server);
// only a product it does not hold is asked of the server.
QCoro::Task<Sonuc> urunYukle(QString urunKodu, QString barkod, qint64 kullaniciId);

// The same lookup over a list of products: the first by id whose code is the code, else
// (a code alone) whose barcode is the code; or whose barcode is the barcode.
std::optional<Urunler> listedeBul(const QList<Urunler>& urunler, const QString& urunKodu, const QString& barkod);

// The field texts in screen order: barkod, kodu, adi, miktar, fiyat, kampanyali fiyat,
// aciklama; all empty without a product.
struct Alanlar {
    QString barkod, kodu, adi, miktar, fiyat, kampanyaliFiyat, aciklama;
    bool operator==(const Alanlar&) const = default;
};
Alanlar alanlar(const std::optional<Urunler>& urun);

} // namespace fiyat_bak
