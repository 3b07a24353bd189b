#pragma once
// The figures of the sales picture without widgets: revenue per day and currency from the
// sales ("ÇIKIŞ", not cancelled) of a date range, the best-selling products by quantity,
// and the day totals in Turkish number forms. Amounts stay in each sale's own currency
// (no rate is stored with a movement, so nothing is converted).
#include "hareketler.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace satis_grafigi {

inline const QString kBaslik = QStringLiteral("Satış Grafiği");

struct UrunAdedi {
    qint64 urun = 0;
    QString ad;
    double miktar = 0;
};

struct Ozet {
    QList<QDate> gunler;                        // the days of the bars, rising
    QStringList dovizler;                       // TRY, USD, EUR, GBP first, then others by code
    QMap<QString, QMap<QDate, double>> ciro;    // currency -> day -> revenue
    QList<UrunAdedi> enCokSatan;                // by quantity, most first (ties by name)
};

// The day of a movement's h_tarih ("2024-03-05 14:07:09.123" or with a "T"); invalid when unreadable.
QDate gunu(const QString& tarih);

// Every day from `bas` to `bit` when both are valid and at most 93 days apart (a day
// without a sale shows as no bar); otherwise only the days that had a sale.
Ozet ozetle(const QList<Hareketler>& hareketler, const QDate& bas = {}, const QDate& bit = {}, int ilk = 10);

// "1.234,50 ₺" ($, €, £; any other currency with its code).
QString tutarMetni(double tutar, const QString& doviz);
// One text per day with a sale: "05.03.2026: 1.234,50 ₺ · 12,00 $".
QStringList gunToplamlari(const Ozet& o);

} // namespace satis_grafigi
