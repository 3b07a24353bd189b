/*
 * Turns the selected day into the count report's texts and a count record into its four cells,
 * both quantities written through doubleText.
 */
#include "sayim_rapor_kurallari.h"

#include "format.h"

namespace sayim_rapor {

QString tarihMetni(const QDate& d) { return vura::fmt::dateOnly(d); }
QString tarihButonu(const QString& tarih) { return QStringLiteral("Sayım Tarihi Seç : ") + tarih; }
QString pdfBasligi(const QString& tarih) { return tarih + QStringLiteral(" Sayım Fişi"); }
// Date and "Sayım.pdf" are joined with no separator.
QString pdfDosyasi(const QString& tarih) { return QStringLiteral("/") + tarih + QStringLiteral("Sayım.pdf"); }

QStringList hucreler(const Sayimlar& k)
{
    return {k.s_barkod, k.s_urun_adi, vura::fmt::doubleText(k.s_miktar_vura), vura::fmt::doubleText(k.s_miktar)};
}

} // namespace sayim_rapor
