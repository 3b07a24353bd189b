/*
 * Turns movements into the chart's figures. ozetle keeps non-cancelled ÇIKIŞ movements with a
 * readable day inside the bounds. It adds each amount to its currency and day and each quantity to
 * its product. It then picks the bar days, orders the currencies and ranks the products.
 * tutarMetni and gunToplamlari turn the result into Turkish amount texts.
 */
#include "satis_grafigi_kurallari.h"

#include "fis_kurallari.h"
#include "format.h"

#include <algorithm>

namespace satis_grafigi {

QDate gunu(const QString& tarih)
{
    // Only the first ten characters are parsed, so both "2024-03-05 14:07" and "2024-03-05T14:07"
    // give the same day.
    return QDate::fromString(tarih.left(10), QStringLiteral("yyyy-MM-dd"));
}

namespace {

int dovizSirasi(const QString& d)
{
    const QStringList bilinen = satis::dovizler();
    const int i = int(bilinen.indexOf(d));
    // A currency that satis::dovizler() does not list gets that list's size, so it sorts after
    // every listed one.
    return i < 0 ? int(bilinen.size()) : i;
}

} // namespace

Ozet ozetle(const QList<Hareketler>& hareketler, const QDate& bas, const QDate& bit, int ilk)
{
    Ozet o;
    QMap<qint64, UrunAdedi> urunler;
    QList<QDate> satisGunleri;
    for (const auto& h : hareketler) {
        // Any non-zero h_iptal is left out here, not only 1.
        if (h.h_tip != hareket_tip::cikis || h.h_iptal != 0) continue;
        const QDate gun = gunu(h.h_tarih);
        if (!gun.isValid()) continue;
        // An invalid bound leaves that side open.
        if (bas.isValid() && gun < bas) continue;
        if (bit.isValid() && gun > bit) continue;
        o.ciro[h.h_doviz][gun] += h.h_tutar;
        if (!satisGunleri.contains(gun)) satisGunleri << gun;
        // operator[] adds the product on first sight. The first non-empty name seen is kept for
        // it.
        UrunAdedi& u = urunler[h.h_urun];
        u.urun = h.h_urun;
        if (u.ad.isEmpty()) u.ad = h.urun_adi;
        u.miktar += h.h_miktar;
    }
    // daysTo of at most 92 means at most 93 days counted inclusively. 1 March to 31 March gives 31
    // bars, sales or not. Longer, open or reversed ranges fall back to only the sale days, sorted.
    if (bas.isValid() && bit.isValid() && bas <= bit && bas.daysTo(bit) <= 92) {
        for (QDate d = bas; d <= bit; d = d.addDays(1)) o.gunler << d;
    } else {
        o.gunler = satisGunleri;
        std::sort(o.gunler.begin(), o.gunler.end());
    }
    // QMap keys come out by code, and the stable sort keeps that order among currencies of equal
    // rank, the same tie rule as the comparator.
    o.dovizler = o.ciro.keys();
    std::stable_sort(o.dovizler.begin(), o.dovizler.end(), [](const QString& a, const QString& b) {
        const int x = dovizSirasi(a), y = dovizSirasi(b);
        return x != y ? x < y : a < b;
    });
    o.enCokSatan = urunler.values();
    // Equal quantities are ordered by locale-aware name, so the top ten is the same on every run.
    std::sort(o.enCokSatan.begin(), o.enCokSatan.end(), [](const UrunAdedi& a, const UrunAdedi& b) {
        return a.miktar != b.miktar ? a.miktar > b.miktar : a.ad.localeAwareCompare(b.ad) < 0;
    });
    // A negative or zero ilk is not a special case: mid(0, ilk) then keeps nothing.
    if (o.enCokSatan.size() > ilk) o.enCokSatan = o.enCokSatan.mid(0, ilk);
    return o;
}

QString tutarMetni(double tutar, const QString& doviz)
{
    return vura::fmt::moneyTr(tutar) + QLatin1Char(' ') + satis::paraIsareti(doviz);
}

QStringList gunToplamlari(const Ozet& o)
{
    QStringList out;
    for (const QDate& gun : o.gunler) {
        QStringList parcalar;
        for (const QString& d : o.dovizler) {
            const QMap<QDate, double> gunler = o.ciro.value(d);
            const auto it = gunler.constFind(gun);
            // Only currencies with an entry on that day appear. A day with none yields no line at
            // all.
            if (it != gunler.constEnd()) parcalar << tutarMetni(*it, d);
        }
        if (parcalar.isEmpty()) continue;
        out << gun.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(": ") + parcalar.join(QStringLiteral(" · "));
    }
    return out;
}

} // namespace satis_grafigi
