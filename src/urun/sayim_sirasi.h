#pragma once
// The stock count's rules without any widget: the count rows, the count-quantity entry,
// the checks of "SAYIMI BİTİR" and the sequence of "EVET" that applies the counts.
//
// Each counted product is one write in the outbox: the counted figure, applied by the
// server to the stock it holds when the write arrives (the count line keeps that stock,
// the difference movement goes from it), so a sale of this till queued before the count,
// or of another till landing meanwhile, is part of the difference and never booked twice.
// It waits behind the product's writes recorded before it. The sequence remembers which
// counts it has recorded: a run that stopped part way is resumed by the next run without
// recording a product's count twice; a count changed in between is recorded again and
// applied from the stock the first one left.
//
// A product with writes the server refused cannot be counted until they are sent or
// discarded.
#include "api.h"
#include "result.h"
#include "urunler.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vura::outbox {
class Outbox;
}

namespace sayim {

inline const QString kBaslik = QStringLiteral("SAYIM EKRANI");
inline const QString kYeniDialog = QStringLiteral("Sayım Miktarını Giriniz!");
inline const QString kMevcutOnEk = QStringLiteral("Ürün listede mevcut!\n");
inline const QString kGuncelleDialog = QStringLiteral("Sayım miktarını güncelle!");
inline const QString kSilOnay = QStringLiteral("Silmek İstediğinize Emin Misiniz?");
inline const QString kUrunEkleyin = QStringLiteral("ÖNCE ÜRÜN EKLEMESİ YAPINIZ");
inline const QString kMiktarBos = QStringLiteral("Sayım Miktarı Boş Olamaz");
inline const QString kOnay =
    QStringLiteral("Ürünlerin miktarları sayım miktarlarına göre güncellenecek.\nOnaylıyor musunuz?");
inline const QString kGuncellendi = QStringLiteral("Ürün Stokları Güncellendi");
inline const QString kAciklama = QStringLiteral("Sayım sonucu");
inline const QString kGiris = QStringLiteral("GİRİŞ");
inline const QString kCikis = QStringLiteral("ÇIKIŞ");
inline const QString kGonderilemeyenVar = QStringLiteral(
    "Bu ürün için gönderilemeyen işlemler var: önce Bekleyen İşlemler'den gönderin ya da silin.");

// One counted product, copied from the product when the row is made.
struct SayimTablosu {
    QString satisTarihi;
    qint64 satisUrunId = 0;
    QString satisUrunAdi;
    double satisMiktar = 0;   // stock as loaded; shown in the grid
    double eskiMiktar = 0;    // the same stock; the reference of the difference
    double satisFiyat = 0;
    double satisMaliyet = 0;
    double satisKampanya = 0;
    QString satisBarkod;
    QString satisUrunKod;
    QString satisUrunBirim;
    QString satisAciklama;
    qint64 satisUrunKategori = 0;
    qint64 satisUrunKullanici = 0;
    QString satisDoviz;
    double sayimAdet = 0;     // the counted quantity
    bool operator==(const SayimTablosu&) const = default;
};

SayimTablosu satirYap(const Urunler& urun, double sayimAdet);

// The four grid cells of a row: barkod, adi, miktar, sayim (numbers as 12.0).
QStringList hucreler(const SayimTablosu& satir);
inline const QStringList kSutunlar{QStringLiteral("Barkod"), QStringLiteral("Ad"), QStringLiteral("Miktar"),
                                   QStringLiteral("Sayım Miktarı")};

// The count typed into a count-quantity dialog: a decimal number with a point (blanks
// around it allowed, a sign allowed); nullopt for an empty text, a comma or anything else.
std::optional<double> miktarOku(const QString& text);

// Index of the row of product urunId, or -1.
int satirBul(const QList<SayimTablosu>& satirlar, qint64 urunId);

// What "SAYIMI BİTİR" may do.
enum class BitirKarari { UrunYok, MiktarBos, Onayla };
BitirKarari bitirKarari(const QList<SayimTablosu>& satirlar);

// One counted product the sequence records.
struct Adim {
    qint64 urunId = 0;
    QString urunAdi;
    QString barkod;
    double sayilan = 0;
};

class SayimSirasi {
public:
    // The counts the next run records for these rows, in their order: every row whose
    // count is not yet recorded, when some row's count differs from its stock as loaded;
    // nothing when none does.
    QList<Adim> plan(const QList<SayimTablosu>& satirlar, qint64 kullaniciId) const;

    // Records the plan in the outbox one count after another and stops at the first
    // failure, which it gives back (a count the server refuses later is kept there as
    // failed and shown). Nothing is recorded when a counted product has writes kept as
    // failed (kGonderilemeyenVar, with the product's name).
    QCoro::Task<vura::Status> calistir(QList<SayimTablosu> satirlar, qint64 kullaniciId);

    // The outbox the counts go to (the program's own when null).
    vura::outbox::Outbox* outbox = nullptr;

    // Called after each recorded count (tests stop the server at a chosen point).
    std::function<void(const Adim&)> adimSonrasi;

private:
    QHash<qint64, double> m_kaydedilen;  // the count recorded for each product
};

} // namespace sayim
