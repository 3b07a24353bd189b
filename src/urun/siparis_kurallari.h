#pragma once
// The reorder list's rules without any widget: the rows built from the server's reply,
// the order quantity typed into a row's cell, the check before the PDF and the PDF's
// cells.
#include "urunler.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace siparis {

inline const QString kBaslik = QStringLiteral("SİPARİŞ LİSTESİ");
inline const QString kBosListe =
    QStringLiteral("Sipariş miktarından az ürün bulunamadı.\nAyarlardan sipariş miktarını değiştirebilirsiniz.");
inline const QString kMiktarGiriniz = QStringLiteral("Tüm ürünlere sipariş miktarı giriniz.");
inline const QString kPdfOlustur = QStringLiteral("PDF OLUŞTUR");
inline const QString kDosya = QStringLiteral("/SiparisListesi.pdf");
inline const QStringList kSutunlar{QStringLiteral("Barkod"), QStringLiteral("Ad"), QStringLiteral("Miktar"),
                                   QStringLiteral("Sipariş Miktarı")};
inline const QStringList kPdfSutunlar{QStringLiteral("Barkod"), QStringLiteral("Ad"), QStringLiteral("Miktar"),
                                      QStringLiteral("Sipariş")};

// One product under the threshold with the quantity to order.
struct SiparisSatiri {
    QString barkod;
    QString adi;
    double miktar = 0;   // stock
    double siparis = 0;  // order quantity; 0 until one is typed
    bool operator==(const SiparisSatiri&) const = default;
};

QList<SiparisSatiri> satirlar(const QList<Urunler>& urunler);

// The till's own products under the threshold, as the server picks them (stock below
// it, not marked deleted, by id): the list when the server cannot be reached.
QList<Urunler> esikAltindakiler(const QList<Urunler>& urunler, double esik);
// Whether a failed reorder read means the server could not be reached (no reply, a
// server error) rather than a refusal.
bool ulasilamadi(int httpStatus);

// A change of the row's order field: a decimal number (point as separator, a sign
// allowed) replaces the row's order quantity; anything else (empty, a comma) leaves it.
// True when the row changed.
bool siparisYaz(SiparisSatiri& satir, const QString& text);

// True when some row has no order quantity yet (0).
bool siparisMiktariBosVarMi(const QList<SiparisSatiri>& satirlar);

// The grid's read-only cells (barkod, adi, miktar as 4.0).
QStringList hucreler(const SiparisSatiri& satir);
// The PDF row: barcode, name, stock and order quantity (2 is written 2.0).
QStringList pdfHucreleri(const SiparisSatiri& satir);

} // namespace siparis
