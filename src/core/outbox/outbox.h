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
//   tekrarDene; discarded only by sil). A failed stock difference is never sent again by
//   itself: a count or a hand correction made since would be undone by it.
// - Writes of one product go out in the order they were recorded; different products
//   go out side by side. A counted stock (Tur::Adet) is an absolute setting recorded
//   behind the product's waiting writes, so the counted figure is the last word.

#include "result.h"
#include "surumlu_yazim.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>

namespace vura::outbox {

enum class Tur { Urun, Hareket, Adet };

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

    // A stock difference (sale: minus the quantity; receipt: plus).
    static Yazim stok(qint64 urunId, const QString& urunAdi, double fark, api::GuncelleyenEkran ekran);
    // A movement object as hareketNesnesi made it, its h_tarih the moment of the sale.
    static Yazim hareketKaydi(const Json& hareket);
    // A counted stock, set absolutely (request 17; prices untouched).
    static Yazim adet(qint64 urunId, const QString& urunAdi, double sayilan);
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
    // Whether a write of this product is kept as failed for the user.
    bool basarisizVar(qint64 kullaniciId, qint64 urunId) const;
    // Back-off between rounds after a transport or server failure (tests shorten it).
    void setBackoff(int minMs, int maxMs);
    // True while no send is out (tests wait for it).
    bool idle() const { return m_inFlight.isEmpty(); }

signals:
    // The counts or the list changed.
    void changed();

private:
    struct Row;
    void open();
    void pump();
    void sendNow();
    QCoro::Task<void> send(Row row);
    void finish(qint64 id, qint64 urunId, const api::TeslimSonucu& sonuc);
    void scheduleRetry();
    int count(qint64 kullaniciId, int durum) const;

    QString m_file;
    QString m_connection;
    bool m_open = false;
    qint64 m_kullanici = 0;
    bool m_waitingForLogin = false;
    QSet<qint64> m_inFlight;          // row ids being sent
    QSet<qint64> m_busyProducts;      // products with a write being sent
    QTimer m_retry;
    QTimer m_loginWatch;              // while a 401 waits: has a new session begun?
    QString m_expiredToken;
    int m_minDelay = 1000;
    int m_maxDelay = 60000;
    int m_delay = 1000;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The texts the screens show.
namespace metin {
// "Bekleyen işlem: 3"
QString gosterge(int n);
// Added to the logout and account deletion questions while writes wait: "3 işlem ...".
QString uyari(int n);
inline const QString kaydedilemedi = QStringLiteral("İşlem kaydedilemedi, satış yapılmadı: ");
} // namespace metin

} // namespace vura::outbox
