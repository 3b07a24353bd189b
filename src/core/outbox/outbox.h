#pragma once
// The durable outbox: writes of a sale or a stock receipt are recorded on disk in one
// transaction before the screen reports success, then sent; a write the server has not
// taken stays recorded until it has.
//
// - The file is an SQLite database (WAL, synchronous FULL) in the user's application
//   data folder ($VURA_OUTBOX_FILE overrides the path). Each user has a queue of their
//   own; only the logged-in user's queue is sent, since the session token lives only in
//   memory.
// - Every write carries an Idempotency-Key made when it was recorded, so sending it again
//   after a lost reply or a restart applies it once.
// - Outcomes: done -> removed; transport failure, 5xx, 408, 429 -> kept and sent again
//   with back-off; 401 -> kept until the user logs in again (a new session token, or
//   setKullanici); any other
//   refusal -> kept as failed (shown, sent again only when the owner asks: retryNow or
//   tekrarDene; discarded only by sil). A 422 means the key stands for another write on
//   the server (a cloned till, a restored outbox file): that write is sent again, when
//   the owner asks, under a new key. A failed stock difference is never sent again by
//   itself: a count or a hand correction made since would be undone by it.
// - Writes of one product go out in the order they were recorded; different products
//   go out side by side. A counted stock (Tur::Adet) is an absolute setting recorded
//   behind the product's waiting writes, so the counted figure is the last word.
// - A sale or a receipt (Tur::Satis) is one write holding all its lines. It holds every
//   product of it: it waits behind earlier writes of any of its products, and later
//   writes of those products wait behind it. It goes as one HareketlerKaydet, stored
//   whole or not at all under the record's key. Where the server has no such request
//   (404; remembered for the server address until the next login), and for a sale the
//   server refuses (one bad line must not keep the good ones from the stock; not a 422,
//   which is held whole and shown as "Bu işlem sunucuda başka bir işlemle karışıyor"), its lines
//   go as the separate writes of before: for each line its stock difference, then its
//   movement, each under the record's key with the line's index. Every answered one is
//   kept in the record at once, so a send that stops part way sends only the rest later,
//   and once a line went alone the record never goes as one request again. A sale's
//   payment ("odeme") is kept in its record and sent beside its lines; a sale refused for
//   its payment (400 {"hata": "odeme"}) is kept as failed with that reason and never goes
//   line by line (its lines are fine; the payment is what the owner must look at). Sent
//   line by line, the payment stays on the till only.
// - A count's record (Tur::Sayim, SayimEkle) is ordered with the count's stock setting
//   of the same product; a refusal is kept as failed like any other write, but is no
//   stock difference (basarisizVar leaves it out).
// - A counted product (Tur::SayimUygula) is one write: our server applies it in one
//   request (SayimUygula) from the stock it holds when it arrives. Where the server has
//   no such request (404; remembered for the server address until the next login) the
//   product is read afresh when the write's turn comes (behind the product's earlier
//   writes), and the stock setting, the difference movement and the count line go one by
//   one from that read, each under the record's key with its index; the read and every
//   answered step are kept in the record, so a send that stops part way goes on from
//   there with the same figures.

#include "result.h"
#include "sayimlar.h"
#include "surumlu_yazim.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace vura::outbox {

enum class Tur { Urun, Hareket, Adet, Satis, Sayim, SayimUygula };

// One write to record.
struct Yazim {
    Tur tur = Tur::Hareket;
    qint64 urunId = 0;
    QString urunAdi;
    double miktar = 0;  // what the list shows: the quantity sold, received or changed
    api::UrunDegisikligi degisiklik;   // Tur::Urun
    api::GuncelleyenEkran ekran = api::GuncelleyenEkran::HizliSatis;
    Json hareket;                      // Tur::Hareket: the complete movement object
                                       // Tur::Adet: `miktar` is the counted stock
    QList<Json> hareketler;            // Tur::Satis: the movement objects of its lines
    Json odeme;                        // Tur::Satis: the sale's payment ("odeme"), null for none
    Json sayim;                        // Tur::Sayim: the count record (its s_tarih kept)
                                       // Tur::SayimUygula: the count to apply

    // A stock difference (sale: minus the quantity; receipt: plus).
    static Yazim stok(qint64 urunId, const QString& urunAdi, double fark, api::GuncelleyenEkran ekran);
    // A movement object as hareketNesnesi made it, its h_tarih the moment of the sale.
    static Yazim hareketKaydi(const Json& hareket);
    // A counted stock, set absolutely (request 17; prices untouched).
    static Yazim adet(qint64 urunId, const QString& urunAdi, double sayilan);
    // A whole sale ("ÇIKIŞ" lines) or receipt ("GİRİŞ"): the movement objects as
    // hareketNesnesi made them; `ekran` names who writes the stock where the lines go
    // one by one.
    // `odeme`, when given, is kept in the same record and goes with the sale where the
    // server takes it.
    static Yazim satis(const QList<Json>& hareketler, api::GuncelleyenEkran ekran, const Json& odeme = {});
    // A count record as the count sends it (SayimEkle).
    static Yazim sayimKaydi(const Sayimlar& sayim);
    // A counted product, applied from the server's stock at delivery; `tarih` in the
    // plain form dates the count line and its movement.
    static Yazim sayimUygula(qint64 kullaniciId, qint64 urunId, const QString& urunAdi, const QString& barkod,
                             double sayilan, const QString& tarih);
};

// What a write does to a product's stock until the till's copy shows the server having it.
struct StokEtkisi {
    qint64 urunId = 0;
    std::optional<double> ayar;  // a counted or stated stock
    double fark = 0;             // then added (a sale's minus, a receipt's plus)
};

// One recorded write as the waiting-writes list shows it.
struct Kayit {
    qint64 id = 0;
    Tur tur = Tur::Hareket;
    qint64 urunId = 0;
    QString urunAdi;
    double miktar = 0;
    QDateTime zaman;      // when it was recorded
    bool basarisiz = false;
    int deneme = 0;       // sends tried so far
    QString sonHata;      // empty until a send failed
    QString islem;        // "Stok güncelleme", "Ürün güncelleme", "Hareket: Hızlı satış"...
    // Tur::Satis: its lines, and how many of them have gone one by one so far. urunId is
    // its first product, urunAdi its products' names, miktar its quantities' sum.
    int satirlar = 0;
    int gonderilen = 0;
};

class Outbox : public QObject {
    Q_OBJECT
public:
    // The program's outbox in the application data folder (opened on first use).
    static Outbox& instance();

    explicit Outbox(const QString& file, QObject* parent = nullptr);
    ~Outbox() override;

    bool isOpen() const { return m_open; }
    QString file() const { return m_file; }

    // The user whose queue is sent; 0 stops sending. Called after every login (a 401
    // waits for it) and at logout.
    void setKullanici(qint64 kullaniciId);
    qint64 kullanici() const { return m_kullanici; }

    // Records all writes in one transaction, then starts sending them; gives their ids.
    // A failure means nothing was recorded (the file could not be written); the caller
    // must not report the sale as done.
    Result<QList<qint64>> kaydet(qint64 kullaniciId, const QList<Yazim>& yazimlar);
    // How many of these writes are still held (waiting or failed).
    int kalan(const QList<qint64>& ids) const;

    // Counts of the current user's queue.
    int bekleyen() const;
    int basarisiz() const;
    int toplam() const { return bekleyen() + basarisiz(); }
    // Of any user (the question before logout or account deletion names the user).
    int toplam(qint64 kullaniciId) const;
    QList<Kayit> liste() const;  // the current user's, oldest first

    // Drops a user's whole queue: only after the account itself was deleted on the
    // server, when none of its writes can ever be applied.
    void unut(qint64 kullaniciId);

    // Failed writes back to waiting, back-off forgotten, everything sent now.
    void retryNow();
    // One write of the current user (failed or waiting) sent now.
    void tekrarDene(qint64 id);
    // Discards one failed write of the current user (the owner confirmed it); a write
    // still waiting is never discarded. True when it was removed.
    bool sil(qint64 id);
    // The stock effects of the user's writes the copy may not show yet, in the order they
    // were recorded: every write kept (waiting or failed), then those delivered since the
    // copy was last refreshed (teslimEdilenleriBirak drops them).
    QList<StokEtkisi> stokEtkileri(qint64 kullaniciId) const;
    // Raised by every delivered write: a refresh that began at this number has them.
    quint64 teslimSayaci() const { return m_teslimSayaci; }
    // Drops the delivered writes up to `sayac` (a refresh that began then has ended).
    void teslimEdilenleriBirak(qint64 kullaniciId, quint64 sayac);
    // Whether a write of this product is kept as failed for the user.
    bool basarisizVar(qint64 kullaniciId, qint64 urunId) const;
    // Back-off between rounds after a transport or server failure (tests shorten it).
    void setBackoff(int minMs, int maxMs);
    // True while no send is out (tests wait for it).
    bool idle() const { return m_inFlight.isEmpty(); }
    // Called after each line's write of a sale sent one by one was answered and kept
    // (record id, the write's index: line * 2, + 1 for its movement). Tests stop the
    // server at a chosen point.
    std::function<void(qint64, int)> adimSonrasi;

signals:
    // The counts or the list changed.
    void changed();
    // A write the till had reported done was refused by the server (kept as failed):
    // the text to announce at once (metin::reddedildi).
    void reddedildi(const QString& duyuru);

private:
    struct Row;
    void open();
    void pump();
    void sendNow();
    QCoro::Task<void> send(Row row);
    QCoro::Task<api::TeslimSonucu> sendSatis(const Row& row);
    QCoro::Task<api::TeslimSonucu> sendSayimUygula(const Row& row);
    QCoro::Task<api::TeslimSonucu> satirSatir(const Row& row);
    QCoro::Task<api::TeslimSonucu> urunZinciri(qint64 id, QString anahtar, std::shared_ptr<Json> veri,
                                               QList<int> adimlar);
    void adimKaydet(qint64 id, const Json& veri);
    void finish(const Row& row, const api::TeslimSonucu& sonuc);
    void scheduleRetry();
    int count(qint64 kullaniciId, int durum) const;

    QString m_file;
    QString m_connection;
    bool m_open = false;
    qint64 m_kullanici = 0;
    bool m_waitingForLogin = false;
    QSet<qint64> m_inFlight;          // row ids being sent
    QSet<qint64> m_busyProducts;      // products with a write being sent
    // Writes delivered together share the product list a plain server is read through.
    std::optional<api::OrtakListe> m_ortakListe;
    QTimer m_retry;
    QTimer m_loginWatch;              // while a 401 waits: has a new session begun?
    QString m_expiredToken;
    int m_minDelay = 1000;
    int m_maxDelay = 60000;
    int m_delay = 1000;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    struct Teslim {
        qint64 kullanici = 0;
        quint64 sayac = 0;
        QList<StokEtkisi> etkiler;
    };
    QList<Teslim> m_teslimEdilen;
    quint64 m_teslimSayaci = 0;
};

// The texts the screens show.
namespace metin {
// "Bekleyen işlem: 3"
QString gosterge(int n);
// "Gönderilemeyen: 1"
QString gonderilemeyen(int n);
// "Satış sunucuda reddedildi: Ayran — ürün silinmiş": the write's kind ("Satış", "Giriş",
// "Sayım", "İşlem" by its kind and its movements' description), its products, the reason.
QString reddedildi(Tur tur, const QString& aciklama, const QString& urunAdi, const QString& neden);
// Added to the logout and account deletion questions while writes wait: "3 işlem ...".
QString uyari(int n);
inline const QString kaydedilemedi = QStringLiteral("İşlem kaydedilemedi, satış yapılmadı: ");
// A sale whose key the server holds for another write (422).
inline const QString karisiyor = QStringLiteral("Bu işlem sunucuda başka bir işlemle karışıyor");
// A sale whose payment the server refused.
inline const QString odemeReddi = QStringLiteral("Satışın ödeme bilgisi sunucuda reddedildi");
} // namespace metin

} // namespace vura::outbox
