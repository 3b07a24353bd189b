#pragma once
// The rules of the sales movements report without widgets: the date texts, the type
// filters, the row source of its grid, the report totals and the cancellation request.
#include "hareketler.h"
#include "sayilar.h"
#include "widgets/data_grid.h"

#include <QDate>
#include <QList>
#include <QString>

namespace hareket_rapor {

inline const QString kHepsi = QStringLiteral("HEPSİ");

// "2024-03-05"
QString tarihMetni(const QDate& d);
// "ÇIKIŞ"/"GİRİŞ": only that type, newest first (date texts compared as texts); "HEPSİ":
// all, in the reply's order.
QList<Hareketler> filtrele(const QList<Hareketler>& liste, const QString& tip);
// Sum of h_tutar; sum of the VAT contained in each h_tutar.
double toplamTutar(const QList<Hareketler>& liste);
double toplamKdv(const QList<Hareketler>& liste);
Sayilar iptalIstegi(const Hareketler& h);
// Only outgoing movements can be cancelled.
bool iptalEdilebilir(const Hareketler& h);

} // namespace hareket_rapor

// Cells "adi", "miktar" (number), "fiyat", "kdv" (integer), "doviz", "tutar", "tip",
// "aciklama"; prices and amounts with two decimals and a point.
class HareketDataSource : public GridRowSource {
public:
    explicit HareketDataSource(const QList<Hareketler>& liste) : m_liste(liste) {}
    QStringList cellNames() const override;
    int rowCount() const override { return int(m_liste.size()); }
    QVariant value(int row, int cell) const override;

private:
    QList<Hareketler> m_liste;
};
