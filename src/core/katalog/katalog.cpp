#include "katalog.h"

#include "api.h"
#include "log.h"
#include "outbox/outbox.h"
#include "statics.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroSignal>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace vura::katalog {
namespace {

// Bumped when the blob's layout changes: a copy of another layout is read as empty and
// filled again from the server.
constexpr int kBicim = 2;

struct Durum {
    IcerikPtr icerik;  // what the screens read: the server's copy and this till's own writes
    IcerikPtr taban;   // the server's copy as refreshed
    qint64 kullaniciId = 0;
    bool okunuyor = false;
    bool yenileniyor = false;
    bool tekrar = false;
    bool sonSonuc = false;
    quint64 kusak = 0;  // raised by sil: a refresh that began before must not write back
    bool dosyaGeride = false;  // a write failed: the file is behind what memory holds
};

QHash<QString, Durum>& durumlar()
{
    static QHash<QString, Durum> d;
    return d;
}

// Server addresses found without the changes request.
QSet<QString>& eksikSunucular()
{
    static QSet<QString> s;
    return s;
}

void hataYaz(const QString& ne, const QString& ayrinti)
{
    vura::log::line(QStringLiteral("Hata: katalog: %1: %2").arg(ne, ayrinti));
}

QString klasor()
{
    const QString dir = qEnvironmentVariable("VURA_KATALOG_DIR");
    if (!dir.isEmpty()) return dir;
    // Beside the outbox, wherever that is kept.
    const QString outbox = qEnvironmentVariable("VURA_OUTBOX_FILE");
    if (!outbox.isEmpty()) return QFileInfo(outbox).absolutePath();
    QString app = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (app.isEmpty()) app = QDir::homePath() + QStringLiteral("/.veltra-vura-duvud");
    return app;
}

// ---- the record as a blob ----------------------------------------------------------------

// The record in a fixed order: numbers as they lie in memory, texts as a length and their
// UTF-8 bytes. Read back with plain copies: 100,000 records open in a blink.
void sayiYaz(QByteArray& b, const auto& v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); }
void metinYaz(QByteArray& b, const QString& s)
{
    const QByteArray u = s.toUtf8();
    const quint32 n = quint32(u.size());
    sayiYaz(b, n);
    b.append(u);
}

QByteArray paketle(const Urunler& u)
{
    QByteArray b;
    b.reserve(160);
    for (qint64 v : {u.u_id, u.u_kdv, u.u_kategori, u.u_kullanici, u.u_iptal}) sayiYaz(b, v);
    for (double v : {u.u_miktar, u.u_maliyet, u.u_satis, u.u_kampanyali_fiyat}) sayiYaz(b, v);
    for (const QString* s : {&u.u_tarih, &u.u_adi, &u.u_barkod, &u.u_kodu, &u.u_birim, &u.u_doviz, &u.u_aciklama})
        metinYaz(b, *s);
    return b;
}

class Okuma {
public:
    Okuma(const char* p, qsizetype n) : m_p(p), m_son(p + n) {}
    template <class T>
    bool sayi(T& v)
    {
        if (m_son - m_p < qsizetype(sizeof v)) return false;
        std::memcpy(&v, m_p, sizeof v);
        m_p += sizeof v;
        return true;
    }
    bool metin(QString& s)
    {
        quint32 n = 0;
        if (!sayi(n) || m_son - m_p < qsizetype(n)) return false;
        s = QString::fromUtf8(m_p, qsizetype(n));
        m_p += n;
        return true;
    }
    bool bitti() const { return m_p == m_son; }

private:
    const char* m_p;
    const char* m_son;
};

bool coz(const QByteArray& b, Urunler& u)
{
    Okuma o(b.constData(), b.size());
    bool tamam = true;
    for (qint64* v : {&u.u_id, &u.u_kdv, &u.u_kategori, &u.u_kullanici, &u.u_iptal}) tamam = tamam && o.sayi(*v);
    for (double* v : {&u.u_miktar, &u.u_maliyet, &u.u_satis, &u.u_kampanyali_fiyat}) tamam = tamam && o.sayi(*v);
    for (QString* s : {&u.u_tarih, &u.u_adi, &u.u_barkod, &u.u_kodu, &u.u_birim, &u.u_doviz, &u.u_aciklama})
        tamam = tamam && o.metin(*s);
    u.u_normal_fiyat = u.u_satis;
    return tamam && o.bitti();
}

// ---- the file ------------------------------------------------------------------------------

// A connection of its own for one job on one thread.
class Baglanti {
public:
    explicit Baglanti(const QString& yol)
    {
        static std::atomic<int> seri{0};
        m_ad = QStringLiteral("vura-katalog-%1").arg(++seri);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_ad);
        db.setDatabaseName(yol);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        m_acik = db.open();
        if (!m_acik) hataYaz(QStringLiteral("açılamadı"), db.lastError().text());
    }
    ~Baglanti()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_ad, false);
            if (db.isValid()) db.close();
        }
        QSqlDatabase::removeDatabase(m_ad);
    }
    bool acik() const { return m_acik; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_ad, false); }

private:
    QString m_ad;
    bool m_acik = false;
};

bool hazirla(QSqlDatabase db)
{
    QSqlQuery q(db);
    // A copy of what the server holds: a lost last commit is fetched again, so the
    // commit need not wait for the disk.
    const char* kurulum[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS bilgi (anahtar TEXT PRIMARY KEY, deger TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS urunler (id INTEGER PRIMARY KEY, veri BLOB NOT NULL)",
        "CREATE TABLE IF NOT EXISTS kategoriler (id INTEGER PRIMARY KEY, adi TEXT NOT NULL, kullanici INTEGER NOT NULL)",
    };
    for (const char* s : kurulum) {
        if (!q.exec(QString::fromLatin1(s))) {
            hataYaz(QStringLiteral("hazırlanamadı"), q.lastError().text());
            return false;
        }
    }
    return true;
}

// The file is made by us, empty and private, before SQLite opens it: its journal files
// take the same permissions.
void gizliOlustur(const QString& yol)
{
    QDir().mkpath(QFileInfo(yol).absolutePath());
    if (!QFileInfo::exists(yol)) {
        QFile f(yol);
        if (f.open(QIODevice::WriteOnly)) f.close();
    }
    QFile::setPermissions(yol, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

IcerikPtr dosyadanOku(const QString& yol)
{
    auto icerik = std::make_shared<Icerik>();
    if (!QFileInfo::exists(yol)) return icerik;
    Baglanti b(yol);
    if (!b.acik() || !hazirla(b.db())) return icerik;
    QSqlQuery q(b.db());
    q.setForwardOnly(true);
    QHash<QString, QString> bilgi;
    if (q.exec(QStringLiteral("SELECT anahtar, deger FROM bilgi")))
        while (q.next()) bilgi.insert(q.value(0).toString(), q.value(1).toString());
    if (bilgi.value(QStringLiteral("bicim")).toInt() != kBicim || bilgi.value(QStringLiteral("dolu")) != QLatin1String("1"))
        return icerik;
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM urunler")) || !q.next()) return icerik;
    icerik->urunler.reserve(q.value(0).toLongLong());
    if (!q.exec(QStringLiteral("SELECT veri FROM urunler ORDER BY id"))) {
        hataYaz(QStringLiteral("okunamadı"), q.lastError().text());
        return std::make_shared<Icerik>();
    }
    while (q.next()) {
        Urunler u;
        if (!coz(q.value(0).toByteArray(), u)) {
            hataYaz(QStringLiteral("okunamadı"), QStringLiteral("bozuk kayıt"));
            return std::make_shared<Icerik>();
        }
        icerik->urunler.append(std::move(u));
    }
    if (q.exec(QStringLiteral("SELECT id, adi, kullanici FROM kategoriler ORDER BY id"))) {
        while (q.next()) {
            Kategori k;
            k.kat_id = q.value(0).toLongLong();
            k.kat_adi = q.value(1).toString();
            k.kat_kullanici = q.value(2).toLongLong();
            icerik->kategoriler.append(std::move(k));
        }
    }
    icerik->degisiklikNo = bilgi.value(QStringLiteral("no")).toLongLong();
    icerik->kimlik = bilgi.value(QStringLiteral("kimlik"));
    icerik->dolu = true;
    return icerik;
}

// What one refresh brings.
struct Yazim {
    bool degistir = false;        // replace the whole copy
    QList<Urunler> urunler;       // replace: all; otherwise the changed ones
    std::optional<QList<Kategori>> kategoriler;  // nullopt: the groups stay as they were
    QList<qint64> silinenUrunler;
    QList<qint64> silinenKategoriler;
    qint64 no = 0;
    QString kimlik;
};

bool idSirali(const QList<Urunler>& l)
{
    return std::is_sorted(l.cbegin(), l.cend(), [](const Urunler& a, const Urunler& b) { return a.u_id < b.u_id; });
}

// The new content, made from the previous one and the changes (pure).
std::shared_ptr<Icerik> yeniIcerik(const Icerik& onceki, const Yazim& y)
{
    auto yeni = std::make_shared<Icerik>();
    yeni->degisiklikNo = y.no;
    yeni->kimlik = y.kimlik;
    yeni->dolu = true;
    if (y.degistir) {
        // The list read hands back its kept list unchanged while nothing changed: shared,
        // not copied.
        const bool silinenVar = std::any_of(y.urunler.cbegin(), y.urunler.cend(), [](const Urunler& u) { return u.u_iptal == 1; });
        if (!silinenVar) {
            yeni->urunler = y.urunler;
        } else {
            for (const Urunler& u : y.urunler)
                if (u.u_iptal != 1) yeni->urunler.append(u);
        }
        if (!idSirali(yeni->urunler))
            std::sort(yeni->urunler.begin(), yeni->urunler.end(),
                      [](const Urunler& a, const Urunler& b) { return a.u_id < b.u_id; });
        yeni->kategoriler = y.kategoriler.value_or(onceki.kategoriler);
    } else {
        QSet<qint64> silinen(y.silinenUrunler.cbegin(), y.silinenUrunler.cend());
        QHash<qint64, const Urunler*> degisen;
        for (const Urunler& u : y.urunler) {
            if (u.u_iptal == 1) silinen.insert(u.u_id);
            else degisen.insert(u.u_id, &u);
        }
        yeni->urunler.reserve(onceki.urunler.size() + degisen.size());
        for (const Urunler& u : onceki.urunler) {
            if (silinen.contains(u.u_id)) continue;
            if (const Urunler* d = degisen.take(u.u_id)) yeni->urunler.append(*d);
            else yeni->urunler.append(u);
        }
        bool sirali = true;
        for (const Urunler& u : y.urunler) {
            if (!degisen.contains(u.u_id)) continue;  // already in place
            if (!yeni->urunler.isEmpty() && yeni->urunler.last().u_id > u.u_id) sirali = false;
            yeni->urunler.append(u);
        }
        if (!sirali)
            std::sort(yeni->urunler.begin(), yeni->urunler.end(),
                      [](const Urunler& a, const Urunler& b) { return a.u_id < b.u_id; });
        const QSet<qint64> silinenGrup(y.silinenKategoriler.cbegin(), y.silinenKategoriler.cend());
        QMap<qint64, Kategori> gruplar;
        for (const Kategori& k : onceki.kategoriler)
            if (!silinenGrup.contains(k.kat_id)) gruplar.insert(k.kat_id, k);
        for (const Kategori& k : y.kategoriler.value_or(QList<Kategori>{})) gruplar.insert(k.kat_id, k);
        yeni->kategoriler = gruplar.values();
    }
    return yeni;
}

// The content after the refresh; the previous one itself when nothing changed (pure).
IcerikPtr hesapla(IcerikPtr onceki, const Yazim& y)
{
    std::shared_ptr<Icerik> yeni = yeniIcerik(*onceki, y);
    if (onceki->dolu && yeni->degisiklikNo == onceki->degisiklikNo && yeni->kimlik == onceki->kimlik
        && yeni->kategoriler == onceki->kategoriler && yeni->urunler == onceki->urunler)
        return onceki;
    return yeni;
}

// Writes the refresh into the file in one transaction: the changes alone, or the whole
// new content (`tamami`: a replacement, or a file left behind by a failed write). False
// when the file could not be written; it then stays as it was.
bool yaz(const QString& yol, IcerikPtr onceki, IcerikPtr yeni, Yazim y, bool tamami)
{
    y.degistir = y.degistir || tamami;
    gizliOlustur(yol);
    Baglanti b(yol);
    if (!b.acik() || !hazirla(b.db())) return false;
    QSqlDatabase db = b.db();
    if (!db.transaction()) {
        hataYaz(QStringLiteral("yazılamadı"), db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    auto calistir = [&](QSqlQuery& s) {
        if (s.exec()) return true;
        hataYaz(QStringLiteral("yazılamadı"), s.lastError().text());
        return false;
    };
    bool tamam = true;
    const bool ayniListe = !tamami && y.degistir && onceki->dolu
                           && yeni->urunler.constData() == onceki->urunler.constData()
                           && yeni->urunler.size() == onceki->urunler.size();
    if (y.degistir && !ayniListe) {
        tamam = q.exec(QStringLiteral("DELETE FROM urunler"));
        q.prepare(QStringLiteral("INSERT INTO urunler (id, veri) VALUES (?, ?)"));
        for (qsizetype i = 0; tamam && i < yeni->urunler.size(); ++i) {
            q.bindValue(0, yeni->urunler[i].u_id);
            q.bindValue(1, paketle(yeni->urunler[i]));
            tamam = calistir(q);
        }
    } else if (!y.degistir) {
        q.prepare(QStringLiteral("DELETE FROM urunler WHERE id = ?"));
        for (qsizetype i = 0; tamam && i < y.silinenUrunler.size(); ++i) {
            q.bindValue(0, y.silinenUrunler[i]);
            tamam = calistir(q);
        }
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO urunler (id, veri) VALUES (?, ?)"));
        QSqlQuery sil(db);
        sil.prepare(QStringLiteral("DELETE FROM urunler WHERE id = ?"));
        for (qsizetype i = 0; tamam && i < y.urunler.size(); ++i) {
            const Urunler& u = y.urunler[i];
            if (u.u_iptal == 1) {
                sil.bindValue(0, u.u_id);
                tamam = calistir(sil);
                continue;
            }
            q.bindValue(0, u.u_id);
            q.bindValue(1, paketle(u));
            tamam = calistir(q);
        }
    }
    if (tamam && (y.degistir || y.kategoriler || !y.silinenKategoriler.isEmpty())) {
        tamam = q.exec(QStringLiteral("DELETE FROM kategoriler"));
        q.prepare(QStringLiteral("INSERT INTO kategoriler (id, adi, kullanici) VALUES (?, ?, ?)"));
        for (qsizetype i = 0; tamam && i < yeni->kategoriler.size(); ++i) {
            q.bindValue(0, yeni->kategoriler[i].kat_id);
            q.bindValue(1, yeni->kategoriler[i].kat_adi);
            q.bindValue(2, yeni->kategoriler[i].kat_kullanici);
            tamam = calistir(q);
        }
    }
    if (tamam) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO bilgi (anahtar, deger) VALUES (?, ?)"));
        const QList<QPair<QString, QString>> bilgi{{QStringLiteral("bicim"), QString::number(kBicim)},
                                                   {QStringLiteral("dolu"), QStringLiteral("1")},
                                                   {QStringLiteral("no"), QString::number(y.no)},
                                                   {QStringLiteral("kimlik"), y.kimlik}};
        for (const auto& [anahtar, deger] : bilgi) {
            q.bindValue(0, anahtar);
            q.bindValue(1, deger.isNull() ? QStringLiteral("") : deger);  // a null text binds as NULL
            if (!(tamam = calistir(q))) break;
        }
    }
    if (!tamam || !db.commit()) {
        if (tamam) hataYaz(QStringLiteral("yazılamadı"), db.lastError().text());
        db.rollback();
        return false;
    }
    return true;
}

IcerikPtr bosIcerik()
{
    static const IcerikPtr bos = std::make_shared<const Icerik>();
    return bos;
}

// The server's copy with this till's writes the server may not show yet: a sale lowers,
// a receipt raises, a count sets. The copy itself when there are none.
IcerikPtr katmanli(const IcerikPtr& taban, const QList<outbox::StokEtkisi>& etkiler)
{
    if (!taban || etkiler.isEmpty()) return taban;
    auto yeni = std::make_shared<Icerik>(*taban);
    bool degisti = false;
    for (const outbox::StokEtkisi& e : etkiler) {
        // The products are kept in the order of their ids.
        auto it = std::lower_bound(yeni->urunler.begin(), yeni->urunler.end(), e.urunId,
                                   [](const Urunler& u, qint64 id) { return u.u_id < id; });
        if (it == yeni->urunler.end() || it->u_id != e.urunId) continue;
        if (e.ayar) it->u_miktar = *e.ayar;
        it->u_miktar += e.fark;
        degisti = true;
    }
    return degisti ? IcerikPtr(std::move(yeni)) : taban;
}

// Recomputes what the screens read of one copy and tells them when it changed.
void katmanla(Durum& d)
{
    if (!d.taban) return;
    const IcerikPtr yeni = katmanli(d.taban, outbox::Outbox::instance().stokEtkileri(d.kullaniciId));
    if (yeni == d.icerik) return;
    // The same figures need no new reading by the screens.
    if (d.icerik && yeni && yeni != d.taban && d.icerik != d.taban && d.icerik->urunler == yeni->urunler) return;
    d.icerik = yeni;
    emit Bildirici::instance()->guncellendi(d.kullaniciId);
}

// The outbox's changes reach the copies shortly after, together: a queue being delivered
// changes many times a second.
void bekleyenleriIzle()
{
    static bool izleniyor = false;
    if (izleniyor) return;
    izleniyor = true;
    auto* zamanlayici = new QTimer(Bildirici::instance());
    zamanlayici->setSingleShot(true);
    zamanlayici->setInterval(30);
    QObject::connect(zamanlayici, &QTimer::timeout, Bildirici::instance(), [] {
        for (Durum& d : durumlar()) katmanla(d);
    });
    QObject::connect(&outbox::Outbox::instance(), &outbox::Outbox::changed, zamanlayici,
                     [zamanlayici] { if (!zamanlayici->isActive()) zamanlayici->start(); });
}

// One refresh round: the changes, or the list read on a server without them.
QCoro::Task<bool> birTur(qint64 kullaniciId, QString yol)
{
    (void)co_await ac(kullaniciId);
    const IcerikPtr onceki = durumlar()[yol].taban;
    const quint64 kusak = durumlar()[yol].kusak;
    const QString adres = sunucuAdresi();
    Yazim y;
    bool okundu = false;
    if (!eksikSunucular().contains(adres)) {
        auto r = co_await api::urunDegisiklikleri(kullaniciId, onceki->degisiklikNo, onceki->kimlik);
        // The reply of another database than the one the copy holds, not marked as a
        // reset: only the whole catalogue can replace the copy.
        if (r && !r->sifirla && !onceki->kimlik.isEmpty() && r->veritabaniKimligi != onceki->kimlik)
            r = co_await api::urunDegisiklikleri(kullaniciId, 0, QString());
        if (r) {
            y.degistir = r->sifirla || !onceki->dolu || onceki->kimlik.isEmpty()
                         || r->veritabaniKimligi != onceki->kimlik;
            if (!y.degistir && r->urunler.isEmpty() && r->kategoriler.isEmpty() && r->silinenUrunler.isEmpty()
                && r->silinenKategoriler.isEmpty() && r->degisiklikNo == onceki->degisiklikNo)
                co_return true;  // nothing changed
            y.urunler = std::move(r->urunler);
            y.kategoriler = std::move(r->kategoriler);
            y.silinenUrunler = std::move(r->silinenUrunler);
            y.silinenKategoriler = std::move(r->silinenKategoriler);
            y.no = r->degisiklikNo;
            y.kimlik = r->veritabaniKimligi;
            okundu = true;
        } else if (r.failure().httpStatus == 404) {
            vura::log::line(QStringLiteral("Ürün değişiklikleri sunucuda yok, ürün listesi okunacak."));
            eksikSunucular().insert(adres);
        } else {
            co_return false;
        }
    }
    if (!okundu) {
        auto urunler = co_await api::urunGetir(kullaniciId);
        if (!urunler) co_return false;
        auto gruplar = co_await api::kategoriGetir(kullaniciId);
        y.degistir = true;
        y.urunler = std::move(*urunler);
        y.kategoriler = std::move(gruplar);
        // The list read knows no change number: the next refresh asks for everything.
        if (onceki->dolu && onceki->degisiklikNo == 0 && y.urunler.constData() == onceki->urunler.constData()
            && y.urunler.size() == onceki->urunler.size() && (!y.kategoriler || *y.kategoriler == onceki->kategoriler))
            co_return true;  // the kept list, answered 304: nothing changed
    }
    const IcerikPtr yeni = co_await QtConcurrent::run(&hesapla, onceki, y);
    if (yeni == onceki) co_return true;
    if (durumlar()[yol].kusak != kusak) co_return false;  // removed meanwhile
    // The screens have it before it reaches the disk.
    durumlar()[yol].taban = yeni;
    durumlar()[yol].icerik = katmanli(yeni, outbox::Outbox::instance().stokEtkileri(kullaniciId));
    emit Bildirici::instance()->guncellendi(kullaniciId);
    const bool tamami = durumlar()[yol].dosyaGeride;
    const bool yazildi = co_await QtConcurrent::run(&yaz, yol, onceki, yeni, y, tamami);
    Durum& d = durumlar()[yol];
    if (d.kusak != kusak) {
        // Removed while it was being written: what was written goes too.
        for (const char* ek : {"", "-wal", "-shm"}) QFile::remove(yol + QString::fromLatin1(ek));
        co_return false;
    }
    // A file left behind is written whole next time, never patched.
    d.dosyaGeride = !yazildi;
    co_return true;
}

} // namespace

Bildirici* Bildirici::instance()
{
    static Bildirici* b = new Bildirici;
    return b;
}

QString sunucuAdresi()
{
    const QUrl u(Statics::baseUrl());
    const int varsayilan = u.scheme() == QLatin1String("http") ? 80 : 443;
    return QStringLiteral("%1://%2:%3").arg(u.scheme().toLower(), u.host().toLower()).arg(u.port(varsayilan));
}

QString dosyaYolu(qint64 kullaniciId)
{
    const QByteArray ozet = QCryptographicHash::hash(sunucuAdresi().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return klasor() + QStringLiteral("/katalog-%1-%2.sqlite").arg(QString::fromLatin1(ozet)).arg(kullaniciId);
}

IcerikPtr mevcut(qint64 kullaniciId)
{
    return durumlar().value(dosyaYolu(kullaniciId)).icerik;
}

QCoro::Task<IcerikPtr> ac(qint64 kullaniciId)
{
    const QString yol = dosyaYolu(kullaniciId);
    for (;;) {
        const Durum& d = durumlar()[yol];
        if (d.icerik) co_return d.icerik;
        if (!d.okunuyor) break;
        co_await qCoro(Bildirici::instance(), &Bildirici::_durum);
    }
    durumlar()[yol].okunuyor = true;
    IcerikPtr okunan = co_await QtConcurrent::run(&dosyadanOku, yol);
    Durum& d = durumlar()[yol];
    d.okunuyor = false;
    d.kullaniciId = kullaniciId;
    if (!d.icerik) {
        d.taban = okunan ? okunan : bosIcerik();
        d.icerik = katmanli(d.taban, outbox::Outbox::instance().stokEtkileri(kullaniciId));
        bekleyenleriIzle();
    }
    const IcerikPtr sonuc = d.icerik;
    emit Bildirici::instance()->_durum();
    co_return sonuc;
}

QCoro::Task<bool> yenileSonuclu(qint64 kullaniciId)
{
    const QString yol = dosyaYolu(kullaniciId);
    if (durumlar()[yol].yenileniyor) {
        durumlar()[yol].tekrar = true;
        while (durumlar()[yol].yenileniyor) co_await qCoro(Bildirici::instance(), &Bildirici::_durum);
        co_return durumlar()[yol].sonSonuc;
    }
    durumlar()[yol].yenileniyor = true;
    bool sonuc = false;
    do {
        durumlar()[yol].tekrar = false;
        // Writes delivered before this round began are in what it reads: their marks go
        // once it has been applied, never before.
        const quint64 teslimler = outbox::Outbox::instance().teslimSayaci();
        sonuc = co_await birTur(kullaniciId, yol);
        if (sonuc) {
            outbox::Outbox::instance().teslimEdilenleriBirak(kullaniciId, teslimler);
            katmanla(durumlar()[yol]);
        }
    } while (durumlar()[yol].tekrar);
    Durum& d = durumlar()[yol];
    d.yenileniyor = false;
    d.sonSonuc = sonuc;
    emit Bildirici::instance()->yenilendi(kullaniciId, sonuc);
    emit Bildirici::instance()->_durum();
    co_return sonuc;
}

QCoro::Task<void> yenile(qint64 kullaniciId)
{
    (void)co_await yenileSonuclu(kullaniciId);
}

void sil(qint64 kullaniciId)
{
    const QString yol = dosyaYolu(kullaniciId);
    Durum& d = durumlar()[yol];
    d.icerik.reset();
    d.taban.reset();
    ++d.kusak;
    for (const char* ek : {"", "-wal", "-shm"}) QFile::remove(yol + QString::fromLatin1(ek));
}

bool degisikliklerYok() { return eksikSunucular().contains(sunucuAdresi()); }

void bellegiUnut()
{
    for (Durum& d : durumlar()) {
        d.icerik.reset();
        d.taban.reset();
        ++d.kusak;
    }
    eksikSunucular().clear();
}

} // namespace vura::katalog
