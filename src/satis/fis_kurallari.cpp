/*
 * Builds the text rows of a sales slip and keeps the slip settings in the preferences.
 * fisSatirlari walks the sale lines once and takes every amount from satirTutari, so the line
 * amounts, the total and the VAT per rate from kdvToplamlari all rest on the same figure.
 * Quantities of weighed goods go through the scale's kg text, others through miktarMetni. The
 * paper width is only ever 58 or 80 and sets the characters a product name is cut to.
 */
#include "fis_kurallari.h"

#include "format.h"
#include "platform/preferences.h"
#include "terazi_barkodu.h"

#include <QMap>

namespace satis {

FisAyarlari FisAyarlari::oku()
{
    auto& p = Preferences::instance();
    FisAyarlari a;
    a.yazici = p.getString(kFisYaziciAnahtari).value_or(QString());
    a.otomatik = p.getBool(kFisOtomatikAnahtari).value_or(false);
    // Any stored width other than 58, or none at all, reads as 80; yaz writes by the same rule, so
    // the pair never holds a third width.
    a.genislikMm = p.getInt(kFisGenislikAnahtari).value_or(80) == 58 ? 58 : 80;
    return a;
}

void FisAyarlari::yaz() const
{
    auto& p = Preferences::instance();
    p.setString(kFisYaziciAnahtari, yazici);
    p.setBool(kFisOtomatikAnahtari, otomatik);
    p.setInt(kFisGenislikAnahtari, genislikMm == 58 ? 58 : 80);
}

int fisSutunu(int genislikMm)
{
    return genislikMm == 58 ? 30 : 42;
}

QString paraIsareti(const QString& doviz)
{
    if (doviz == kTRY) return QStringLiteral("₺");
    if (doviz == kUSD) return QStringLiteral("$");
    if (doviz == kEUR) return QStringLiteral("€");
    if (doviz == kGBP) return QStringLiteral("£");
    return doviz;
}

double icKdv(double tutar, qint64 oran)
{
    if (oran <= 0) return 0;
    // The VAT inside a gross amount: 118 at rate 18 gives 118 * 18 / 118 = 18. A rate of 0 or
    // below gives 0.
    return tutar * double(oran) / double(100 + oran);
}

namespace {

double satirTutari(const SatisTablosu& s)
{
    return s.basiliTutar ? s.satisTutar : s.satisMiktar * s.satisFiyat;  // a scale's printed amount stands
}

QString miktarMetni(double m)
{
    // 2 / 1,5: whole quantities without decimals, others in the Turkish form.
    if (m == std::floor(m) && std::abs(m) < 1e15) return QString::number(qint64(m));
    QString t = QString::number(m, 'f', 3);
    while (t.endsWith(QLatin1Char('0'))) t.chop(1);
    if (t.endsWith(QLatin1Char('.'))) t.chop(1);
    return t.replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

QList<KdvToplami> kdvToplamlari(const QList<SatisTablosu>& satirlar)
{
    // QMap keeps its keys sorted, so the rates come out in rising order, which is the order the
    // slip lists them.
    QMap<qint64, double> oranlar;
    for (const auto& s : satirlar)
        if (s.kdv > 0) oranlar[s.kdv] += icKdv(satirTutari(s), s.kdv);
    QList<KdvToplami> out;
    for (auto it = oranlar.cbegin(); it != oranlar.cend(); ++it) out.append({it.key(), it.value()});
    return out;
}

QList<slip_printer::Line> fisSatirlari(const FisGirdisi& g)
{
    using slip_printer::Line;
    const int sutun = fisSutunu(g.genislikMm);
    const QString isaret = paraIsareti(g.doviz);
    QList<Line> out;
    Line baslik;
    baslik.left = g.dukkan.trimmed();
    baslik.bold = true;
    baslik.center = true;
    // A blank shop name leaves out the heading row instead of printing an empty bold line.
    if (!baslik.left.isEmpty()) out << baslik;
    Line zaman;
    zaman.left = g.zaman.toString(QStringLiteral("dd.MM.yyyy"));
    zaman.right = g.zaman.toString(QStringLiteral("HH:mm"));
    out << zaman;
    Line cizgi;
    cizgi.rule = true;
    out << cizgi;

    double toplam = 0;
    for (const auto& s : g.satirlar) {
        Line ad;
        // Trimmed, cut to the column count (42 on 80 mm, 30 on 58 mm), then trimmed again so a cut
        // name does not end in a space.
        ad.left = s.satisUrunAdi.trimmed().left(sutun).trimmed();
        out << ad;
        Line miktar;
        miktar.left = QStringLiteral("  %1 x %2").arg(s.tartili || terazi::tartili(s.satisUrunBirim) ? terazi::kgMetni(s.satisMiktar) : miktarMetni(s.satisMiktar),
                                                           vura::fmt::moneyTr(s.satisFiyat));
        miktar.right = vura::fmt::moneyTr(satirTutari(s));
        out << miktar;
        toplam += satirTutari(s);
    }
    out << cizgi;
    for (const auto& k : kdvToplamlari(g.satirlar)) {
        Line kdv;
        // The literal % stays and %1 takes the rate: rate 18 gives "KDV %18".
        kdv.left = QStringLiteral("KDV %%1").arg(k.oran);
        kdv.right = vura::fmt::moneyTr(k.tutar) + QLatin1Char(' ') + isaret;
        out << kdv;
    }
    Line top;
    top.left = QStringLiteral("TOPLAM");
    top.right = vura::fmt::moneyTr(toplam) + QLatin1Char(' ') + isaret;
    top.bold = true;
    out << top;
    out << cizgi;
    Line alt;
    alt.left = kFisAltYazi;
    alt.center = true;
    out << alt;
    return out;
}

} // namespace satis
