/*
 * Maps between the stored exchange-rate preferences and the three field texts. It also decides
 * whether the field texts may be saved. tercihleriOku reads the flag and rates, tercihleriYaz
 * writes them, and kayitKarari checks all three texts before a save.
 */
#include "doviz_kurlari.h"

#include "format.h"
#include "platform/preferences.h"

namespace doviz {
namespace {

// A rate never stored shows as kEksikKur ("null").
QString alanMetni(const std::optional<double>& kur)
{
    return kur ? vura::fmt::doubleText(*kur) : kEksikKur;
}

} // namespace

KayitliDurum tercihleriOku()
{
    const Preferences& p = Preferences::instance();
    KayitliDurum d;
    d.otomatik = p.getBool(kOtomatikKur).value_or(false);
    d.metinler.usd = alanMetni(p.getDouble(kKurUsd));
    d.metinler.eur = alanMetni(p.getDouble(kKurEur));
    d.metinler.gbp = alanMetni(p.getDouble(kKurGbp));
    return d;
}

void tercihleriYaz(bool otomatik, const KurMetinleri& metinler)
{
    Preferences& p = Preferences::instance();
    p.setBool(kOtomatikKur, otomatik);
    const std::pair<const QString*, const QString*> sira[] = {
        {&kKurUsd, &metinler.usd}, {&kKurEur, &metinler.eur}, {&kKurGbp, &metinler.gbp}};
    for (const auto& [anahtar, metin] : sira) {
        const auto deger = vura::fmt::parseDecimal(*metin);
        // With usd "1.5" and eur "x", only kur_usd is written; kur_eur and kur_gbp keep their old
        // values.
        if (!deger) break;
        p.setDouble(*anahtar, *deger);
    }
}

KurMetinleri metinlerFromKurlar(const QMap<QString, double>& kurlar)
{
    // A currency absent from the map is formatted from QMap::value's default of 0.
    return {vura::fmt::twoDecimals(kurlar.value(QStringLiteral("USD"))),
            vura::fmt::twoDecimals(kurlar.value(QStringLiteral("EUR"))),
            vura::fmt::twoDecimals(kurlar.value(QStringLiteral("GBP")))};
}

KayitKarari kayitKarari(const KurMetinleri& m)
{
    // Tested before parsing, so one blank field reports AlanBos even when another is not a number.
    // Whitespace-only text counts as blank.
    if (m.usd.trimmed().isEmpty() || m.eur.trimmed().isEmpty() || m.gbp.trimmed().isEmpty())
        return KayitKarari::AlanBos;
    for (const QString* t : {&m.usd, &m.eur, &m.gbp})
        if (!vura::fmt::parseDecimal(*t)) return KayitKarari::SayiDegil;
    return KayitKarari::Kaydet;
}

} // namespace doviz
