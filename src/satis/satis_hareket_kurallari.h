#pragma once
// The rules of the sales movements report without widgets: the date texts, the type
// filters, the row source of its grid, the report totals and the cancellation request.
#include "hareketler.h"
#include "sayilar.h"
#include "widgets/data_grid.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace hareket_rapor {

inline const QString kHepsi = QStringLiteral("HEPSİ");
// The mark of a cancelled movement (h_iptal 1) in the grid and the report.
inline const QString kIptal = QStringLiteral("İPTAL");

// "2024-03-05"
QString tarihMetni(const QDate& d);
// "ÇIKIŞ"/"GİRİŞ": only that type, newest first (date texts compared as texts); "HEPSİ":
// all, in the reply's order.
QList<Hareketler> filtrele(const QList<Hareketler>& liste, const QString& tip);
bool iptalEdildi(const Hareketler& h);
// Sum of h_tutar; sum of the VAT contained in each h_tutar. A cancelled movement is money
// given back, so it is left out of both.
double toplamTutar(const QList<Hareketler>& liste);
double toplamKdv(const QList<Hareketler>& liste);
Sayilar iptalIstegi(const Hareketler& h);
// Whether a row opens the cancellation question (a tap, a key): only an outgoing movement
// that is not cancelled already.
bool iptalEdilebilir(const Hareketler& h);

// One Idempotency-Key per movement for the life of the screen: every try to cancel the
// same movement (a retry, the dialog opened again) sends the same key, so a reply lost
// after the server cancelled is answered with that cancellation, never a refusal.
class IptalAnahtarlari {
public:
    QString anahtar(qint64 hareketId);

private:
    QHash<qint64, QString> m_anahtarlar;
};

} // namespace hareket_rapor

// Cells "adi", "miktar" (number), "fiyat", "kdv" (integer), "doviz", "tutar", "tip",
// "aciklama"; prices and amounts with two decimals and a point. A cancelled movement's
// type reads "ÇIKIŞ (İPTAL)" (in the grid and the report) and its row is grey.
class HareketDataSource : public GridRowSource {
public:
    // Quantities of the products in `tartililar` (weighed goods) show as kilograms, 0,750 KG.
    explicit HareketDataSource(const QList<Hareketler>& liste, QSet<qint64> tartililar = {})
        : m_liste(liste), m_tartililar(std::move(tartililar)) {}
    QStringList cellNames() const override;
    int rowCount() const override { return int(m_liste.size()); }
    QVariant value(int row, int cell) const override;
    std::optional<QColor> foreground(int row, int cell) const override;

private:
    QList<Hareketler> m_liste;
    QSet<qint64> m_tartililar;
};

namespace hareket_rapor {
// The weighed products (unit KG) of the user's catalogue copy; empty while there is none.
QSet<qint64> tartiliUrunler(qint64 kullaniciId);
}
