#pragma once
// The payment of one sale without widgets: the payable total, the change, the checks a
// payment must pass before it is recorded (the till checks it before it records the sale,
// our server again before it stores it), and its JSON form. Amounts are compared in
// kuruş (hundredths of the sale's currency), never as doubles.
#include "json_util.h"

#include <QList>
#include <QString>

#include <optional>

namespace kasa {

enum class OdemeTuru { Belirtilmedi, Nakit, Kart, Parcali };

// The keys and buttons of the checkout.
inline const QString kNakitDugmesi = QStringLiteral("NAKİT");
inline const QString kKartDugmesi = QStringLiteral("KART");
inline const QString kParcaliDugmesi = QStringLiteral("PARÇALI");
inline const QString kBelirtilmedi = QStringLiteral("BELİRTİLMEDİ");
inline const QString kAlinan = QStringLiteral("Alınan");
inline const QString kParaUstu = QStringLiteral("Para Üstü");

// Wire names: "NAKIT", "KART", "PARCALI", "BELIRTILMEDI".
QString turKodu(OdemeTuru tur);
std::optional<OdemeTuru> turOku(const QString& kod);
// The text the cashier sees: "NAKİT", "KART", "PARÇALI", "BELİRTİLMEDİ".
QString turEtiketi(OdemeTuru tur);

// Amounts above this (in units) are refused: their kuruş would not be exact in a double.
inline constexpr double kEnBuyukTutar = 1e13;

// An amount in kuruş, rounded half away from zero. The amount is a decimal figure held
// in a double, so 1.005 (stored as 1.00499...) rounds as the 1.005 it was typed as.
// nullopt: not finite or beyond kEnBuyukTutar.
std::optional<qint64> kurus(double tutar);
// The payable total: the sum of the lines' amounts, rounded once (the lines themselves
// keep their unrounded figures). nullopt as kurus.
std::optional<qint64> odenecekKurus(const QList<double>& satirTutarlari);
inline double tutar(qint64 kurus) { return double(kurus) / 100.0; }

struct Odeme {
    OdemeTuru tur = OdemeTuru::Belirtilmedi;
    double nakit = 0;     // the cash part of the total
    double kart = 0;      // the card part of the total
    double alinan = 0;    // cash handed over (0 unless cash is taken)
    double paraUstu = 0;  // alinan - nakit
    QString doviz = QStringLiteral("TRY");
    QString kasa;         // the till's id

    vura::Json toJson() const;
    // Throws vura::ReadError naming the field (a missing or wrong-typed one, an unknown kind).
    static Odeme fromJson(const vura::Json& j);
};

// Why a payment cannot be recorded against a payable total; nullopt when it can.
// Rules: amounts finite, not negative, within range; NAKIT is all cash, KART all card,
// PARCALI any split, and for the three cash + card equals the total; BELIRTILMEDI has no
// amounts; without cash alinan and paraUstu are 0, with cash paraUstu = alinan - nakit;
// the currency is a three-letter code; the till id is given and short.
std::optional<QString> odemeHatasi(const Odeme& o, qint64 toplamKurus);

// What the cashier typed into "Alınan" against the cash due (kuruş).
struct AlinanDurumu {
    bool kabul = false;      // enough cash: the sale may be recorded
    bool sayi = false;       // the text reads as an amount
    qint64 alinanKurus = 0;
    qint64 paraUstuKurus = 0;  // negative: short by that much
};
// Empty text means the exact amount. "42,50", "42.50" and "1.234,50" read as amounts.
AlinanDurumu alinanDegerlendir(const QString& yazilan, qint64 nakitKurus);

// The payment recorded for a sale of `toplamKurus`: NAKIT with the cash handed over,
// KART, PARCALI with its cash part (the rest by card; alinan = that part, change 0 unless
// more is handed over), BELIRTILMEDI when nothing was chosen.
Odeme odemeKur(OdemeTuru tur, qint64 toplamKurus, qint64 nakitKurus, qint64 alinanKurus, const QString& doviz,
               const QString& kasa);

} // namespace kasa
