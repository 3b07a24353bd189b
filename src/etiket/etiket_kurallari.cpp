/*
 * Holds the label rules apart from drawing. Ayarlar reads and writes the layout in the
 * preferences. etiketi turns a product into label texts, and etiketler repeats it once per
 * requested copy. sayfaMm, sayfaBasina and yeri give the page size, the labels per page and the
 * millimetre slot of a label on its page; etiket_cizimi's ciz uses all three.
 */
#include "etiket_kurallari.h"

#include "format.h"
#include "platform/preferences.h"
#include "satis/fis_kurallari.h"
#include "satis/terazi_barkodu.h"

namespace etiket {

namespace {
// A4 portrait, in millimetres.
constexpr double kA4Genislik = 210;
constexpr double kA4Yukseklik = 297;
}

// A stored value outside its range, or of the wrong type, is ignored and the struct's default is
// kept, e.g. a width of 10 mm.
Ayarlar Ayarlar::oku()
{
    Ayarlar a;
    auto& p = Preferences::instance();
    a.yazici = p.getString(kYaziciAnahtari).value_or(QString());
    // Only the exact text "a4" selects A4; any other or missing value leaves the default.
    if (p.getString(kDuzenAnahtari).value_or(QString()) == QLatin1String("a4")) a.duzen = Duzen::A4;
    // Both bounds are inclusive.
    auto olcu = [&p](const QString& k, double& v, double enAz, double enCok) {
        if (const auto x = p.getDouble(k); x && *x >= enAz && *x <= enCok) v = *x;
    };
    olcu(kGenislikAnahtari, a.genislikMm, 20, 150);
    olcu(kYukseklikAnahtari, a.yukseklikMm, 15, 150);
    olcu(kKenarAnahtari, a.kenarMm, 0, 40);
    // Counts must be between 1 and their maximum (6 columns, 16 rows), so values read here never
    // make yeri divide by zero.
    auto sayi = [&p](const QString& k, int& v, int enCok) {
        if (const auto x = p.getInt(k); x && *x >= 1 && *x <= enCok) v = int(*x);
    };
    sayi(kSutunAnahtari, a.sutun, 6);
    sayi(kSatirAnahtari, a.satir, 16);
    return a;
}

void Ayarlar::yaz() const
{
    auto& p = Preferences::instance();
    p.setString(kYaziciAnahtari, yazici);
    // Writes "a4" or "rulo"; oku reads back only "a4".
    p.setString(kDuzenAnahtari, duzen == Duzen::A4 ? QStringLiteral("a4") : QStringLiteral("rulo"));
    p.setDouble(kGenislikAnahtari, genislikMm);
    p.setDouble(kYukseklikAnahtari, yukseklikMm);
    p.setInt(kSutunAnahtari, sutun);
    p.setInt(kSatirAnahtari, satir);
    p.setDouble(kKenarAnahtari, kenarMm);
}

Sembol sembol(const QString& kod)
{
    if (kod.isEmpty()) return Sembol::Yok;
    // A 13-digit code with a wrong check digit, or any 12-digit code, falls through to Code128.
    if (kod.size() == 13 && terazi::gecerliGtin(kod)) return Sembol::Ean13;
    if (kod.size() == 8 && terazi::gecerliGtin(kod)) return Sembol::Ean8;
    return Sembol::Code128;
}

Etiket etiketi(const Urunler& u)
{
    const QString isaret = satis::paraIsareti(u.u_doviz);
    auto fiyat = [&isaret](double v) { return vura::fmt::moneyTr(v) + QLatin1Char(' ') + isaret; };
    Etiket e;
    e.ad = u.u_adi.trimmed();
    e.fiyat = fiyat(u.u_satis);
    // Only a positive price that differs from the normal one counts, so 0 or an equal price leaves
    // the field empty and one price is drawn.
    if (u.u_kampanyali_fiyat > 0 && u.u_kampanyali_fiyat != u.u_satis) e.kampanyaFiyati = fiyat(u.u_kampanyali_fiyat);
    e.birim = u.u_birim.trimmed();
    e.barkod = u.u_barkod.trimmed();
    return e;
}

QList<Etiket> etiketler(const QList<QPair<Urunler, int>>& urunler)
{
    QList<Etiket> out;
    for (const auto& [u, adet] : urunler)
        for (int i = 0; i < adet; ++i) out << etiketi(u);
    return out;
}

QSizeF sayfaMm(const Ayarlar& a)
{
    return a.duzen == Duzen::A4 ? QSizeF(kA4Genislik, kA4Yukseklik) : QSizeF(a.genislikMm, a.yukseklikMm);
}

// A roll holds one label per page.
int sayfaBasina(const Ayarlar& a) { return a.duzen == Duzen::A4 ? a.sutun * a.satir : 1; }

QRectF yeri(const Ayarlar& a, int n)
{
    // On a roll the label fills the page and n is ignored.
    if (a.duzen == Duzen::Rulo) return QRectF(0, 0, a.genislikMm, a.yukseklikMm);
    const double w = (kA4Genislik - 2 * a.kenarMm) / a.sutun;
    const double h = (kA4Yukseklik - 2 * a.kenarMm) / a.satir;
    // With a 10 mm margin, 3 columns and 8 rows, w = 63.33 and h = 34.625. Label n = 4 is in
    // column 1, row 1, at (73.33, 44.625).
    return QRectF(a.kenarMm + (n % a.sutun) * w, a.kenarMm + (n / a.sutun) * h, w, h);
}

} // namespace etiket
