#include "cevrimdisi_giris.h"

#include "giris_kurallari.h"
#include "json_util.h"
#include "log.h"
#include "platform/secret_store.h"
#include "settings.h"
#include "statics.h"

#include <QCoro/QCoroTimer>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <sodium.h>

namespace cevrimdisi_giris {
namespace {

// Password hashing takes a second and a few hundred megabytes by design. It runs on a
// thread of its own, one at a time, so that it never holds the shared pool the catalogue
// and the screens prepare their data on: logins in quick succession queue here, not there.
QThreadPool& hashHavuzu()
{
    static QThreadPool* havuz = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *havuz;
}

constexpr int kSerbestDeneme = 5;         // per name in the window, as the server
constexpr qint64 kPencere = 15 * 60;      // seconds
constexpr int kKasaSerbest = 5;           // failures before the till is slowed down
constexpr qint64 kAdimMs = 250;
constexpr qint64 kEnCokMs = 3000;
constexpr qint64 kGun = 24 * 3600;
const QFileDevice::Permissions kSahibinkiDosya = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kSahibinkiKlasor = kSahibinkiDosya | QFileDevice::ExeOwner;

int g_suren = 0;
std::function<qint64()> g_saat;

qint64 simdi() { return g_saat ? g_saat() : QDateTime::currentSecsSinceEpoch(); }

bool sodiumHazir()
{
    static const bool hazir = sodium_init() >= 0;
    return hazir;
}

QString ad(const QString& kullaniciAdi) { return kullaniciAdi.trimmed(); }

QString hexOzet(const QByteArray& girdi)
{
    unsigned char h[16];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(girdi.constData()), size_t(girdi.size()),
                       nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(h), sizeof h).toHex());
}

// The name's key among the throttle counts (the name never stands in the file).
QString denemeAnahtari(const QString& kullaniciAdi)
{
    return hexOzet((Statics::baseUrl() + QLatin1Char('\n') + ad(kullaniciAdi).toLower()).toUtf8());
}

bool klasoruHazirla()
{
    const QString k = klasor();
    if (!QDir().mkpath(k)) return false;
    QFile::setPermissions(k, kSahibinkiKlasor);
    return true;
}

// Writes a private file whole: in a private folder, 0600, replaced in one step.
bool ozelYaz(const QString& yol, const QByteArray& veri)
{
    if (!klasoruHazirla()) return false;
    QSaveFile f(yol);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.setPermissions(kSahibinkiDosya);
    if (f.write(veri) != veri.size()) {
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) return false;
    return QFile::setPermissions(yol, kSahibinkiDosya);
}

// ---- throttle counts -----------------------------------------------------------------

QString denemeDosyasi() { return klasor() + QStringLiteral("/denemeler.json"); }

vura::Json denemeleriOku()
{
    QFile f(denemeDosyasi());
    if (!f.open(QIODevice::ReadOnly)) return vura::Json::object();
    vura::Json j = vura::Json::parse(f.readAll().toStdString(), nullptr, false);
    return j.is_object() ? j : vura::Json::object();
}

void denemeleriYaz(const vura::Json& j)
{
    if (!ozelYaz(denemeDosyasi(), QByteArray::fromStdString(j.dump())))
        vura::log::line(QStringLiteral("Çevrimdışı giriş: deneme sayıları yazılamadı"));
}

qint64 sayi(const vura::Json& j, const char* anahtar)
{
    if (!j.is_object()) return 0;
    const auto it = j.find(anahtar);
    return it != j.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

// Seconds until the name may try again; 0 when it may now.
qint64 reddedilmeSuresi(const vura::Json& d, const QString& anahtar, qint64 t)
{
    const auto ciftler = d.find("ciftler");
    if (ciftler == d.end() || !ciftler->is_object()) return 0;
    const auto it = ciftler->find(anahtar.toStdString());
    if (it == ciftler->end()) return 0;
    const qint64 bas = sayi(*it, "bas");
    if (sayi(*it, "n") < kSerbestDeneme || bas <= t - kPencere) return 0;
    return bas + kPencere - t;
}

qint64 kasaGecikmesiMs(const vura::Json& d, qint64 t)
{
    const auto kasa = d.find("kasa");
    if (kasa == d.end() || sayi(*kasa, "son") <= t - kPencere) return 0;
    const qint64 fazla = sayi(*kasa, "n") - kKasaSerbest;
    return fazla > 0 ? qMin(kEnCokMs, fazla * kAdimMs) : 0;
}

void basarisizSay(const QString& anahtar)
{
    // Copies, put back whole: the JSON object keeps its members in a vector, so a
    // reference into it does not survive adding a member.
    const qint64 t = simdi();
    vura::Json d = denemeleriOku();
    vura::Json ciftler = d.contains("ciftler") && d["ciftler"].is_object() ? d["ciftler"] : vura::Json::object();
    vura::Json c = ciftler.contains(anahtar.toStdString()) ? ciftler[anahtar.toStdString()] : vura::Json();
    if (!c.is_object() || sayi(c, "bas") <= t - kPencere) c = {{"n", 0}, {"bas", t}};
    c["n"] = sayi(c, "n") + 1;
    vura::Json kasa = d.contains("kasa") ? d["kasa"] : vura::Json();
    if (!kasa.is_object() || sayi(kasa, "son") <= t - kPencere) kasa = {{"n", 0}, {"son", t}};
    kasa["n"] = sayi(kasa, "n") + 1;
    kasa["son"] = t;
    // Old pairs go, so the file does not grow with every name ever mistyped.
    vura::Json kalan = vura::Json::object();
    for (auto it = ciftler.begin(); it != ciftler.end(); ++it)
        if (sayi(*it, "bas") > t - kPencere) kalan[it.key()] = *it;
    kalan[anahtar.toStdString()] = c;
    d["ciftler"] = kalan;
    d["kasa"] = kasa;
    denemeleriYaz(d);
}

void basariliSay(const QString& anahtar)
{
    vura::Json d = denemeleriOku();
    const auto ciftler = d.find("ciftler");
    if (ciftler == d.end() || !ciftler->is_object() || !ciftler->contains(anahtar.toStdString())) return;
    ciftler->erase(anahtar.toStdString());
    denemeleriYaz(d);
}

// ---- the verifier ---------------------------------------------------------------------

struct Sinirlar {
    unsigned long long ops;
    size_t mem;
};

Sinirlar sinirlar()
{
    // Tests may ask for the cheapest limits: the moderate ones take about a second and
    // 256 MiB each time, too much for a suite run side by side.
    if (qEnvironmentVariable("VURA_TEST_PWHASH_LIMITS") == QLatin1String("min"))
        return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

QByteArray dogrulayiciYap(const QByteArray& sifre, Sinirlar s)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, sifre.constData(), quint64(sifre.size()), s.ops, s.mem) != 0) return {};
    return QByteArray(out);
}

bool dogrulayiciTutar(const QByteArray& dogrulayici, const QByteArray& sifre)
{
    return crypto_pwhash_str_verify(dogrulayici.constData(), sifre.constData(), quint64(sifre.size())) == 0;
}

// Whether the secret store answers at all (a name with no record is then only new here).
QCoro::Task<bool> anahtarDeposuVar()
{
    const auto k = co_await secret_store::protect(QString());
    co_return k.has_value();
}

} // namespace

bool sunucuyaUlasilamadi(const vura::Failure& hata)
{
    // A base URL this program refuses is no outage.
    if (!Statics::baseUrlProblem().isEmpty()) return false;
    return hata.httpStatus == 0 || hata.httpStatus >= 500;
}

QString mesaj(const Sonuc& sonuc)
{
    switch (sonuc.durum) {
    case Durum::Tamam: return cevrimdisiGirisMetni;
    case Durum::HataliSifre: return hataliSifreMetni;
    case Durum::CokFazlaDeneme: return giris_kurallari::cokFazlaDenemeMesaji(sonuc.bekleme);
    case Durum::YeniKullanici: return yeniKullaniciMetni;
    case Durum::SuresiDoldu: return suresiDolduMetni;
    case Durum::Kapali: return kapaliMetni;
    case Durum::AnahtarDeposuYok: return anahtarDeposuYokMetni;
    }
    return yeniKullaniciMetni;
}

QString klasor()
{
    const QString ozel = qEnvironmentVariable("VURA_OFFLINE_LOGIN_DIR");
    if (!ozel.isEmpty()) return ozel;
    QString k = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (k.isEmpty()) k = QDir::homePath() + QStringLiteral("/.veltra-vura-duvud");
    return k + QStringLiteral("/cevrimdisi_giris");
}

QString kayitDosyasi(const QString& kullaniciAdi)
{
    // One file per server address and name; the file name tells neither.
    return klasor() + QLatin1Char('/')
           + hexOzet((Statics::baseUrl() + QLatin1Char('\n') + ad(kullaniciAdi)).toUtf8()) + QStringLiteral(".kayit");
}

int surenKayitlar() { return g_suren; }

void setSaat(std::function<qint64()> saat) { g_saat = std::move(saat); }

QCoro::Task<bool> kaydet(QString kullaniciAdi, QString sifre, qint64 kullaniciId, QString adSoyad)
{
    ++g_suren;
    struct Bitir {
        ~Bitir() { --g_suren; }
    } bitir;
    if (!sodiumHazir() || vura::InstallSettings::get().offlineLoginDays <= 0) co_return false;
    const QString sunucu = Statics::baseUrl();
    const QString dosya = kayitDosyasi(kullaniciAdi);
    const qint64 zaman = simdi();

    const Sinirlar s = sinirlar();
    auto hesapla = [pw = sifre.toUtf8(), s]() mutable {
        QByteArray d = dogrulayiciYap(pw, s);
        sodium_memzero(pw.data(), size_t(pw.size()));
        return d;
    };
    const QByteArray dogrulayici = co_await QtConcurrent::run(&hashHavuzu(), hesapla);
    if (dogrulayici.isEmpty()) {
        vura::log::line(QStringLiteral("Çevrimdışı giriş kaydedilemedi: doğrulayıcı hesaplanamadı"));
        co_return false;
    }

    vura::Json kayit = {{"v", 1},
                        {"sunucu", sunucu.toStdString()},
                        {"ad", ad(kullaniciAdi).toStdString()},
                        {"dogrulayici", dogrulayici.toStdString()},
                        {"kullaniciId", kullaniciId},
                        {"adSoyad", adSoyad.toStdString()},
                        {"sonCevrimici", zaman}};
    const auto muhurlu = co_await secret_store::protect(QString::fromStdString(kayit.dump()));
    if (!muhurlu) {
        // Without the key nothing is kept: a verifier in the open could be attacked offline.
        QFile::remove(dosya);
        vura::log::line(QStringLiteral("Çevrimdışı giriş kaydedilmedi: güvenli anahtar deposu yok"));
        co_return false;
    }
    if (!ozelYaz(dosya, muhurlu->toLatin1())) {
        vura::log::line(QStringLiteral("Çevrimdışı giriş kaydedilemedi: dosya yazılamadı"));
        co_return false;
    }
    vura::log::line(QStringLiteral("Çevrimdışı giriş kaydedildi: ") + ad(kullaniciAdi));
    co_return true;
}

QCoro::Task<Sonuc> dogrula(QString kullaniciAdi, QString sifre)
{
    const int gun = vura::InstallSettings::get().offlineLoginDays;
    if (gun <= 0 || !sodiumHazir()) co_return Sonuc{Durum::Kapali, 0, {}, {}};

    const QString anahtar = denemeAnahtari(kullaniciAdi);
    const qint64 t0 = simdi();
    {
        const vura::Json d = denemeleriOku();
        if (const qint64 bekle = reddedilmeSuresi(d, anahtar, t0); bekle > 0)
            co_return Sonuc{Durum::CokFazlaDeneme, 0, {}, bekle};
    }

    QFile f(kayitDosyasi(kullaniciAdi));
    if (!f.exists()) {
        const bool depo = co_await anahtarDeposuVar();
        co_return Sonuc{depo ? Durum::YeniKullanici : Durum::AnahtarDeposuYok, 0, {}, {}};
    }
    if (!f.open(QIODevice::ReadOnly)) co_return Sonuc{Durum::AnahtarDeposuYok, 0, {}, {}};
    const QString muhurlu = QString::fromLatin1(f.readAll());
    f.close();
    const auto acik = co_await secret_store::unprotect(muhurlu);
    if (!acik) co_return Sonuc{Durum::AnahtarDeposuYok, 0, {}, {}};
    const vura::Json kayit = vura::Json::parse(acik->toStdString(), nullptr, false);
    const auto metin = [&kayit](const char* k) {
        const auto it = kayit.find(k);
        return it != kayit.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    // A record moved to another name's or another server's file is not that name's.
    if (!kayit.is_object() || metin("ad") != ad(kullaniciAdi) || metin("sunucu") != Statics::baseUrl())
        co_return Sonuc{Durum::YeniKullanici, 0, {}, {}};

    const qint64 son = sayi(kayit, "sonCevrimici");
    const qint64 t = simdi();
    // A clock set far back cannot stretch the validity either.
    if (t - son >= qint64(gun) * kGun || son - t > kGun) co_return Sonuc{Durum::SuresiDoldu, 0, {}, {}};

    if (const qint64 ms = kasaGecikmesiMs(denemeleriOku(), t); ms > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(ms));

    auto kontrol = [d = QByteArray::fromStdString(metin("dogrulayici").toStdString()), pw = sifre.toUtf8()]() mutable {
        const bool ok = !d.isEmpty() && dogrulayiciTutar(d, pw);
        sodium_memzero(pw.data(), size_t(pw.size()));
        return ok;
    };
    const bool tutar = co_await QtConcurrent::run(&hashHavuzu(), kontrol);
    if (!tutar) {
        basarisizSay(anahtar);
        vura::log::line(QStringLiteral("Çevrimdışı giriş reddedildi: ") + ad(kullaniciAdi));
        co_return Sonuc{Durum::HataliSifre, 0, {}, {}};
    }
    basariliSay(anahtar);
    const auto id = sayi(kayit, "kullaniciId");
    vura::log::line(QStringLiteral("Çevrimdışı giriş: ") + ad(kullaniciAdi));
    co_return Sonuc{Durum::Tamam, id, metin("adSoyad"), {}};
}

} // namespace cevrimdisi_giris
