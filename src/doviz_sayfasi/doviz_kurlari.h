#pragma once
// The exchange-rate screen's rules without any widget: what the preferences hold, how
// the fields show them, and what "KAYDET" may do with the field texts.
#include <QMap>
#include <QString>

namespace doviz {

// Preference keys.
inline const QString kOtomatikKur = QStringLiteral("otomatik_kur");
inline const QString kKurUsd = QStringLiteral("kur_usd");
inline const QString kKurEur = QStringLiteral("kur_eur");
inline const QString kKurGbp = QStringLiteral("kur_gbp");

// How a field shows a rate that has never been stored.
inline const QString kEksikKur = QStringLiteral("null");

// Messages of the screen.
inline const QString kBasarili = QStringLiteral("BAŞARIYLA KAYDEDİLDİ");
inline const QString kAlanlarBos = QStringLiteral("TÜM ALANLARI DOLDURUNUZ");
inline const QString kSayiDegil = QStringLiteral("Kur değerleri sayı olmalıdır");

// The three rate field texts.
struct KurMetinleri {
    QString usd;
    QString eur;
    QString gbp;
    bool operator==(const KurMetinleri&) const = default;
};

struct KayitliDurum {
    bool otomatik = false;
    KurMetinleri metinler;
};

// The stored choice and rates as the screen shows them: a missing flag is false, a rate
// in the default text form of a double (40 shows as 40.0), a missing rate as "null".
KayitliDurum tercihleriOku();

// Writes the flag, then each rate parsed with a point as separator. A text that is not a
// number stops the writing there: the keys before it are written, the others keep their
// old values.
void tercihleriYaz(bool otomatik, const KurMetinleri& metinler);

// The bulletin's rates as field texts with exactly two decimals.
KurMetinleri metinlerFromKurlar(const QMap<QString, double>& kurlar);

// What "KAYDET" does. A rate that is not a number is refused rather than reported as
// saved, so nothing is written unless all three rates can be stored.
enum class KayitKarari { AlanBos, SayiDegil, Kaydet };
KayitKarari kayitKarari(const KurMetinleri& metinler);

} // namespace doviz
