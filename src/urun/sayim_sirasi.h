#pragma once
// The stock count's rules without any widget: the count rows, the count-quantity entry,
// the checks of "SAYIMI BİTİR" and the sequence of "EVET" that stores the count, sets the
// counted stocks and records their movements, strictly one request after another.
//
// The sequence keeps a ledger of what it has stored. A run that stopped at a failing
// request is resumed by the next run: the count records, stock settings and movements
// already stored are not sent again. When the rows changed in between, the next run is
// planned afresh from the current rows against that ledger: differences are taken from the
// stock the server holds now, so no movement is booked twice.
//
// The stock settings and movements go through the outbox, behind the writes of the same
// product still waiting there (a sale recorded before the count is applied before the
// counted figure, never on top of it); a step counts as stored once it is recorded there.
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

// A weighed package scanned in the count: its kilograms are added to the product's counted
// quantity (a new row counts it alone), kept to grams. Gives the row.
int paketSay(QList<SayimTablosu>& satirlar, const Urunler& urun, double kg);

// What "SAYIMI BİTİR" may do.
enum class BitirKarari { UrunYok, MiktarBos, Onayla };
BitirKarari bitirKarari(const QList<SayimTablosu>& satirlar);

// One request of the sequence.
struct Adim {
    enum class Tur { SayimKaydi, StokAyari, Hareket };
    Tur tur = Tur::SayimKaydi;
    qint64 urunId = 0;
    Sayimlar kayit;                    // SayimKaydi (s_tarih filled when recorded)
    double yeniStok = 0;               // StokAyari
    vura::api::HareketGirdisi hareket; // Hareket (h_tarih filled when sent)
    double hareketSonrasi = 0;         // Hareket: the stock the movement leads to
};

class SayimSirasi {
public:
    // The requests the next run sends for these rows, in order: count records for every
    // row (only when some count differs), then for each gain its stock setting and
    // movement, then the same for each loss. Steps already stored are left out.
    QList<Adim> plan(const QList<SayimTablosu>& satirlar, qint64 kullaniciId) const;

    // Stores the plan one step after another and stops at the first failure, which it
    // gives back: count records, stock settings and movements are recorded in the outbox
    // (a count record the server refuses is kept there as failed and shown). Nothing is
    // stored when a counted product has writes kept as failed (kGonderilemeyenVar, with
    // the product's name).
    QCoro::Task<vura::Status> calistir(QList<SayimTablosu> satirlar, qint64 kullaniciId);

    // The outbox the count records, stock settings and movements go to (the program's
    // own when null).
    vura::outbox::Outbox* outbox = nullptr;

    // Called after each stored step (tests stop the server at a chosen point).
    std::function<void(const Adim&)> adimSonrasi;

private:
    struct Kayit {
        std::optional<double> sayim;       // s_miktar of the count record stored
        std::optional<double> sunucuStok;  // stock set by this count
        std::optional<double> hareketliStok;  // stock the recorded movements lead to
        QString adi;
        double fiyat = 0;
    };
    QHash<qint64, Kayit> m_defter;
};

} // namespace sayim
