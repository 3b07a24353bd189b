/*
 * Keeps the till's writes to the server (stock changes, movements, sales, counts) in an SQLite
 * queue so that they survive restarts, and sends the current user's waiting ones. kaydet stores a
 * batch in one transaction and calls pump. pump picks waiting rows in id order, at most one write
 * per product at a time and up to kMaxParallel in flight. send routes each row by kind to the api
 * calls. finish then deletes the row, marks it refused, or leaves it waiting behind a back-off
 * timer or a new login. Multi-step writes record their answered steps in the row's JSON, so a
 * later send resumes after them.
 */
#include "outbox.h"

#include "format.h"
#include "http_exchange.h"
#include "log.h"
#include "task_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QHash>
#include <atomic>
#include <vector>

namespace vura::outbox {
namespace {

// Sends out at once. The network client opens six connections to a host and queues the
// rest, so a connection never idles while the next write is being picked from the file.
constexpr int kMaxParallel = 32;
// Values of the durum column. kBekliyor rows are picked by pump; kBasarisiz rows were refused and
// stay until retryNow, tekrarDene or sil.
constexpr int kBekliyor = 0;
constexpr int kBasarisiz = 1;

// $VURA_OUTBOX_FILE names the file outright. Otherwise the file goes in the application data
// folder, or in a folder under home when Qt has none.
QString defaultPath()
{
    const QString overridden = qEnvironmentVariable("VURA_OUTBOX_FILE");
    if (!overridden.isEmpty()) return overridden;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.veltra-vura-duvud");
    return dir + QStringLiteral("/bekleyen_islemler.sqlite");
}

// turText and turOf map the kinds to the text stored in the tur column and back. Any unknown text
// reads back as Hareket.
QString turText(Tur t)
{
    switch (t) {
    case Tur::Urun: return QStringLiteral("urun");
    case Tur::Adet: return QStringLiteral("adet");
    case Tur::Satis: return QStringLiteral("satis");
    case Tur::Sayim: return QStringLiteral("sayim");
    case Tur::SayimUygula: return QStringLiteral("sayim_uygula");
    case Tur::Hareket: break;
    }
    return QStringLiteral("hareket");
}
Tur turOf(const QString& s)
{
    if (s == QLatin1String("urun")) return Tur::Urun;
    if (s == QLatin1String("adet")) return Tur::Adet;
    if (s == QLatin1String("satis")) return Tur::Satis;
    if (s == QLatin1String("sayim")) return Tur::Sayim;
    if (s == QLatin1String("sayim_uygula")) return Tur::SayimUygula;
    return Tur::Hareket;
}

// The lines of a sale record; empty when the record cannot be read.
const Json& satirlarOf(const Json& veri)
{
    // A static empty array lets the function return a reference even for records without lines.
    static const Json none = Json::array();
    if (!veri.is_object()) return none;
    const auto it = veri.find("hareketler");
    return it != veri.end() && it->is_array() ? *it : none;
}

// Gives 0 when the line has no integer h_urun. Such lines all share product 0 when grouped.
qint64 urunOf(const Json& hareket)
{
    const auto it = hareket.is_object() ? hareket.find("h_urun") : Json::const_iterator{};
    return hareket.is_object() && it != hareket.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

// The writes of a sale record answered one by one so far: line * 2 its stock
// difference, line * 2 + 1 its movement.
QSet<int> bittiOf(const Json& veri)
{
    QSet<int> out;
    const auto it = veri.is_object() ? veri.find("bitti") : Json::const_iterator{};
    if (!veri.is_object() || it == veri.end() || !it->is_array()) return out;
    for (const Json& n : *it)
        if (n.is_number_integer()) out.insert(n.get<int>());
    return out;
}

// Every product of a sale record, once each, in the order of its lines.
QList<qint64> urunlerOf(const Json& veri)
{
    QList<qint64> out;
    for (const Json& h : satirlarOf(veri))
        if (const qint64 id = urunOf(h); !out.contains(id)) out.append(id);
    return out;
}

// textOf and numberOf give an empty string or 0 for a missing key, a wrong type or a non-object.
QString textOf(const Json& j, const char* key)
{
    const auto it = j.is_object() ? j.find(key) : Json::const_iterator{};
    return j.is_object() && it != j.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

double numberOf(const Json& j, const char* key)
{
    const auto it = j.is_object() ? j.find(key) : Json::const_iterator{};
    return j.is_object() && it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}

const api::TeslimSonucu kOkunamadi{api::TeslimDurumu::Reddedildi, 0, QStringLiteral("Kayıt okunamadı"), {}};

// Of several sends of one record, what the record does next: a refusal is shown, a
// session that ended waits for the login, anything else is tried again.
int agirlik(api::TeslimDurumu d)
{
    switch (d) {
    case api::TeslimDurumu::Reddedildi: return 3;
    case api::TeslimDurumu::OturumBekle: return 2;
    case api::TeslimDurumu::Tekrarla: return 1;
    case api::TeslimDurumu::Tamam: break;
    }
    return 0;
}

// What one recorded write does to the stock.
QList<StokEtkisi> etkilerOf(Tur tur, qint64 urunId, const Json& veri)
{
    QList<StokEtkisi> out;
    if (!veri.is_object()) return out;
    switch (tur) {
    case Tur::Satis:
        for (const Json& h : satirlarOf(veri)) {
            const double miktar = numberOf(h, "h_miktar");
            out.append({urunOf(h), std::nullopt, textOf(h, "h_tip") == QStringLiteral("GİRİŞ") ? miktar : -miktar});
        }
        break;
    case Tur::Urun:
        try {
            const auto d = api::UrunDegisikligi::fromJson(jsonread::member(veri, "degisiklik"));
            // A product change counts only if it sets the stock figure or moves it. An unreadable
            // change adds nothing and is not an error here.
            if (d.miktar || d.miktarFarki != 0) out.append({urunId, d.miktar, d.miktarFarki});
        } catch (const ReadError&) {
        }
        break;
    case Tur::Adet:
        out.append({urunId, numberOf(veri, "miktar"), 0});
        break;
    case Tur::SayimUygula:
        out.append({urunId, numberOf(veri, "sayilan"), 0});
        break;
    case Tur::Hareket:
    case Tur::Sayim:
        break;
    }
    return out;
}

void logError(const QString& what, const QSqlError& e)
{
    vura::log::line(QStringLiteral("Hata: bekleyen işlemler: %1: %2").arg(what, e.text()));
}

} // namespace

// One queued row as pump reads it. urunler is what the row holds busy while it is in flight.
struct Outbox::Row {
    qint64 id = 0;
    Tur tur = Tur::Hareket;
    qint64 urunId = 0;
    QList<qint64> urunler;  // every product it holds (a sale: all of its lines')
    Json veri;
    QString anahtar;
};

QString metin::gosterge(int n) { return QStringLiteral("Bekleyen işlem: %1").arg(n); }
QString metin::gonderilemeyen(int n) { return QStringLiteral("Gönderilemeyen: %1").arg(n); }

QString metin::reddedildi(Tur tur, const QString& aciklama, const QString& urunAdi, const QString& neden)
{
    QString tur_;
    // Count kinds are named as a count. Other kinds are named by the record's h_aciklama, and
    // anything else gets the general word.
    if (tur == Tur::SayimUygula || tur == Tur::Sayim || tur == Tur::Adet) tur_ = QStringLiteral("Sayım");
    else if (aciklama == QStringLiteral("Hızlı satış")) tur_ = QStringLiteral("Satış");
    else if (aciklama == QStringLiteral("Vura giriş")) tur_ = QStringLiteral("Giriş");
    else tur_ = QStringLiteral("İşlem");
    // The reason as the cashier understands it: a product the server no longer has was
    // deleted by another till.
    QString sebep = neden;
    if (sebep.contains(QStringLiteral("Ürün bulunamadı"))) sebep = QStringLiteral("ürün silinmiş");
    return QStringLiteral("%1 sunucuda reddedildi: %2 — %3").arg(tur_, urunAdi, sebep);
}

QString metin::uyari(int n)
{
    return QStringLiteral("%1 işlem henüz sunucuya ulaşmadı. Bu kullanıcı yeniden giriş yapana kadar "
                          "gönderilmeyecek.").arg(n);
}

// The Yazim factories fill only the fields kaydet reads for that kind. miktar, urunId and urunAdi
// are the summary shown in the list.
Yazim Yazim::stok(qint64 urunId, const QString& urunAdi, double fark, api::GuncelleyenEkran ekran)
{
    Yazim y;
    y.tur = Tur::Urun;
    y.urunId = urunId;
    y.urunAdi = urunAdi;
    y.miktar = fark;
    y.degisiklik = api::UrunDegisikligi::stokFarki(fark);
    y.ekran = ekran;
    return y;
}

Yazim Yazim::hareketKaydi(const Json& hareket)
{
    Yazim y;
    y.tur = Tur::Hareket;
    y.urunId = hareket.value("h_urun", qint64(0));
    y.urunAdi = fromStd(hareket.value("urun_adi", std::string()));
    y.miktar = hareket.value("h_miktar", 0.0);
    y.hareket = hareket;
    return y;
}

Yazim Yazim::adet(qint64 urunId, const QString& urunAdi, double sayilan)
{
    Yazim y;
    y.tur = Tur::Adet;
    y.urunId = urunId;
    y.urunAdi = urunAdi;
    y.miktar = sayilan;
    return y;
}

Yazim Yazim::satis(const QList<Json>& hareketler, api::GuncelleyenEkran ekran, const Json& odeme)
{
    Yazim y;
    y.tur = Tur::Satis;
    y.ekran = ekran;
    y.hareketler = hareketler;
    y.odeme = odeme;
    QStringList adlar;
    for (const Json& h : hareketler) {
        // The summary's product is that of the first line with a non-zero h_urun. miktar is the
        // sum of all lines, and the names appear once each, in line order.
        if (y.urunId == 0) y.urunId = urunOf(h);
        const QString adi = textOf(h, "urun_adi");
        if (!adlar.contains(adi)) adlar << adi;
        y.miktar += numberOf(h, "h_miktar");
    }
    y.urunAdi = adlar.join(QStringLiteral(", "));
    return y;
}

Yazim Yazim::sayimKaydi(const Sayimlar& s)
{
    Yazim y;
    y.tur = Tur::Sayim;
    y.urunId = s.s_urun;
    y.urunAdi = s.s_urun_adi;
    y.miktar = s.s_miktar;
    y.sayim = s.toJson();
    return y;
}

Yazim Yazim::sayimUygula(qint64 kullaniciId, qint64 urunId, const QString& urunAdi, const QString& barkod,
                         double sayilan, const QString& tarih)
{
    Yazim y;
    y.tur = Tur::SayimUygula;
    y.urunId = urunId;
    y.urunAdi = urunAdi;
    y.miktar = sayilan;
    y.sayim = Json::object();
    y.sayim["kullaniciId"] = kullaniciId;
    y.sayim["urunId"] = urunId;
    y.sayim["sayilan"] = sayilan;
    y.sayim["tarih"] = toStd(tarih);
    y.sayim["urun_adi"] = toStd(urunAdi);
    y.sayim["s_barkod"] = toStd(barkod);
    // Starts with an empty bitti, so a later send begins with the single request or with step 0.
    y.sayim["bitti"] = Json::array();
    return y;
}

Outbox& Outbox::instance()
{
    // QPointer resets to null if the outbox is destroyed, and the next call then makes a new one.
    // The application object owns it.
    static QPointer<Outbox> outbox;
    if (!outbox) outbox = new Outbox(defaultPath(), QCoreApplication::instance());
    return *outbox;
}

Outbox::Outbox(const QString& file, QObject* parent) : QObject(parent), m_file(file)
{
    static std::atomic<int> serial{0};
    // Each instance gets its own connection name, so several outboxes (for example in tests) keep
    // separate SQLite connections.
    m_connection = QStringLiteral("vura-outbox-%1").arg(++serial);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &Outbox::pump);
    // Whichever screen logs the user in again, the new token ends the wait.
    m_loginWatch.setInterval(500);
    // Polls the token every 500 ms. The wait ends only on a non-empty token different from the one
    // that expired, however the new login happened.
    connect(&m_loginWatch, &QTimer::timeout, this, [this] {
        const QString token = api::detail::sessionToken();
        if (!m_waitingForLogin || token.isEmpty() || token == m_expiredToken) return;
        m_loginWatch.stop();
        m_waitingForLogin = false;
        pump();
    });
    open();
}

Outbox::~Outbox()
{
    *m_alive = false;
    {
        // The handle is scoped so it is gone before removeDatabase, which expects no QSqlDatabase
        // of that connection still in use.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

void Outbox::open()
{
    // If any step here fails, m_open stays false. Every method then does nothing and reports 0, an
    // empty list, false or a Failure.
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // The queue holds the shop's sales: readable by its user only. Made private before
    // SQLite opens it, so the journal files it makes take the same mode; files left by
    // an earlier version are made private too.
    if (!QFileInfo::exists(m_file)) {
        QFile f(m_file);
        if (f.open(QIODevice::WriteOnly)) f.close();
    }
    for (const QString& yol : {m_file, m_file + QStringLiteral("-wal"), m_file + QStringLiteral("-shm")})
        if (QFileInfo::exists(yol)) QFile::setPermissions(yol, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_file);
    // Waits up to 5000 ms for a lock held by another connection to the same file before a
    // statement fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        logError(QStringLiteral("açılamadı"), db.lastError());
        return;
    }
    QSqlQuery q(db);
    // A recorded sale must survive a crash or a power cut: every commit reaches the disk.
    const char* setup[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=FULL",
        "CREATE TABLE IF NOT EXISTS islemler (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " kullanici_id INTEGER NOT NULL, tur TEXT NOT NULL, urun_id INTEGER NOT NULL, urun_adi TEXT NOT NULL,"
        " miktar REAL NOT NULL, veri TEXT NOT NULL, anahtar TEXT NOT NULL UNIQUE, zaman TEXT NOT NULL,"
        " durum INTEGER NOT NULL DEFAULT 0, deneme INTEGER NOT NULL DEFAULT 0, son_hata TEXT NOT NULL DEFAULT '')",
        "CREATE INDEX IF NOT EXISTS islemler_kullanici ON islemler(kullanici_id, durum, id)",
    };
    for (const char* s : setup) {
        if (!q.exec(QString::fromLatin1(s))) {
            logError(QStringLiteral("hazırlanamadı"), q.lastError());
            return;
        }
    }
    m_open = true;
}

// A new user or the owner's word: no waiting for a login or a back-off, send what waits now.
void Outbox::sendNow()
{
    m_waitingForLogin = false;
    m_loginWatch.stop();
    m_retry.stop();
    m_delay = m_minDelay;
    emit changed();
    pump();
}

void Outbox::setKullanici(qint64 kullaniciId)
{
    m_kullanici = kullaniciId;
    sendNow();
}

// All or nothing: the batch is committed whole or rolled back, and the returned ids follow the
// order of yazimlar. Each row gets a fresh UUID as its key, which later sends reuse so the server
// can tell repeats apart.
Result<QList<qint64>> Outbox::kaydet(qint64 kullaniciId, const QList<Yazim>& yazimlar)
{
    if (!m_open) return Failure{metin::kaydedilemedi + QStringLiteral("dosya açılamadı")};
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) return Failure{metin::kaydedilemedi + db.lastError().text()};
    const QString now = fmt::isoNow();
    QList<qint64> ids;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO islemler (kullanici_id, tur, urun_id, urun_adi, miktar, veri, anahtar, zaman)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const Yazim& y : yazimlar) {
        Json veri;
        if (y.tur == Tur::Urun) {
            veri = Json::object();
            veri["ekran"] = int(y.ekran);
            veri["degisiklik"] = y.degisiklik.toJson();
        } else if (y.tur == Tur::Adet) {
            veri = Json::object();
            veri["miktar"] = y.miktar;
        } else if (y.tur == Tur::Satis) {
            // A sale with no lines rolls back the whole batch, including the rows inserted before
            // it.
            if (y.hareketler.isEmpty()) {
                db.rollback();
                return Failure{metin::kaydedilemedi + QStringLiteral("satır yok")};
            }
            veri = Json::object();
            veri["ekran"] = int(y.ekran);
            veri["hareketler"] = Json::array();
            for (const Json& h : y.hareketler) veri["hareketler"].push_back(h);
            veri["bitti"] = Json::array();
            if (y.odeme.is_object()) veri["odeme"] = y.odeme;
        } else if (y.tur == Tur::Sayim || y.tur == Tur::SayimUygula) {
            veri = y.sayim;
        } else {
            veri = y.hareket;
        }
        QByteArray text;
        try {
            // A value encodeJson cannot write rolls back the batch instead of storing a partial
            // record.
            text = encodeJson(veri);
        } catch (const std::exception&) {
            db.rollback();
            return Failure{metin::kaydedilemedi + QStringLiteral("geçersiz sayı değeri")};
        }
        q.addBindValue(kullaniciId);
        q.addBindValue(turText(y.tur));
        q.addBindValue(y.urunId);
        q.addBindValue(y.urunAdi);
        q.addBindValue(y.miktar);
        q.addBindValue(QString::fromUtf8(text));
        q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
        q.addBindValue(now);
        if (!q.exec()) {
            const QString why = q.lastError().text();
            db.rollback();
            vura::log::line(QStringLiteral("Hata: ") + metin::kaydedilemedi + why);
            return Failure{metin::kaydedilemedi + why};
        }
        ids.append(q.lastInsertId().toLongLong());
    }
    if (!db.commit()) {
        const QString why = db.lastError().text();
        db.rollback();
        vura::log::line(QStringLiteral("Hata: ") + metin::kaydedilemedi + why);
        return Failure{metin::kaydedilemedi + why};
    }
    emit changed();
    // Rows of a user other than the current one are only stored; they wait until setKullanici
    // switches to that user.
    if (kullaniciId == m_kullanici) {
        // A new sale is sent at once, as it always was; the waiting ones come along.
        m_retry.stop();
        pump();
    }
    return ids;
}

// Counts how many of the ids are still in the table, whatever their durum. A failed query is taken
// as all of them remaining.
int Outbox::kalan(const QList<qint64>& ids) const
{
    if (!m_open || ids.isEmpty()) return 0;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    QStringList marks;
    for (qsizetype i = 0; i < ids.size(); ++i) marks << QStringLiteral("?");
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM islemler WHERE id IN (%1)").arg(marks.join(QLatin1Char(','))));
    for (qint64 id : ids) q.addBindValue(id);
    if (!q.exec() || !q.next()) return int(ids.size());
    return q.value(0).toInt();
}

void Outbox::pump()
{
    // Nothing starts without an open file and a user, while a login is awaited, or while the
    // back-off timer runs. The timer's timeout calls pump itself.
    if (!m_open || m_kullanici == 0 || m_waitingForLogin || m_retry.isActive()) return;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, tur, urun_id, veri, anahtar FROM islemler"
                             " WHERE kullanici_id = ? AND durum = ? ORDER BY id"));
    q.addBindValue(m_kullanici);
    q.addBindValue(kBekliyor);
    if (!q.exec()) {
        logError(QStringLiteral("okunamadı"), q.lastError());
        return;
    }
    // Only the oldest waiting write of each product may go: the next one waits for it. A
    // sale holds all its products, whether it goes now or waits itself.
    QSet<qint64> taken = m_busyProducts;
    QList<Row> start;
    // Counts both rows in flight and rows picked here, so no more than kMaxParallel sends are
    // under way.
    while (q.next() && m_inFlight.size() + start.size() < kMaxParallel) {
        Row row;
        row.id = q.value(0).toLongLong();
        row.tur = turOf(q.value(1).toString());
        row.urunId = q.value(2).toLongLong();
        if (row.tur == Tur::Satis) {
            // Parsing does not throw; bad JSON gives a discarded value. That value has no lines,
            // so the row falls back to its own product, and send refuses it as unreadable.
            row.veri = Json::parse(q.value(3).toString().toStdString(), nullptr, false);
            row.urunler = urunlerOf(row.veri);
        }
        if (row.urunler.isEmpty()) row.urunler = {row.urunId};
        bool free = true;
        for (qint64 p : row.urunler) {
            if (taken.contains(p)) free = false;
            taken.insert(p);
        }
        if (!free) continue;
        // Other kinds are parsed only once they are sure to go, so rows that wait cost no parse.
        if (row.tur != Tur::Satis) row.veri = Json::parse(q.value(3).toString().toStdString(), nullptr, false);
        row.anahtar = q.value(4).toString();
        start.append(std::move(row));
    }
    // The read is released before the sends start, since their results write to the same table.
    q.finish();
    // The shared list is made when writes start and kept while any is in flight; finish drops it
    // once nothing is in flight.
    if (!start.isEmpty() && !m_ortakListe) m_ortakListe.emplace(api::OrtakListe::kGonderimTuru);
    for (Row& row : start) {
        // The row is marked in flight before its send starts, so a pump run from a quick finish
        // cannot pick it again.
        m_inFlight.insert(row.id);
        for (qint64 p : row.urunler) m_busyProducts.insert(p);
        vura::spawn(send(std::move(row)));
    }
}

QCoro::Task<void> Outbox::send(Row row)
{
    // alive is copied before the first suspension. After resuming, *alive tells whether this
    // object still exists.
    std::shared_ptr<bool> alive = m_alive;
    api::TeslimSonucu sonuc;
    if (row.veri.is_discarded() || !row.veri.is_object()) {
        sonuc = {api::TeslimDurumu::Reddedildi, 0, QStringLiteral("Kayıt okunamadı"), {}};
    } else if (row.tur == Tur::Hareket) {
        sonuc = co_await api::hareketGonder(row.veri, row.anahtar);
    } else if (row.tur == Tur::Satis) {
        sonuc = co_await sendSatis(row);
    } else if (row.tur == Tur::Sayim) {
        sonuc = co_await api::sayimGonder(row.veri, row.anahtar);
    } else if (row.tur == Tur::SayimUygula) {
        sonuc = co_await sendSayimUygula(row);
    } else if (row.tur == Tur::Adet) {
        const auto it = row.veri.find("miktar");
        if (it == row.veri.end() || !it->is_number())
            sonuc = {api::TeslimDurumu::Reddedildi, 0, QStringLiteral("Kayıt okunamadı"), {}};
        else
            sonuc = co_await api::adetGonder(row.urunId, it->get<double>(), row.anahtar);
    } else {
        // If the change reads but ekran does not, the default screen is used. If the change itself
        // cannot be read, the record is refused.
        std::optional<api::UrunDegisikligi> degisiklik;
        api::GuncelleyenEkran ekran = api::GuncelleyenEkran::HizliSatis;
        try {
            degisiklik = api::UrunDegisikligi::fromJson(jsonread::member(row.veri, "degisiklik"));
            ekran = api::GuncelleyenEkran(jsonread::integer(row.veri, "ekran"));
        } catch (const ReadError&) {
        }
        if (!degisiklik) sonuc = {api::TeslimDurumu::Reddedildi, 0, QStringLiteral("Kayıt okunamadı"), {}};
        else sonuc = co_await api::urunDegistir(row.urunId, *degisiklik, ekran, row.anahtar, m_kullanici);
    }
    if (!*alive) co_return;
    finish(row, sonuc);
}

QCoro::Task<api::TeslimSonucu> Outbox::sendSatis(const Row& row)
{
    const Json& satirlar = satirlarOf(row.veri);
    if (satirlar.empty()) co_return kOkunamadi;
    // A line that went alone may have reached the server: the rest must follow alone.
    if (bittiOf(row.veri).isEmpty() && !api::topluKayitYok()) {
        std::shared_ptr<bool> alive = m_alive;
        // Named first: g++ 12 destroys a temporary of a conditional inside co_await twice.
        const auto it = row.veri.find("odeme");
        Json odeme = it == row.veri.end() ? Json() : *it;
        api::TeslimSonucu r = co_await api::hareketlerGonder(satirlar, row.anahtar, std::move(odeme));
        // Success, a retry and a login wait are returned as they are. Only a refusal is looked at
        // further.
        if (!*alive || r.durum != api::TeslimDurumu::Reddedildi) co_return r;
        if (r.httpStatus == 422) {
            // The key stands for another write on the server (a cloned till, a restored
            // outbox file): this sale is not stored. Shown, never sent line by line.
            r.hata = metin::karisiyor;
            co_return r;
        }
        if (api::odemeReddi(r)) {
            // Its lines are fine: sent alone they would store the sale without its payment.
            r.hata = metin::odemeReddi;
            co_return r;
        }
        // No such request, or the sale refused whole (a product deleted meanwhile): the
        // lines one by one, so the good ones reach the stock and the bad one is shown.
    }
    co_return co_await satirSatir(row);
}

// Each line i has two steps: 2i sends its stock difference and 2i+1 its movement. Steps in bitti
// are skipped. Example: lines for A, B, A with bitti {0} give A the steps [1, 4, 5] and B [2, 3].
// A chain per product keeps each product's steps in order.
QCoro::Task<api::TeslimSonucu> Outbox::satirSatir(const Row& row)
{
    // The chains share one record, so each step's entry in bitti joins the others and every save
    // writes all progress made so far.
    auto veri = std::make_shared<Json>(row.veri);
    const QSet<int> bitti = bittiOf(*veri);
    if (!veri->contains("bitti")) (*veri)["bitti"] = Json::array();
    // Each product's writes in the order of the lines; the products side by side.
    QList<qint64> sira;
    QHash<qint64, QList<int>> adimlar;
    const Json& satirlar = satirlarOf(*veri);
    for (int i = 0; i < int(satirlar.size()); ++i) {
        const qint64 urun = urunOf(satirlar[size_t(i)]);
        for (int adim = 2 * i; adim <= 2 * i + 1; ++adim) {
            if (bitti.contains(adim)) continue;
            if (!adimlar.contains(urun)) sira << urun;
            adimlar[urun] << adim;
        }
    }
    std::vector<QCoro::Task<api::TeslimSonucu>> giden;
    for (qint64 urun : sira) giden.push_back(urunZinciri(row.id, row.anahtar, veri, adimlar.value(urun)));
    api::TeslimSonucu sonuc{api::TeslimDurumu::Tamam, 200, {}, {}};
    // The worst result by agirlik is returned, so one refused line marks the whole sale refused
    // even when the other products went through.
    for (auto& t : giden) {
        api::TeslimSonucu r = co_await std::move(t);
        if (agirlik(r.durum) > agirlik(sonuc.durum)) sonuc = std::move(r);
    }
    co_return sonuc;
}

// Runs one product's steps in order and stops at the first that is not ok. Each step's key is the
// record key plus the step number, for example K-3. The step is saved in bitti before the next one
// goes, and adimSonrasi, if set, is called after each step.
QCoro::Task<api::TeslimSonucu> Outbox::urunZinciri(qint64 id, QString anahtar, std::shared_ptr<Json> veri,
                                                   QList<int> adimlar)
{
    std::shared_ptr<bool> alive = m_alive;
    const auto ekran = api::GuncelleyenEkran(int(numberOf(*veri, "ekran")));
    for (int adim : adimlar) {
        const Json hareket = satirlarOf(*veri)[size_t(adim / 2)];
        const QString key = anahtar + QStringLiteral("-%1").arg(adim);
        api::TeslimSonucu r;
        if (!hareket.is_object()) {
            r = kOkunamadi;
        } else if (adim % 2 == 0) {
            const double miktar = numberOf(hareket, "h_miktar");
            // A GİRİŞ line adds to the stock and any other type takes away, the same rule as
            // etkilerOf.
            const double fark = textOf(hareket, "h_tip") == QStringLiteral("GİRİŞ") ? miktar : -miktar;
            const api::UrunDegisikligi degisiklik = api::UrunDegisikligi::stokFarki(fark);
            r = co_await api::urunDegistir(urunOf(hareket), degisiklik, ekran, key, m_kullanici);
        } else {
            r = co_await api::hareketGonder(hareket, key);
        }
        if (!*alive) co_return r;
        if (!r.ok()) {
            // The list shows one row for the sale: name the line that stopped.
            r.hata = textOf(hareket, "urun_adi") + QStringLiteral(": ") + r.hata;
            co_return r;
        }
        (*veri)["bitti"].push_back(adim);
        adimKaydet(id, *veri);
        if (adimSonrasi) adimSonrasi(id, adim);
    }
    co_return api::TeslimSonucu{api::TeslimDurumu::Tamam, 200, {}, {}};
}

// Sends an applied count. The single request is tried first. When the server lacks it, the count
// goes as up to three steps, with the earlier stock kept in the record as onceki. Example: onceki
// 10 and sayilan 7 set the stock to 7, send a ÇIKIŞ movement of 3, then the count line.
QCoro::Task<api::TeslimSonucu> Outbox::sendSayimUygula(const Row& row)
{
    std::shared_ptr<bool> alive = m_alive;
    Json veri = row.veri;
    const QString adi = textOf(veri, "urun_adi");
    const QString tarih = textOf(veri, "tarih");
    const double sayilan = numberOf(veri, "sayilan");
    const qint64 kullaniciId = veri.value("kullaniciId", qint64(0));
    auto adli = [&adi](api::TeslimSonucu r) {
        if (!r.ok()) r.hata = adi + QStringLiteral(": ") + r.hata;
        return r;
    };
    // Once onceki is stored the single request is not tried again, so a resumed count keeps to the
    // steps.
    if (!veri.contains("onceki") && !api::sayimUygulaYok()) {
        Json istek = Json::object();
        istek["kullaniciId"] = kullaniciId;
        istek["urunId"] = row.urunId;
        istek["sayilan"] = sayilan;
        istek["tarih"] = toStd(tarih);
        const api::TeslimSonucu r = co_await api::sayimUygulaGonder(std::move(istek), row.anahtar);
        // It falls through only on a refusal that left the server marked as lacking the request.
        // Every other result, including a refusal for another reason, is final.
        if (!*alive || r.durum != api::TeslimDurumu::Reddedildi || !api::sayimUygulaYok()) co_return adli(r);
    }
    // A server without the request: the stock the count replaces is read now, behind this
    // till's earlier writes of the product, and kept before anything is sent.
    if (!veri.contains("onceki")) {
        // The fresh read comes after this till's earlier writes of the product, since pump holds
        // the product busy until those are answered.
        const api::UrunOkuma okunan = co_await api::urunTaze(row.urunId, kullaniciId);
        if (!*alive || !okunan.sonuc.ok()) co_return adli(okunan.sonuc);
        veri["onceki"] = okunan.urun.u_miktar;
        veri["fiyat"] = okunan.urun.u_satis;
        if (!okunan.urun.u_barkod.isEmpty()) veri["s_barkod"] = toStd(okunan.urun.u_barkod);
        veri["bitti"] = Json::array();
        // The earlier figure is on disk before any step goes, so a later resend uses the same
        // onceki and not a stock it has already changed.
        adimKaydet(row.id, veri);
    }
    const double onceki = numberOf(veri, "onceki");
    const double fiyat = numberOf(veri, "fiyat");
    const QSet<int> bitti = bittiOf(veri);
    for (int adim = 0; adim < 3; ++adim) {
        // 0 the stock setting, 1 the difference movement (none when equal), 2 the count line.
        if (bitti.contains(adim) || (adim < 2 && sayilan == onceki)) continue;
        const QString key = row.anahtar + QStringLiteral("-%1").arg(adim);
        api::TeslimSonucu r;
        if (adim == 0) {
            r = co_await api::adetGonder(row.urunId, sayilan, key);
        } else if (adim == 1) {
            api::HareketGirdisi h;
            h.tarih = tarih;
            h.urunId = row.urunId;
            h.urunAdi = adi;
            h.kdv = 0;
            h.tip = sayilan > onceki ? QStringLiteral("GİRİŞ") : QStringLiteral("ÇIKIŞ");
            h.miktar = sayilan > onceki ? sayilan - onceki : onceki - sayilan;
            h.satis = fiyat;
            h.tutar = sayilan * fiyat;
            h.kdvTutar = h.tutar - h.tutar * 100 / (0 + 100);
            h.kullaniciId = kullaniciId;
            r = co_await api::hareketGonder(api::hareketNesnesi(h, api::HareketKaynagi::SayimSonucu), key);
        } else {
            Sayimlar s;
            s.s_tarih = tarih;
            s.s_barkod = textOf(veri, "s_barkod");
            s.s_urun = row.urunId;
            s.s_urun_adi = adi;
            s.s_miktar = sayilan;
            s.s_miktar_vura = onceki;
            s.s_kullanici = kullaniciId;
            r = co_await api::sayimGonder(s.toJson(), key);
        }
        if (!*alive || !r.ok()) co_return adli(r);
        veri["bitti"].push_back(adim);
        adimKaydet(row.id, veri);
    }
    co_return api::TeslimSonucu{api::TeslimDurumu::Tamam, 200, {}, {}};
}

// What a sale sent line by line has answered is on disk before the next line goes: a
// plain server has no keys, so this record is all that keeps a line single.
void Outbox::adimKaydet(qint64 id, const Json& veri)
{
    // Rewrites only veri. durum and the key stay as they are, so the row keeps waiting for its
    // remaining steps.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("UPDATE islemler SET veri = ? WHERE id = ?"));
    q.addBindValue(QString::fromUtf8(encodeJson(veri)));
    q.addBindValue(id);
    if (!q.exec()) logError(QStringLiteral("güncellenemedi"), q.lastError());
    emit changed();
}

void Outbox::finish(const Row& row, const api::TeslimSonucu& sonuc)
{
    const qint64 id = row.id;
    // The row and its products are freed first, so the pump at the end can start the next write of
    // the same products.
    m_inFlight.remove(id);
    for (qint64 p : row.urunler) m_busyProducts.remove(p);
    if (m_inFlight.isEmpty()) {
        // Kept when the next writes start at once; dropped when the outbox falls quiet.
        auto birak = [this] {
            if (m_inFlight.isEmpty()) m_ortakListe.reset();
        };
        // The check runs later on the event loop. If this finish's own pump starts new writes,
        // m_inFlight is no longer empty and the list is kept.
        QTimer::singleShot(0, this, birak);
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    switch (sonuc.durum) {
    case api::TeslimDurumu::Tamam:
        m_delay = m_minDelay;
        // The copy shows it until a refresh begun from now on has brought the server's figure.
        if (QList<StokEtkisi> etkiler = etkilerOf(row.tur, row.urunId, row.veri); !etkiler.isEmpty())
            m_teslimEdilen.append({m_kullanici, ++m_teslimSayaci, std::move(etkiler)});
        q.prepare(QStringLiteral("DELETE FROM islemler WHERE id = ?"));
        q.addBindValue(id);
        break;
    case api::TeslimDurumu::Reddedildi: {
        // Said at once, not only in the list: the till told the cashier it was done.
        QString aciklama;
        // A sale takes its description from its first line, and a movement from its own record.
        // Other kinds leave it empty, and metin::reddedildi then names them by kind.
        if (row.tur == Tur::Satis && !satirlarOf(row.veri).empty())
            aciklama = textOf(satirlarOf(row.veri)[0], "h_aciklama");
        else if (row.tur == Tur::Hareket)
            aciklama = textOf(row.veri, "h_aciklama");
        QString adlar = textOf(row.veri, "urun_adi");
        if (row.tur == Tur::Satis) {
            QStringList a;
            for (const Json& h : satirlarOf(row.veri))
                if (const QString ad = textOf(h, "urun_adi"); !a.contains(ad)) a << ad;
            adlar = a.join(QStringLiteral(", "));
        }
        emit reddedildi(metin::reddedildi(row.tur, aciklama, adlar, sonuc.tamMetin()));
        // 422: the key is taken by another write on the server, so the same key can never
        // go through; when the owner sends it again, it goes under a new one.
        q.prepare(sonuc.httpStatus == 422
                      ? QStringLiteral("UPDATE islemler SET durum = ?, deneme = deneme + 1, son_hata = ?, anahtar = ?"
                                       " WHERE id = ?")
                      : QStringLiteral("UPDATE islemler SET durum = ?, deneme = deneme + 1, son_hata = ? WHERE id = ?"));
        q.addBindValue(kBasarisiz);
        q.addBindValue(sonuc.tamMetin());
        if (sonuc.httpStatus == 422) q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
        q.addBindValue(id);
        break;
    }
    case api::TeslimDurumu::OturumBekle:
    case api::TeslimDurumu::Tekrarla:
        q.prepare(QStringLiteral("UPDATE islemler SET deneme = deneme + 1, son_hata = ? WHERE id = ?"));
        q.addBindValue(sonuc.tamMetin());
        q.addBindValue(id);
        // The current token is kept as the expired one. loginWatch then waits for a different one,
        // and pump stays idle until it comes.
        if (sonuc.durum == api::TeslimDurumu::OturumBekle) {
            m_waitingForLogin = true;
            m_expiredToken = api::detail::sessionToken();
            m_loginWatch.start();
        } else {
            scheduleRetry();
        }
        break;
    }
    // A delivered write need not wait for the disk: should its removal be lost in a crash,
    // it is sent again and its key keeps it single. The next recorded sale's commit at
    // FULL syncs this one too.
    QSqlQuery pragma(QSqlDatabase::database(m_connection, false));
    // Only the delete runs at NORMAL. FULL is set back at once, so the next recorded sale is
    // synced fully.
    const bool quick = sonuc.durum == api::TeslimDurumu::Tamam;
    if (quick) pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (!q.exec()) logError(QStringLiteral("güncellenemedi"), q.lastError());
    if (quick) pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    emit changed();
    // Starts whatever this row held back, such as the next write of the same products.
    pump();
}

void Outbox::scheduleRetry()
{
    // A timer already running keeps its time, so results of several sends arriving together grow
    // the delay only once.
    if (m_retry.isActive()) return;
    // Tills that lost the server together should not all come back in the same instant.
    const int jitter = int(QRandomGenerator::global()->bounded(m_delay / 5 + 1));
    m_retry.start(m_delay + jitter);
    m_delay = qMin(m_delay * 2, m_maxDelay);
}

void Outbox::setBackoff(int minMs, int maxMs)
{
    // The minimum is kept at 1 ms or more and the maximum at the minimum or more, so doubling
    // always moves the delay forward.
    m_minDelay = qMax(1, minMs);
    m_maxDelay = qMax(m_minDelay, maxMs);
    m_delay = m_minDelay;
}

// Puts every refused row of the current user back to waiting, then sends at once.
void Outbox::retryNow()
{
    if (m_open && m_kullanici != 0) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.prepare(QStringLiteral("UPDATE islemler SET durum = ? WHERE kullanici_id = ? AND durum = ?"));
        q.addBindValue(kBekliyor);
        q.addBindValue(m_kullanici);
        q.addBindValue(kBasarisiz);
        if (!q.exec()) logError(QStringLiteral("güncellenemedi"), q.lastError());
    }
    sendNow();
}

void Outbox::tekrarDene(qint64 id)
{
    // Only a row of the current user is put back. A row refused for a taken key already carries
    // the new key finish gave it.
    if (!m_open || m_kullanici == 0) return;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("UPDATE islemler SET durum = ? WHERE id = ? AND kullanici_id = ?"));
    q.addBindValue(kBekliyor);
    q.addBindValue(id);
    q.addBindValue(m_kullanici);
    if (!q.exec()) logError(QStringLiteral("güncellenemedi"), q.lastError());
    sendNow();
}

bool Outbox::sil(qint64 id)
{
    // Removes only a refused row of the current user. It returns false when nothing matched, so a
    // waiting or in-flight row cannot be deleted this way.
    if (!m_open || m_kullanici == 0) return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM islemler WHERE id = ? AND kullanici_id = ? AND durum = ?"));
    q.addBindValue(id);
    q.addBindValue(m_kullanici);
    q.addBindValue(kBasarisiz);
    if (!q.exec()) {
        logError(QStringLiteral("silinemedi"), q.lastError());
        return false;
    }
    const bool removed = q.numRowsAffected() > 0;
    if (removed) vura::log::line(QStringLiteral("Bekleyen işlem silindi: %1").arg(id));
    emit changed();
    return removed;
}

// Rows of every durum count, refused ones included, since none of them has reached the stock.
// Records that cannot be parsed add nothing.
QList<StokEtkisi> Outbox::stokEtkileri(qint64 kullaniciId) const
{
    QList<StokEtkisi> out;
    if (m_open) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT tur, urun_id, veri FROM islemler WHERE kullanici_id = ? ORDER BY id"));
        q.addBindValue(kullaniciId);
        if (q.exec()) {
            while (q.next()) {
                const Tur tur = turOf(q.value(0).toString());
                if (tur == Tur::Hareket || tur == Tur::Sayim) continue;
                out += etkilerOf(tur, q.value(1).toLongLong(),
                                 Json::parse(q.value(2).toString().toStdString(), nullptr, false));
            }
        }
    }
    // Delivered ones came before any still kept of the same product.
    QList<StokEtkisi> teslim;
    for (const Teslim& t : m_teslimEdilen)
        if (t.kullanici == kullaniciId) teslim += t.etkiler;
    // Delivered effects go first, since they reached the server before any kept write of the same
    // product.
    return teslim + out;
}

void Outbox::teslimEdilenleriBirak(qint64 kullaniciId, quint64 sayac)
{
    // Drops this user's delivered effects with a counter up to sayac. Later ones stay, because the
    // refresh did not yet include them.
    const auto n = m_teslimEdilen.removeIf([&](const Teslim& t) { return t.kullanici == kullaniciId && t.sayac <= sayac; });
    if (n > 0) emit changed();
}

bool Outbox::basarisizVar(qint64 kullaniciId, qint64 urunId) const
{
    if (!m_open) return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT tur, urun_id, veri FROM islemler WHERE kullanici_id = ? AND durum = ?"));
    q.addBindValue(kullaniciId);
    q.addBindValue(kBasarisiz);
    if (!q.exec()) return false;
    while (q.next()) {
        const Tur tur = turOf(q.value(0).toString());
        // A count record moves no stock.
        if (tur == Tur::Sayim) continue;
        if (tur != Tur::Satis) {
            if (q.value(1).toLongLong() == urunId) return true;
            continue;
        }
        // A sale: the lines of this product not yet answered.
        const Json veri = Json::parse(q.value(2).toString().toStdString(), nullptr, false);
        const QSet<int> bitti = bittiOf(veri);
        const Json& satirlar = satirlarOf(veri);
        // A sale line blocks the product until both its steps are answered.
        for (int i = 0; i < int(satirlar.size()); ++i)
            if (urunOf(satirlar[size_t(i)]) == urunId && !(bitti.contains(2 * i) && bitti.contains(2 * i + 1)))
                return true;
    }
    return false;
}

// Deletes every row of the user, in any state, including rows whose send is still in flight.
void Outbox::unut(qint64 kullaniciId)
{
    if (!m_open) return;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM islemler WHERE kullanici_id = ?"));
    q.addBindValue(kullaniciId);
    if (!q.exec()) logError(QStringLiteral("silinemedi"), q.lastError());
    emit changed();
}

// A negative durum counts the user's rows in every state.
int Outbox::count(qint64 kullaniciId, int durum) const
{
    if (!m_open) return 0;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(durum < 0 ? QStringLiteral("SELECT COUNT(*) FROM islemler WHERE kullanici_id = ?")
                        : QStringLiteral("SELECT COUNT(*) FROM islemler WHERE kullanici_id = ? AND durum = ?"));
    q.addBindValue(kullaniciId);
    if (durum >= 0) q.addBindValue(durum);
    if (!q.exec() || !q.next()) return 0;
    return q.value(0).toInt();
}

int Outbox::bekleyen() const { return count(m_kullanici, kBekliyor); }
int Outbox::basarisiz() const { return count(m_kullanici, kBasarisiz); }
int Outbox::toplam(qint64 kullaniciId) const { return count(kullaniciId, -1); }

QList<Kayit> Outbox::liste() const
{
    QList<Kayit> out;
    if (!m_open) return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, tur, urun_id, urun_adi, miktar, zaman, durum, deneme, son_hata, veri"
                             " FROM islemler WHERE kullanici_id = ? ORDER BY id"));
    q.addBindValue(m_kullanici);
    if (!q.exec()) return out;
    while (q.next()) {
        Kayit k;
        k.id = q.value(0).toLongLong();
        k.tur = turOf(q.value(1).toString());
        k.urunId = q.value(2).toLongLong();
        k.urunAdi = q.value(3).toString();
        k.miktar = q.value(4).toDouble();
        k.zaman = QDateTime::fromString(q.value(5).toString(), Qt::ISODateWithMs);
        k.basarisiz = q.value(6).toInt() == kBasarisiz;
        k.deneme = q.value(7).toInt();
        k.sonHata = q.value(8).toString();
        const Json veri = Json::parse(q.value(9).toString().toStdString(), nullptr, false);
        if (k.tur == Tur::Adet) {
            k.islem = QStringLiteral("Sayım: stok ayarı");
        } else if (k.tur == Tur::Sayim) {
            k.islem = QStringLiteral("Sayım kaydı");
        } else if (k.tur == Tur::SayimUygula) {
            k.islem = QStringLiteral("Sayım");
        } else if (k.tur == Tur::Satis) {
            const Json& satirlar = satirlarOf(veri);
            const QSet<int> bitti = bittiOf(veri);
            k.satirlar = int(satirlar.size());
            // A line counts as sent only when both its stock step and its movement step are
            // answered.
            for (int i = 0; i < k.satirlar; ++i)
                if (bitti.contains(2 * i) && bitti.contains(2 * i + 1)) ++k.gonderilen;
            const QString aciklama = satirlar.empty() ? QString() : textOf(satirlar[0], "h_aciklama");
            k.islem = QStringLiteral("Hareket: %1 (%2 satır%3)")
                          .arg(aciklama)
                          .arg(k.satirlar)
                          .arg(k.gonderilen > 0 ? QStringLiteral(", %1 gönderildi").arg(k.gonderilen) : QString());
        } else if (k.tur == Tur::Hareket) {
            const std::string aciklama = veri.is_object() ? veri.value("h_aciklama", std::string()) : std::string();
            k.islem = QStringLiteral("Hareket: ") + fromStd(aciklama);
        } else {
            api::UrunDegisikligi d;
            try {
                d = api::UrunDegisikligi::fromJson(jsonread::member(veri, "degisiklik"));
            } catch (const ReadError&) {
            }
            // The difference is cleared first, so bos() holds only for a change that does nothing
            // but move the stock. That case is labelled as a stock update, and any other as a
            // product update.
            d.miktarFarki = 0;
            k.islem = d.bos() ? QStringLiteral("Stok güncelleme") : QStringLiteral("Ürün güncelleme");
        }
        out.append(k);
    }
    return out;
}

} // namespace vura::outbox
