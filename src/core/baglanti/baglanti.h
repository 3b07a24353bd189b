#pragma once
// Whether the till is working without its server, and the way back.
//
// - Offline: after an offline login (the server could not be reached and the user was let
//   in by the verifier kept on this till), and whenever a request gets no HTTP reply or a
//   5xx (the API layer reports every exchange here). Online again when the server
//   answers: with a password held from an offline login only once the server has taken
//   that password again (a new session); otherwise at the first reply.
// - While a user is logged in and the till is offline, the server is tried in the
//   background with back-off (1 s doubling to 30 s, with jitter). With a password held
//   since the offline login the attempt is the login itself; it is held in memory only,
//   never written, and forgotten as soon as the server has answered it. Without one the
//   attempt is a read of the user's own record.
// - When the server takes the password: the new token is in place (the API layer set
//   it), the outbox sends the user's waiting writes, the catalogue refresher runs (never
//   awaited here), then `cevrimiciOldu`. When it refuses it (changed on the server
//   meanwhile): the password is forgotten and the session is reported ended
//   (SessionEvents::sessionEnded), which shows the re-login form.
// - A 429 waits at least as long as the server asked.
// - The catalogue copy is kept current whatever screen is shown: the refresher runs after
//   every online login and reconnect, every minute while online with a user logged in,
//   and once the outbox has delivered what waited. Against a server without the changes
//   request (the whole list is read each time) the minute's refresh runs at most every
//   15 minutes; the ones after a login, a reconnect or a delivery always run.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace vura::baglanti {

// The title bar's mark while offline.
inline const QString cevrimdisiMetni = QStringLiteral("Çevrimdışı");
// Said by a screen or an action that cannot work without the server while offline.
inline const QString sunucuGerekliMetni = QStringLiteral("Bu işlem için sunucu bağlantısı gerekiyor.");

class Baglanti : public QObject {
    Q_OBJECT
public:
    static Baglanti& instance();

    bool cevrimdisi() const { return m_cevrimdisi; }
    qint64 kullaniciId() const { return m_kullaniciId; }
    // Whether a password from an offline login is held (tests; the value is never exposed).
    bool sifreTutuluyor() const { return m_sifreVar; }

    // A user logged in offline: offline from now on, the server tried in the background.
    void cevrimdisiGiris(qint64 kullaniciId, const QString& kullaniciAdi, const QString& sifre);
    // A user logged in online (the login screen or the re-login form).
    void cevrimiciGiris(qint64 kullaniciId);
    // Logout or account deletion: the user and any held password are forgotten, nothing
    // is tried any more.
    void cikis();

    // Reported by the API layer for every exchange: no HTTP reply at all, or a reply.
    void aktarimHatasi();
    void yanitGeldi(int httpStatus);

    // Back-off between attempts (tests shorten it).
    void setBackoff(int minMs, int maxMs);
    // The catalogue refresh's period while online, and its least period against a server
    // that answers only with the whole list (tests shorten them).
    void setTazelemeAraligi(int ms, int tamListeMs);
    // What refreshes the user's local catalogue after the till is back online (by
    // default katalog::yenile). Runs detached; must never fail towards the caller.
    using KatalogYenileyici = std::function<QCoro::Task<void>(qint64 kullaniciId)>;
    void setKatalogYenileyici(KatalogYenileyici yenileyici) { m_yenileyici = std::move(yenileyici); }

signals:
    void durumDegisti(bool cevrimdisi);
    // Back online with the user's session restored: writes are on their way, the
    // catalogue refresh has been started.
    void yenidenBaglandi(qint64 kullaniciId);
    // The server refused the held password at reconnect.
    void sifreReddedildi(const QString& kullaniciAdi);

private:
    Baglanti();
    void _durum(bool cevrimdisi);
    void _planla(qint64 enAzMs = 0);
    QCoro::Task<void> _dene();
    void _oturumGeriGeldi(qint64 kullaniciId);
    void _sifreyiUnut();
    // Starts the catalogue refresher unless it would read a whole list again too soon.
    void _katalogTazele(bool herZaman);
    void _teslimIzle();

    bool m_cevrimdisi = false;
    qint64 m_kullaniciId = 0;
    QString m_kullaniciAdi;
    QString m_sifre;
    bool m_sifreVar = false;
    bool m_deneniyor = false;
    QTimer m_zamanlayici;
    int m_minMs = 1000;
    int m_maxMs = 30000;
    int m_gecikme = 1000;
    KatalogYenileyici m_yenileyici;
    QTimer m_tazeleme;
    int m_tamListeMs = 15 * 60 * 1000;
    qint64 m_sonTamListe = -1;   // msecs since epoch of the last whole-list refresh
    bool m_teslimIzleniyor = false;
    int m_sonBekleyen = 0;
    quint64 m_nesil = 0;  // raised by every login/logout: a late attempt of an older session does nothing
};

} // namespace vura::baglanti
