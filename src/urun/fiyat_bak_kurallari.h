#pragma once
// The price check's rules without any widget: which lookup runs (the product code wins
// over the barcode), what the answer gives, and the seven field texts.
#include "satis/terazi_barkodu.h"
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
    std::optional<terazi::Paket> paket;  // a scale code's package of that product
};

// Looks the product up by code when one is given, else by barcode. A code alone that
// finds nothing is looked up as a barcode too (the code field takes a scanner's barcode). Neither: logs and
// gives kEksik. An answer whose `urun` cannot be read gives kYuklemeHatasi + the reason
// (also logged). Unknown codes, error statuses and transport failures give an empty
// result without a message (the request logs them).
// The till's copy of the catalogue answers first (at once, with or without the server);
// only a product it does not hold is asked of the server. A text that is no product's code
// or barcode but a scale code gives the product of its product part with the package
// (a package the product cannot take: the product, and why in `mesaj`).
QCoro::Task<Sonuc> urunYukle(QString urunKodu, QString barkod, qint64 kullaniciId);

// The same lookup over a list of products: the first by id whose code is the code, else
// (a code alone) whose barcode is the code; or whose barcode is the barcode.
std::optional<Urunler> listedeBul(const QList<Urunler>& urunler, const QString& urunKodu, const QString& barkod);
// listedeBul, then the scale code over the same list.
Sonuc listedeAra(const QList<Urunler>& urunler, const QString& urunKodu, const QString& barkod);

// "Paket: 0,750 KG = 150,00 TRY": a package's weight and what it costs (a price code's
// printed amount, else the weight at the product's price).
QString paketMetni(const Urunler& u, const terazi::Paket& p);

// The field texts in screen order: barkod, kodu, adi, miktar, fiyat, kampanyali fiyat,
// aciklama; all empty without a product.
struct Alanlar {
    QString barkod, kodu, adi, miktar, fiyat, kampanyaliFiyat, aciklama;
    bool operator==(const Alanlar&) const = default;
};
Alanlar alanlar(const std::optional<Urunler>& urun);

} // namespace fiyat_bak
