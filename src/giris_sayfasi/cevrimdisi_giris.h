#pragma once
// Offline login: what this till keeps so that a user who logged in online here before can
// log in while the server cannot be reached.
//
// - Kept per server address and user name, one file each in the private folder
//   "cevrimdisi_giris" of the application data folder ($VURA_OFFLINE_LOGIN_DIR
//   overrides it), mode 0600, folder 0700. A file holds one sealed record
//   (secret_store::protect): the Argon2id verifier of the password (libsodium
//   crypto_pwhash_str, moderate limits), the user id, the full name and the time of
//   the last online login. Never the password; nothing of the record is readable
//   without the key in the desktop's secret store, so a copied file cannot be attacked
//   offline. Without a secret store nothing is kept and offline login is off.
// - Written after every online login (the verifier is computed on a worker thread);
//   valid for InstallSettings::offlineLoginDays days after that login, 0 = off.
// - Wrong passwords are slowed down as the server does: per name, after 5 failures in
//   15 minutes (counted from the first) the name is refused until those minutes end;
//   per till, after 5 failures each further one waits 250 ms more before the check (at
//   most 3 s), until 15 minutes pass without a failure. The counts are kept in
//   "denemeler.json" beside the records (0600), so a restart does not reset them; a
//   success clears its own name's count only.
#include "result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace cevrimdisi_giris {

inline const QString yeniKullaniciMetni =
    QStringLiteral("Bu kasada daha önce çevrimiçi giriş yapılmamış; sunucuya bağlanılamıyor.");
inline const QString anahtarDeposuYokMetni =
    QStringLiteral("Sunucuya bağlanılamıyor. Güvenli anahtar deposu olmadığından bu kasada çevrimdışı giriş kapalı.");
inline const QString kapaliMetni = QStringLiteral("Sunucuya bağlanılamıyor. Bu kasada çevrimdışı giriş kapalı.");
inline const QString suresiDolduMetni = QStringLiteral(
    "Sunucuya bağlanılamıyor. Son çevrimiçi girişin üzerinden çevrimdışı giriş süresinden fazla zaman geçti.");
inline const QString hataliSifreMetni = QStringLiteral("Kullanıcı adı veya şifre hatalı.");
inline const QString cevrimdisiGirisMetni = QStringLiteral("Sunucuya bağlanılamadı; çevrimdışı çalışılıyor.");

// Whether a failed online login means the server cannot be reached (no reply, timeout,
// 5xx), so that an offline login may be tried. Never for a refusal or a 429.
bool sunucuyaUlasilamadi(const vura::Failure& hata);

enum class Durum {
    Tamam,             // let in: kullaniciId and adSoyad are set
    HataliSifre,       // counted
    CokFazlaDeneme,    // refused for a while: bekleme
    YeniKullanici,     // nothing kept for this name here
    SuresiDoldu,       // the last online login is too long ago
    Kapali,            // offline_login_days = 0
    AnahtarDeposuYok,  // no secret store (or the record cannot be opened)
};

struct Sonuc {
    Durum durum = Durum::YeniKullanici;
    qint64 kullaniciId = 0;
    QString adSoyad;
    std::optional<qint64> bekleme;  // seconds, with CokFazlaDeneme
};

// The text the login screen shows for an outcome other than Tamam.
QString mesaj(const Sonuc& sonuc);

// Records an online login: verifier, id and full name, sealed, time now. False when
// nothing could be kept (no secret store, folder not writable); logged.
QCoro::Task<bool> kaydet(QString kullaniciAdi, QString sifre, qint64 kullaniciId, QString adSoyad);
// Checks a login against what this till keeps.
QCoro::Task<Sonuc> dogrula(QString kullaniciAdi, QString sifre);

// Saves started by the login screen that have not finished (tests wait for 0).
int surenKayitlar();
// The folder the records live in.
QString klasor();
// The record file of a name for the current server address (existing or not).
QString kayitDosyasi(const QString& kullaniciAdi);
// Replaces the clock (seconds since the epoch) for tests; an empty function restores it.
void setSaat(std::function<qint64()> saat);

} // namespace cevrimdisi_giris
