#pragma once
// The product editor's rules without any widget: its texts, the field rules, the values
// an add, its movement and an update send, the barcode maker and the VAT in an amount.
#include "api.h"
#include "urunler.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace yeni_urun {

inline const QString kBaslik = QStringLiteral("YENİ ÜRÜN TANITIM");
inline const QString kBarkod = QStringLiteral("Barkod Okut");
inline const QString kUrunKodu = QStringLiteral("Ürün Kodu...");
inline const QString kUrunAdi = QStringLiteral("Ürün Adı...");
inline const QString kBirimSeciniz = QStringLiteral("Birim Seçiniz");
inline const QString kGrupSeciniz = QStringLiteral("Grup Seçiniz");
inline const QString kMiktar = QStringLiteral("Ürün Miktar...");
inline const QString kMaliyet = QStringLiteral("Ürün Maliyet...");
inline const QString kFiyat = QStringLiteral("Ürün Fiyat...");
inline const QString kKampanya = QStringLiteral("Kampanyalı Fiyat...");
inline const QString kAciklama = QStringLiteral("Açıklama");
inline const QString kKdvOrani = QStringLiteral("KDV Oranı :");
inline const QString kKaydet = QStringLiteral("KAYDET");

inline const QString kAdGirin = QStringLiteral("Lütfen Ürün Adınızı Giriniz");
inline const QString kMiktarGirin = QStringLiteral("Lütfen Ürün Miktarını Giriniz");
inline const QString kFiyatGirin = QStringLiteral("Lütfen Ürün Fiyatını Giriniz");
// A number the server could not take (a comma, a letter): said under the field.
inline const QString kSayiDegil = QStringLiteral("Geçerli bir sayı giriniz (ondalık ayırıcı nokta: 12.5)");

inline const QString kKayitYapildi = QStringLiteral("Ürün kaydı yapıldı");
inline const QString kGuncellendi = QStringLiteral("Ürün Güncellemesi yapıldı");
inline const QString kTaramaIptal = QStringLiteral("Barkod tarama iptal edildi veya barkod bulunamadı.");
inline const QString kGrupEkle = QStringLiteral("Grup Ekle");
inline const QString kGrupAdi = QStringLiteral("Grup Adı...");
inline const QString kGrupEklendi = QStringLiteral("Grup Eklendi");
inline const QString kGrupEklenemedi = QStringLiteral("Grup eklenemedi");
inline const QString kGrupSilSoruEki = QStringLiteral(" kategorisini silmek istediğinizden emin misiniz?");
inline const QString kKategoriSilindi = QStringLiteral("Kategori silindi");
inline const QString kKategoriSilinemedi = QStringLiteral("Kategori silinemedi");
inline const QString kKameraYok = QStringLiteral("Bu bilgisayarda kamera bulunamadı");

inline const QString kBirimSec = QStringLiteral("Birim Seç");   // nothing chosen yet
inline const QString kVarsayilanBirim = QStringLiteral("Adet");
inline const QStringList kBirimler{QStringLiteral("kg"), QStringLiteral("adet")};

struct Doviz {
    QString kod;
    QString isaret;
};
const QList<Doviz>& dovizler();           // TRY, USD, EUR, GBP with their signs
inline const QList<double> kKdvOranlari{0.01, 0.1, 0.2};
// Whether a rate choice shows as selected for the current rate.
bool kdvSecili(double secenek, double oran);

// The form's values as typed.
struct Form {
    QString barkod, kodu, adi, miktar, maliyet, fiyat, kampanya, aciklama;
    QString birim = kBirimSec;
    QString doviz = QStringLiteral("TRY");
    qint64 kdv = 1;            // whole percent sent to the server
    qint64 kategori = 0;
    bool operator==(const Form&) const = default;
};

// Field rules of "KAYDET" (a field is empty only when it has no characters): errors by
// field ("adi", "miktar", "fiyat"); empty cost and campaign price become "0"; a unit still
// "Birim Seç" becomes "Adet". The form is changed in place.
QMap<QString, QString> kurallariUygula(Form& form);
// Fields whose text is not a decimal number with a point ("miktar", "maliyet", "fiyat",
// "kampanya"); nothing is sent while any is listed.
QStringList sayiOlmayanlar(const Form& form);

// Shortest decimal text that reads back as the same number, at least one decimal.
QString ondalikMetin(double v);
// The whole percentage sent for a rate fraction (0.2 -> 20).
qint64 kdvYuzdesi(double oran);

// The values of an add (u_id 0; date, list price and deletion mark are set by the API).
Urunler eklenecekUrun(const Form& form, qint64 kullaniciId);
// The opening-stock movement of a new product.
vura::api::HareketGirdisi acilisHareketi(const Form& form, qint64 urunId, qint64 kullaniciId);
// The write-back of an existing product.
vura::api::UrunGuncelleGirdisi guncelleme(const Form& form, qint64 urunId, qint64 kullaniciId);
// The form of a stored product.
Form formFromUrun(const Urunler& u);

// VAT contained in quantity × price at percentage p (prices include VAT).
double kdvTutari(double miktar, double fiyat, double yuzde);

// Eight decimal digits, each drawn uniformly; leading zeros occur. `rakam` gives 0..9
// (the ordinary generator when empty).
QString createBarkod(const std::function<int()>& rakam = {});

} // namespace yeni_urun
