#pragma once
// The count report's rules without any widget: the selected day as text, the date
// button, the count sheet's title and file name, and the grid and PDF cells of a record.
#include "sayimlar.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace sayim_rapor {

inline const QString kBaslik = QStringLiteral("SAYIM RAPORU");
inline const QString kGetir = QStringLiteral("SAYIM GETİR");
inline const QString kPdfOlustur = QStringLiteral("PDF OLUŞTUR");
inline const QDate kEnErken{2000, 1, 1};
inline const QDate kEnGec{2101, 1, 1};
inline const QStringList kSutunlar{QStringLiteral("Barkod"), QStringLiteral("Ad"), QStringLiteral("Miktar"),
                                   QStringLiteral("Sayım Miktarı")};
// The count sheet's header keeps the printed form's own spelling.
inline const QStringList kPdfSutunlar{QStringLiteral("Barkod"), QStringLiteral("Ad"), QStringLiteral("Miktar"),
                                      QStringLiteral("Siparis")};

QString tarihMetni(const QDate& d);        // 2025-03-07
QString tarihButonu(const QString& tarih); // "Sayım Tarihi Seç : 2025-03-07"
QString pdfBasligi(const QString& tarih);  // "2025-03-07 Sayım Fişi"
QString pdfDosyasi(const QString& tarih);  // "/2025-03-07Sayım.pdf"

// barkod, adi, stock at the count, counted quantity (numbers as 12.0).
QStringList hucreler(const Sayimlar& kayit);

} // namespace sayim_rapor
