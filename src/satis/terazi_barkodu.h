#pragma once
// Scale barcodes without any widget. A label scale prints an EAN-13 that holds a prefix,
// the product's code, a value (grams, or a price in kuruş) and the check digit. This
// module keeps the shop's scale settings, reads such a code, finds its product in a list
// (a product whose barcode is the scanned code exactly always wins: a maker's code may
// start with a scale prefix) and says what one weighed package is: its kilograms and,
// for a price code, the printed amount.
#include "urunler.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace terazi {

inline const QString kAyarBasligi = QStringLiteral("Terazi barkodu");
// Preference keys: the scale's prefixes ("27, 28, 29"), the digits of the product part,
// the prefixes whose value is a price in kuruş (the others carry grams).
inline const QString kOnekAnahtari = QStringLiteral("terazi_onekler");
inline const QString kUrunHaneAnahtari = QStringLiteral("terazi_urun_hane");
inline const QString kFiyatOnekAnahtari = QStringLiteral("terazi_fiyat_onekleri");
// A weighed product is one sold by this unit.
inline const QString kKg = QStringLiteral("KG");

inline const QString kTartiliDegil = QStringLiteral("Terazi barkodu tartılı olmayan ürüne ait: ");
inline const QString kFiyatTlOlmali =
    QStringLiteral("Fiyatlı terazi barkodu yalnızca TL fiyatlı ürün ve TRY seçiliyken okunur.");
inline const QString kBirimFiyatYok = QStringLiteral("Ürünün kilogram fiyatı 0: fiyatlı terazi barkodu okunamaz.");
inline const QString kMiktarYok = QStringLiteral("Terazi barkodunda miktar 0.");

enum class Deger { Gram, Kurus };

struct Ayarlar {
    QStringList onekler{QStringLiteral("27"), QStringLiteral("28"), QStringLiteral("29")};
    int urunHane = 5;
    QStringList fiyatOnekleri;  // of `onekler`; price in kuruş instead of grams
    Deger deger(const QString& onek) const { return fiyatOnekleri.contains(onek) ? Deger::Kurus : Deger::Gram; }

    // The stored settings; anything missing or unreadable keeps its default.
    static Ayarlar oku();
    void yaz() const;
    bool operator==(const Ayarlar&) const = default;
};

// The product part may have 3 to 7 digits; what is left of the 12 digits after prefix and
// product part is the value, at least 3 digits.
inline constexpr int kEnAzUrunHane = 3;
inline constexpr int kEnCokUrunHane = 7;

// "27, 28,29" -> {"27","28","29"}: one to three digits each, separated by commas or blanks,
// repeats dropped. nullopt for anything else (an empty text included).
std::optional<QStringList> onekleriOku(const QString& metin);
QString onekMetni(const QStringList& onekler);  // "27, 28, 29"

// A GTIN of 8, 12, 13 or 14 digits whose last digit is its check digit.
bool gecerliGtin(const QString& kod);

struct Kod {
    QString onek;
    QString urunParcasi;  // as printed, leading zeros kept
    qint64 deger = 0;     // grams or kuruş
    Deger tur = Deger::Gram;
    bool operator==(const Kod&) const = default;
};
// The scale code in `kod` (blanks around ignored): 13 digits, a configured prefix, a valid
// check digit. nullopt otherwise.
std::optional<Kod> coz(const QString& kod, const Ayarlar& ayar);

// The product codes a product part stands for: as printed, then without leading zeros
// ("00123" -> "00123", "123"; "00000" -> "00000", "0").
QStringList kodAdaylari(const QString& urunParcasi);

struct Bulunan {
    int sira = -1;              // position of the product found
    std::optional<Kod> terazi;  // set when found through the scale code
};
using Arama = std::function<std::optional<int>(const QString&)>;
// The product of a scanned text: the product whose barcode is the text wins; then, for a
// scale code, the product whose code is one of kodAdaylari(). nullopt: not found (a scale
// code with a wrong check digit included).
std::optional<Bulunan> bul(const QString& kod, const Ayarlar& ayar, const Arama& barkodla, const Arama& koduyla);
// The same over a plain list (first match in list order).
std::optional<Bulunan> listedeBul(const QList<Urunler>& urunler, const QString& kod, const Ayarlar& ayar);

bool tartili(const QString& birim);
inline bool tartili(const Urunler& u) { return tartili(u.u_birim); }

// Rounded to grams (three decimals).
double ucBasamak(double v);
// Kilograms in the Turkish form with three decimals: "0,750 KG", "1.250,000 KG".
QString kgMetni(double kg);
// A quantity as shown beside its unit: kilograms as kgMetni, anything else as the plain number.
QString miktarMetni(double miktar, const QString& birim);

// One weighed package of `u` read from `k`, or the refusal to show.
struct Paket {
    double kg = 0;
    std::optional<double> tutar;  // a price code's printed amount, in TRY
};
struct PaketSonucu {
    std::optional<Paket> paket;
    QString hata;
};
// A weight: kg = grams / 1000. A price: kg = amount / the price per kilogram (u_satis),
// rounded to grams; only for a TRY product while `doviz` is TRY.
PaketSonucu paket(const Urunler& u, const Kod& k, const QString& doviz);

} // namespace terazi
