#pragma once
// Shelf labels without any widget: what a label says (name, price with the currency's
// sign, campaign price, unit, barcode), which symbol draws a code, the label settings
// kept in the preferences, and where each label sits on a roll or an A4 sheet.
#include "urunler.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace etiket {

inline const QString kEtiketYazdir = QStringLiteral("ETİKET YAZDIR");
inline const QString kPdfDosyasi = QStringLiteral("/Etiketler.pdf");

// Preference keys: the label printer (the slip printer's sibling), the layout and its sizes.
inline const QString kYaziciAnahtari = QStringLiteral("etiket_yazici");
inline const QString kDuzenAnahtari = QStringLiteral("etiket_duzen");  // "rulo" or "a4"
inline const QString kGenislikAnahtari = QStringLiteral("etiket_genislik");
inline const QString kYukseklikAnahtari = QStringLiteral("etiket_yukseklik");
inline const QString kSutunAnahtari = QStringLiteral("etiket_sutun");
inline const QString kSatirAnahtari = QStringLiteral("etiket_satir");
inline const QString kKenarAnahtari = QStringLiteral("etiket_kenar");

enum class Duzen { Rulo, A4 };

struct Ayarlar {
    QString yazici;
    Duzen duzen = Duzen::Rulo;
    double genislikMm = 58;  // a roll's label
    double yukseklikMm = 40;
    int sutun = 3;           // an A4 sheet's labels
    int satir = 8;
    double kenarMm = 5;      // the sheet's margin on every side
    static Ayarlar oku();    // out-of-range values keep their default
    void yaz() const;
    bool operator==(const Ayarlar&) const = default;
};

enum class Sembol { Ean13, Ean8, Code128, Yok };
// EAN-13 / EAN-8 only for 13 / 8 digits with a valid check digit; any other code (the
// editor's generated eight digits, which carry none, included) Code 128; none for an
// empty code.
Sembol sembol(const QString& kod);

struct Etiket {
    QString ad;
    QString fiyat;          // "45,00 ₺"
    QString kampanyaFiyati; // empty without a campaign price; the normal price is struck through
    QString birim;
    QString barkod;
    bool operator==(const Etiket&) const = default;
};
Etiket etiketi(const Urunler& u);
// `adet` labels of each product, in order (a count below 1 gives none).
QList<Etiket> etiketler(const QList<QPair<Urunler, int>>& urunler);

// The page of one sheet or one roll label, in millimetres.
QSizeF sayfaMm(const Ayarlar& a);
// Labels on one page.
int sayfaBasina(const Ayarlar& a);
// Where the n-th label of a page sits, in millimetres (row by row on a sheet).
QRectF yeri(const Ayarlar& a, int n);

} // namespace etiket
