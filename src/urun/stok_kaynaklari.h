#pragma once
// The grid row sources of the stock screens: the count rows (count screen), the stored
// count records (count report) and the products under the reorder threshold with their
// order quantities (reorder list).
#include "sayim_sirasi.h"
#include "sayimlar.h"
#include "siparis_kurallari.h"
#include "widgets/data_grid.h"

// Cells "barkod", "adi", "miktar" and "sayim" of the count rows, or "barkod", "adi",
// "miktar" (stock at the count) and "siparis" (counted) of stored count records.
class SayimDataSource : public ListRowSource {
public:
    explicit SayimDataSource(const QList<sayim::SayimTablosu>& satirlar);
    explicit SayimDataSource(const QList<Sayimlar>& kayitlar);
};

// Cells "barkod", "adi", "miktar" and "siparis"; the order cell is a text field that
// takes a decimal number and refuses anything else (the row keeps its quantity).
class UrunlerDataSource : public GridRowSource {
public:
    explicit UrunlerDataSource(QList<siparis::SiparisSatiri> satirlar);

    QStringList cellNames() const override;
    int rowCount() const override { return int(m_satirlar.size()); }
    QVariant value(int row, int cell) const override;
    QString text(int row, int cell) const override;
    bool setText(int row, int cell, const QString& text) override;

    const QList<siparis::SiparisSatiri>& satirlar() const { return m_satirlar; }

private:
    QList<siparis::SiparisSatiri> m_satirlar;
    QStringList m_yazilan;  // the order text last accepted per row; empty until one is
};
