#pragma once
// The product list's rules without any widget: its texts, the search, the seven sort
// orders and the stock totals.
#include "urunler.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace urun_listesi {

inline const QString kBaslik = QStringLiteral("ÜRÜNLER");
inline const QString kAra = QStringLiteral("Ürün Ara...");
inline const QString kHata = QStringLiteral("Bir hata oluştu: ");
inline const QString kUrunYok = QStringLiteral("Ürün bulunamadı.");
inline const QString kToplamMaliyet = QStringLiteral("Toplam Maliyet :");
inline const QString kToplamSatis = QStringLiteral("Toplam Satış :");
inline const QString kToplamKar = QStringLiteral("Toplam Kâr :");
inline const QString kGuncelle = QStringLiteral("Güncelle");
inline const QString kSil = QStringLiteral("Sil");
inline const QString kSilSoru = QStringLiteral("Ürünü silmek istediğinize emin misiniz?");
inline const QString kToplamHata = QStringLiteral("Data getirilemedi: ");

// One entry of the sort menu.
struct Siralama {
    QString anahtar;
    QString baslik;
};
// The seven orders, in menu order ("none" first).
const QList<Siralama>& siralamalar();
inline const QString kSiralamaYok = QStringLiteral("none");

// Locale-independent Unicode lower case: a capital I becomes i, never the dotless ı.
QString kucukHarf(const QString& metin);

// The list as the screen searches it: the products and their lower-cased names, built
// once per list read.
struct AramaDizini {
    QList<Urunler> urunler;
    std::vector<QString> kucukAdlar;
};
AramaDizini dizinle(const QList<Urunler>& urunler);

// Positions (into dizin.urunler) of the products to show: those whose lower-cased name
// contains the lower-cased search text (all for an empty text), in the order of the sort
// key. Names compare by UTF-16 code units of their lower case; numbers numerically. An
// unknown key orders as "none" (by id).
std::vector<int> gorunenler(const AramaDizini& dizin, const QString& aramaKucuk, const QString& anahtar);

// Stock totals, amounts added as stored whatever their currency.
struct Toplamlar {
    double maliyet = 0;
    double satis = 0;
    double kar() const { return satis - maliyet; }
};
Toplamlar toplamlar(const QList<Urunler>& urunler);

// A card's lines.
QString adetSatiri(const Urunler& u);        // "Adet : 5.0"
QString fiyatSatiri(const Urunler& u);       // "Fiyat : 1.234,50"
QString dovizSatiri(const Urunler& u);       // "Para Birimi : TRY"

} // namespace urun_listesi
