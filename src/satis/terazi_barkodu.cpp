/*
 * Parses, stores and applies the scale-barcode settings. coz splits a valid 13-digit code at the
 * first configured prefix it starts with. bul tries the exact barcode before any split, then the
 * product part with and without leading zeros. paket turns the decoded value into kilograms and,
 * for price codes, the printed amount, rounding kilograms to grams through ucBasamak.
 */
#include "terazi_barkodu.h"

#include "format.h"
#include "platform/preferences.h"

#include <QRegularExpression>
#include <cmath>

namespace terazi {

namespace {
bool rakamlar(const QString& s)
{
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}
} // namespace

std::optional<QStringList> onekleriOku(const QString& metin)
{
    static const QRegularExpression ayrac(QStringLiteral("[,;\\s]+"));
    QStringList out;
    for (const QString& p : metin.split(ayrac, Qt::SkipEmptyParts)) {
        // One bad piece rejects the whole text rather than being skipped, e.g. "27, 2a" gives
        // nullopt.
        if (!rakamlar(p) || p.size() > 3) return std::nullopt;
        if (!out.contains(p)) out << p;
    }
    if (out.isEmpty()) return std::nullopt;
    return out;
}

QString onekMetni(const QStringList& onekler) { return onekler.join(QStringLiteral(", ")); }

Ayarlar Ayarlar::oku()
{
    Ayarlar a;
    auto& p = Preferences::instance();
    if (const auto o = p.getString(kOnekAnahtari)) {
        if (const auto l = onekleriOku(*o)) a.onekler = *l;
    }
    if (const auto h = p.getInt(kUrunHaneAnahtari); h && *h >= kEnAzUrunHane && *h <= kEnCokUrunHane)
        a.urunHane = int(*h);
    // An empty stored text also becomes an empty list, since onekleriOku refuses empty text; that
    // is how yaz records no price prefixes.
    if (const auto f = p.getString(kFiyatOnekAnahtari)) a.fiyatOnekleri = onekleriOku(*f).value_or(QStringList{});
    return a;
}

void Ayarlar::yaz() const
{
    auto& p = Preferences::instance();
    p.setString(kOnekAnahtari, onekMetni(onekler));
    p.setInt(kUrunHaneAnahtari, urunHane);
    p.setString(kFiyatOnekAnahtari, onekMetni(fiyatOnekleri));
}

bool gecerliGtin(const QString& kod)
{
    const qsizetype n = kod.size();
    if (!rakamlar(kod) || (n != 8 && n != 12 && n != 13 && n != 14)) return false;
    // Weights 3 and 1 from the digit before the check digit leftwards.
    int toplam = 0;
    // w alternates 3, 1 through 4-w. For the EAN-8 "96385074": 7·3+0+5·3+8+3·3+6+9·3 = 86, and
    // (10-6)%10 = 4 matches the last digit.
    for (qsizetype i = n - 2, w = 3; i >= 0; --i, w = 4 - w) toplam += (kod[i].unicode() - '0') * int(w);
    return (10 - toplam % 10) % 10 == kod[n - 1].unicode() - '0';
}

std::optional<Kod> coz(const QString& metin, const Ayarlar& ayar)
{
    const QString kod = metin.trimmed();
    if (kod.size() != 13 || !gecerliGtin(kod)) return std::nullopt;
    for (const QString& onek : ayar.onekler) {
        if (!kod.startsWith(onek)) continue;
        // With prefix "27" and 5 product digits the value takes 12-2-5 = 5 digits:
        // "27|12345|01250|check" gives part "12345" and value 1250. A 3-digit prefix with 7
        // product digits leaves 2, and the code is refused without trying later prefixes.
        const int degerHane = 12 - int(onek.size()) - ayar.urunHane;
        if (degerHane < 3) return std::nullopt;
        Kod k;
        k.onek = onek;
        k.urunParcasi = kod.mid(onek.size(), ayar.urunHane);
        k.deger = kod.mid(onek.size() + ayar.urunHane, degerHane).toLongLong();
        k.tur = ayar.deger(onek);
        return k;
    }
    return std::nullopt;
}

QStringList kodAdaylari(const QString& urunParcasi)
{
    QStringList out{urunParcasi};
    qsizetype i = 0;
    while (i + 1 < urunParcasi.size() && urunParcasi[i] == QLatin1Char('0')) ++i;
    if (i > 0) out << urunParcasi.mid(i);
    return out;
}

std::optional<Bulunan> bul(const QString& metin, const Ayarlar& ayar, const Arama& barkodla, const Arama& koduyla)
{
    const QString kod = metin.trimmed();
    if (kod.isEmpty()) return std::nullopt;
    // The exact barcode is tried first, so a maker's code beginning with a scale prefix is not
    // decoded as a scale code.
    if (const auto i = barkodla(kod)) return Bulunan{*i, std::nullopt};
    const auto k = coz(kod, ayar);
    if (!k) return std::nullopt;
    for (const QString& aday : kodAdaylari(k->urunParcasi))
        if (const auto i = koduyla(aday)) return Bulunan{*i, k};
    return std::nullopt;
}

std::optional<Bulunan> listedeBul(const QList<Urunler>& urunler, const QString& kod, const Ayarlar& ayar)
{
    auto ara = [&urunler](QString Urunler::*alan) {
        return [&urunler, alan](const QString& aranan) -> std::optional<int> {
            for (int i = 0; i < urunler.size(); ++i)
                if (urunler.at(i).*alan == aranan) return i;
            return std::nullopt;
        };
    };
    return bul(kod, ayar, ara(&Urunler::u_barkod), ara(&Urunler::u_kodu));
}

bool tartili(const QString& birim) { return birim.trimmed().compare(kKg, Qt::CaseInsensitive) == 0; }

double ucBasamak(double v) { return std::round(v * 1000.0) / 1000.0; }

QString kgMetni(double kg)
{
    // The money form's grouping with three decimals: 1234.5 -> 1.234,500
    const double tam = std::trunc(ucBasamak(kg));
    // mid(2) drops the leading "0." of the fraction, e.g. 1234.5 gives "500"; abs keeps these
    // digits unsigned.
    QString gramlar = QString::number(std::abs(ucBasamak(kg) - tam), 'f', 3).mid(2);
    QString grup = vura::fmt::moneyTr(tam);
    grup.chop(3);  // ",00"
    // For -0.25 the whole part truncates to 0, which carries no sign, so the minus is added here
    // when grams remain.
    if (kg < 0 && tam == 0 && gramlar != QStringLiteral("000")) grup.prepend(QLatin1Char('-'));
    return grup + QLatin1Char(',') + gramlar + QLatin1Char(' ') + kKg;
}

QString miktarMetni(double miktar, const QString& birim)
{
    return tartili(birim) ? kgMetni(miktar) : vura::fmt::doubleText(miktar);
}

PaketSonucu paket(const Urunler& u, const Kod& k, const QString& doviz)
{
    if (!tartili(u)) return {std::nullopt, kTartiliDegil + u.u_adi};
    if (k.deger <= 0) return {std::nullopt, kMiktarYok};
    if (k.tur == Deger::Gram) return {Paket{ucBasamak(double(k.deger) / 1000.0), std::nullopt}, {}};
    const QString tl = QStringLiteral("TRY");
    if (u.u_doviz != tl || doviz != tl) return {std::nullopt, kFiyatTlOlmali};
    // Written as !(> 0) so a NaN price is refused too.
    if (!(u.u_satis > 0)) return {std::nullopt, kBirimFiyatYok};
    const double tutar = double(k.deger) / 100.0;
    // 1875 kuruş at 25 per kg gives 18.75 / 25 = 0.75 kg; 1 kuruş at 50 per kg rounds to 0.000 and
    // is refused below.
    const double kg = ucBasamak(tutar / u.u_satis);
    if (kg <= 0) return {std::nullopt, kMiktarYok};
    return {Paket{kg, tutar}, {}};
}

} // namespace terazi
