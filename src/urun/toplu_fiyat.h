#pragma once
// Bulk price changes without widgets: reading the entered amount or percentage, planning
// the new sale prices of a group's products or of all products, and writing them product
// by product. Each product keeps its own currency (an amount of 5 lowers a USD price by
// 5 USD); a campaign price above 0 takes the same change as the sale price (so a campaign
// never ends above the price it discounts); results are rounded to two decimals.
#include "api.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace toplu_fiyat {

enum class Islem { TutarIndirim, TutarZam, YuzdeIndirim, YuzdeZam };

inline const QString kGecersizGirdi = QStringLiteral("Lütfen sıfırdan büyük bir sayı giriniz.");
inline const QString kKategoriSecin = QStringLiteral("Lütfen bir kategori seçiniz.");
inline const QString kDegisecekUrunYok = QStringLiteral("Fiyatı değişecek ürün yok.");
inline const QString kEksiFiyat = QStringLiteral("Bu işlem bazı ürünlerin fiyatını sıfırın altına düşürür; hiçbir fiyat değiştirilmedi.");

// The entered number: a point or a comma as decimal separator, surrounding blanks
// ignored, positive and finite; nullopt otherwise.
std::optional<double> girdiOku(const QString& metin);

// Rounded half away from zero on the decimal value as written (1.005 → 1.01).
double ikiBasamak(double deger);

// The new sale price (rounded) of one old price.
double yeniFiyat(double eski, Islem islem, double deger);

struct Degisiklik {
    Urunler urun;
    double eski = 0;
    double yeni = 0;
    // The campaign price before and after; both 0 when the product has no campaign.
    double eskiKampanya = 0;
    double yeniKampanya = 0;
    bool kampanyaVar() const { return eskiKampanya > 0; }
};

struct Plan {
    QList<Degisiklik> degisenler;       // products whose price changes, in list order
    QList<Degisiklik> eksiyeDusenler;   // a price or campaign price would end below zero:
                                        // the whole change is refused
    int kapsanan = 0;                   // products of the chosen group (or all)
    bool reddedildi() const { return !eksiyeDusenler.isEmpty(); }
};

// kategori: the group's id, or nullopt for all products.
Plan planla(const QList<Urunler>& urunler, std::optional<qint64> kategori, Islem islem, double deger);

// "Kola 1 L: 35,00 → 38,50 TRY", with the campaign price where there is one
// ("Çay 1 KG: 210,00 → 183,75; kampanya 199,00 → 174,13 TRY"), one line per product, at
// most `enFazla` lines.
QString ornekler(const QList<Degisiklik>& degisenler, int enFazla = 3);
// The confirmation's text: how many products change and a few examples.
QString onayMetni(const Plan& plan);

struct UygulamaSonucu {
    QList<Degisiklik> yazilan;            // written, in order
    std::optional<Degisiklik> basarisiz;  // the product whose write failed (the run stopped)
    QString hata;
    bool tamam() const { return !basarisiz.has_value(); }
};
// The result dialog's text.
QString sonucMetni(const UygulamaSonucu& s, int toplam);

// Writes the planned prices (sale and, where there is one, campaign) one product at a time
// with the editor's product update (the product's own id in the body), every other field
// as read. Stops at the first failure.
QCoro::Task<UygulamaSonucu> uygula(QList<Degisiklik> degisenler,
                                   std::function<void(int yazilan, int toplam)> ilerleme = {});

} // namespace toplu_fiyat
