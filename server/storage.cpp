#include "storage.h"

#include "log.h"

#include <QSqlError>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <sqlite3.h>
#include <QSqlDriver>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vura::server {

QString DbConfig::describe() const
{
    if (!postgres) return QStringLiteral("SQLite ") + sqlitePath;
    return QStringLiteral("PostgreSQL %1@%2:%3/%4").arg(user, host).arg(port).arg(dbName);
}

DbConfig parsePostgresUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
        throw std::invalid_argument("expected postgresql://user:password@host:port/database");
    DbConfig c;
    c.postgres = true;
    c.host = url.host().isEmpty() ? QStringLiteral("127.0.0.1") : url.host();
    c.port = url.port(5432);
    c.user = url.userName(QUrl::FullyDecoded);
    c.password = url.password(QUrl::FullyDecoded);
    c.dbName = url.path().mid(1);
    if (c.dbName.isEmpty()) c.dbName = QStringLiteral("postgres");
    return c;
}

namespace storage {
namespace {

DbConfig g_config;
std::mutex g_writeMutex;
std::atomic<int> g_connectionSerial{0};

} // namespace
} // namespace storage

struct Sql::Cached {
    Cached(const char* t, const QSqlDatabase& db) : text(t), query(db) {}
    std::string text;
    QSqlQuery query;
    bool busy = false;  // an Sql of this thread holds it now
};

namespace storage {
namespace {

// Statements kept per connection: the server's texts are a fixed few dozen; the bound
// only guards against a text built at run time.
constexpr size_t kMaxKeptStatements = 256;

struct ThreadConnection {
    QString name;
    // Kept here: looking a connection up by name takes a lock shared by all workers.
    QSqlDatabase db;
    std::unordered_map<std::string_view, std::shared_ptr<Sql::Cached>> statements;
    std::unordered_map<const char*, sqlite3_stmt*> sqliteStatements;

    // The kept statements go first: a statement outliving its connection's removal
    // would hold on to a closed driver (and SQLite does not close a connection with
    // statements left).
    void drop()
    {
        statements.clear();
        for (const auto& [text, stmt] : sqliteStatements) sqlite3_finalize(stmt);
        sqliteStatements.clear();
        if (db.isValid()) db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        name.clear();
    }
    ~ThreadConnection()
    {
        if (!name.isEmpty()) drop();
    }
};
thread_local ThreadConnection t_connection;
thread_local bool t_writeStarted = false;
thread_local bool t_connectionDead = false;
thread_local int t_transactionDepth = 0;

// PostgreSQL reports a lost server with SQLSTATE class 08 (connection exception) or
// 57P (shutdown); a result that never arrived carries no state at all.
bool lostConnection(const QSqlError& e)
{
    if (!g_config.postgres) return false;
    const QString code = e.nativeErrorCode();
    const bool lost = e.type() == QSqlError::ConnectionError || code.isEmpty() || code.startsWith(QLatin1String("08"))
                      || code.startsWith(QLatin1String("57P"));
    // The driver still calls the connection open; the next statement opens a new one.
    if (lost) t_connectionDead = true;
    return lost;
}

void execPlain(QSqlDatabase& db, const QString& text)
{
    QSqlQuery q(db);
    if (!q.exec(text)) throw DbError("statement failed: " + q.lastError().text().toStdString());
}

QSqlDatabase open()
{
    const QString name = QStringLiteral("vura-%1").arg(++g_connectionSerial);
    QSqlDatabase db;
    if (g_config.postgres) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(g_config.host);
        db.setPort(g_config.port);
        db.setUserName(g_config.user);
        db.setPassword(g_config.password);
        db.setDatabaseName(g_config.dbName);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(g_config.sqlitePath);
        // Concurrent readers and the occasional checkpoint wait instead of failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    }
    t_connection.name = name;
    t_connection.db = db;
    if (!db.open()) {
        DbError err("cannot open the database: " + db.lastError().driverText().toStdString());
        err.connectionLost = g_config.postgres;
        throw err;
    }
    if (!g_config.postgres) {
        execPlain(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        execPlain(db, QStringLiteral("PRAGMA synchronous=FULL"));
        execPlain(db, QStringLiteral("PRAGMA foreign_keys=ON"));
        execPlain(db, QStringLiteral("PRAGMA busy_timeout=15000"));
    }
    return db;
}

// Each step is applied once, in order; the number of applied steps is schema_version.
// The SQL is shared by both databases; only the id column type differs.
const std::vector<std::vector<const char*>>& migrations()
{
    static const std::vector<std::vector<const char*>> steps = {
        {
            "CREATE TABLE kullanicilar (id %ID%, tarih TEXT NOT NULL, ad_soyad TEXT NOT NULL,"
            " kullanici_adi TEXT NOT NULL UNIQUE, sifre_hash TEXT NOT NULL, tel TEXT NOT NULL,"
            " mail TEXT NOT NULL UNIQUE)",
            "CREATE TABLE oturumlar (token_hash TEXT PRIMARY KEY,"
            " kullanici_id BIGINT NOT NULL REFERENCES kullanicilar(id) ON DELETE CASCADE,"
            " son_kullanim BIGINT NOT NULL)",
            "CREATE INDEX oturumlar_kullanici ON oturumlar(kullanici_id)",
            "CREATE TABLE dogrulama_kodlari (mail TEXT PRIMARY KEY, kod_hash TEXT NOT NULL,"
            " bitis BIGINT NOT NULL, deneme INTEGER NOT NULL, dogrulandi BIGINT NOT NULL)",
            "CREATE TABLE kategoriler (kat_id %ID%, kat_adi TEXT NOT NULL,"
            " kat_kullanici BIGINT NOT NULL REFERENCES kullanicilar(id) ON DELETE CASCADE)",
            "CREATE INDEX kategoriler_kullanici ON kategoriler(kat_kullanici)",
            "CREATE TABLE urunler (u_id %ID%, u_tarih TEXT NOT NULL, u_adi TEXT NOT NULL,"
            " u_barkod TEXT NOT NULL, u_kodu TEXT NOT NULL, u_miktar DOUBLE PRECISION NOT NULL,"
            " u_birim TEXT NOT NULL, u_maliyet DOUBLE PRECISION NOT NULL,"
            " u_satis DOUBLE PRECISION NOT NULL, u_kampanyali_fiyat DOUBLE PRECISION NOT NULL,"
            " u_kdv BIGINT NOT NULL, u_doviz TEXT NOT NULL, u_kategori BIGINT NOT NULL,"
            " u_aciklama TEXT NOT NULL,"
            " u_kullanici BIGINT NOT NULL REFERENCES kullanicilar(id) ON DELETE CASCADE,"
            " u_iptal INTEGER NOT NULL)",
            "CREATE INDEX urunler_kullanici ON urunler(u_kullanici, u_id)",
            "CREATE TABLE hareketler (h_id %ID%, h_tarih TEXT NOT NULL, h_gun TEXT NOT NULL,"
            " urun_adi TEXT NOT NULL, h_urun BIGINT NOT NULL, h_miktar DOUBLE PRECISION NOT NULL,"
            " h_satis DOUBLE PRECISION NOT NULL, h_tutar DOUBLE PRECISION NOT NULL,"
            " h_kdv BIGINT NOT NULL, h_kdv_tutar DOUBLE PRECISION NOT NULL, h_tip TEXT NOT NULL,"
            " h_doviz TEXT NOT NULL, h_iptal INTEGER NOT NULL,"
            " h_kullanici BIGINT NOT NULL REFERENCES kullanicilar(id) ON DELETE CASCADE,"
            " h_aciklama TEXT NOT NULL)",
            "CREATE INDEX hareketler_gun ON hareketler(h_kullanici, h_gun)",
            "CREATE TABLE sayimlar (s_id %ID%, s_tarih TEXT NOT NULL, s_gun TEXT NOT NULL,"
            " s_barkod TEXT NOT NULL, s_urun BIGINT NOT NULL, s_urun_adi TEXT NOT NULL,"
            " s_miktar DOUBLE PRECISION NOT NULL, s_miktar_vura DOUBLE PRECISION NOT NULL,"
            " s_kullanici BIGINT NOT NULL REFERENCES kullanicilar(id) ON DELETE CASCADE)",
            "CREATE INDEX sayimlar_gun ON sayimlar(s_kullanici, s_gun)",
            "CREATE TABLE ayarlar (anahtar TEXT PRIMARY KEY, deger TEXT NOT NULL)",
        },
        {
            // Every product write bumps u_surum; a write that names an older one is refused.
            "ALTER TABLE urunler ADD COLUMN u_surum BIGINT NOT NULL DEFAULT 1",
            // Replies of writes already applied, by the client's Idempotency-Key.
            "CREATE TABLE islem_anahtarlari (kullanici_id BIGINT NOT NULL"
            " REFERENCES kullanicilar(id) ON DELETE CASCADE, anahtar TEXT NOT NULL, yol TEXT NOT NULL,"
            " durum INTEGER NOT NULL, yanit TEXT NOT NULL, zaman BIGINT NOT NULL,"
            " PRIMARY KEY (kullanici_id, anahtar))",
            "CREATE INDEX islem_anahtarlari_zaman ON islem_anahtarlari(zaman)",
        },
        {
            // The request a key was first used with, and its reply's headers: the same key
            // on another request is refused, a replay answers as the first time did.
            // Keys kept from before have none and match any request on their path.
            "ALTER TABLE islem_anahtarlari ADD COLUMN yontem TEXT",
            "ALTER TABLE islem_anahtarlari ADD COLUMN sorgu TEXT",
            "ALTER TABLE islem_anahtarlari ADD COLUMN basliklar TEXT",
        },
        {
            // The change number: every write that changes a product or a group raises its
            // user's number and stores it in the rows it changed, so a till asks only for
            // what changed after the number it holds. Kept in the database, so that every
            // server process on it agrees.
            "ALTER TABLE urunler ADD COLUMN u_degisiklik BIGINT NOT NULL DEFAULT 0",
            "ALTER TABLE kategoriler ADD COLUMN kat_degisiklik BIGINT NOT NULL DEFAULT 0",
            "CREATE INDEX urunler_degisiklik ON urunler(u_kullanici, u_degisiklik)",
            "CREATE INDEX kategoriler_degisiklik ON kategoriler(kat_kullanici, kat_degisiklik)",
            // silme_tabani: deletions up to this number are no longer recorded; a till that
            // holds an older number gets the whole catalogue.
            "CREATE TABLE degisiklik_sayaclari (kullanici_id BIGINT PRIMARY KEY"
            " REFERENCES kullanicilar(id) ON DELETE CASCADE, no BIGINT NOT NULL,"
            " silme_tabani BIGINT NOT NULL DEFAULT 0)",
            // Rows removed for good (groups); a product's deletion is its own row's mark.
            "CREATE TABLE silme_kayitlari (kullanici_id BIGINT NOT NULL"
            " REFERENCES kullanicilar(id) ON DELETE CASCADE, tur TEXT NOT NULL, kayit_id BIGINT NOT NULL,"
            " no BIGINT NOT NULL, PRIMARY KEY (kullanici_id, tur, kayit_id))",
            "CREATE INDEX silme_kayitlari_no ON silme_kayitlari(kullanici_id, no)",
            // Existing users start at 1: a till reads their catalogue whole once and from
            // then on asks for changes, as it would have to reload it at every refresh at 0.
            "INSERT INTO degisiklik_sayaclari (kullanici_id, no) SELECT id, 1 FROM kullanicilar",
            // Failed logins per (name, address) and per address, shared by every process.
            // The key is a keyed hash, so the table holds neither names nor addresses.
            // tur: 0 a (name, address) pair, 1 an address; each kind is bounded on its own.
            "CREATE TABLE giris_denemeleri (anahtar TEXT PRIMARY KEY, tur INTEGER NOT NULL,"
            " hata INTEGER NOT NULL, pencere BIGINT NOT NULL, son BIGINT NOT NULL)",
            "CREATE INDEX giris_denemeleri_son ON giris_denemeleri(tur, son)",
        },
        {
            // A scan looks a product up by barcode (or code) among a shop's products; at
            // 100,000 products a scan of the shop's rows per lookup is felt at the till.
            "CREATE INDEX urunler_barkod ON urunler(u_kullanici, u_barkod)",
            "CREATE INDEX urunler_kodu ON urunler(u_kullanici, u_kodu)",
        },
        {
            // A whole-body write's key keeps a hash of its body: another body under the
            // same key is another write. Keys kept from before have none.
            "ALTER TABLE islem_anahtarlari ADD COLUMN govde_ozeti TEXT",
            // Sessions' last use in milliseconds, so an idle time ends within its tenth.
            "UPDATE oturumlar SET son_kullanim = son_kullanim * 1000",
        },
        {
            // The till's money: each sale's payment (a sale sent without one is stored as
            // BELIRTILMEDI with no till), the lines it paid for, and the drawer's own
            // records (opening, entries, withdrawals, drawer kicks, closes). Amounts in the
            // sale's currency; o_toplam is the payable total the payment was checked against.
            "CREATE TABLE odemeler (o_id %ID%,"
            " o_kullanici BIGINT NOT NULL REFERENCES kullanicilar(id) ON DELETE CASCADE,"
            " o_kasa TEXT NOT NULL, o_tarih TEXT NOT NULL, o_gun TEXT NOT NULL, o_tur TEXT NOT NULL,"
            " o_doviz TEXT NOT NULL, o_toplam DOUBLE PRECISION NOT NULL, o_nakit DOUBLE PRECISION NOT NULL,"
            " o_kart DOUBLE PRECISION NOT NULL, o_alinan DOUBLE PRECISION NOT NULL,"
            " o_para_ustu DOUBLE PRECISION NOT NULL)",
            "CREATE INDEX odemeler_gun ON odemeler(o_kullanici, o_gun)",
            "CREATE TABLE odeme_satirlari (os_hareket BIGINT PRIMARY KEY,"
            " os_odeme BIGINT NOT NULL REFERENCES odemeler(o_id) ON DELETE CASCADE)",
            "CREATE INDEX odeme_satirlari_odeme ON odeme_satirlari(os_odeme)",
            "CREATE TABLE kasa_hareketleri (k_id %ID%,"
            " k_kullanici BIGINT NOT NULL REFERENCES kullanicilar(id) ON DELETE CASCADE,"
            " k_kasa TEXT NOT NULL, k_tur TEXT NOT NULL, k_tarih TEXT NOT NULL, k_gun TEXT NOT NULL,"
            " k_tutarlar TEXT NOT NULL, k_beklenen TEXT NOT NULL, k_aciklama TEXT NOT NULL)",
            "CREATE INDEX kasa_hareketleri_gun ON kasa_hareketleri(k_kullanici, k_gun)",
        },
    };
    return steps;
}

} // namespace

void configure(const DbConfig& config)
{
    g_config = config;
    // SQLite counts every allocation under one process-wide lock unless told not to; with
    // a connection per worker, that lock was where concurrent lookups waited. Only
    // possible before SQLite's first use; later it refuses, harmlessly.
    if (!config.postgres) sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}
bool isPostgres() { return g_config.postgres; }

QSqlDatabase& openConnection()
{
    if (t_connectionDead) {
        t_connectionDead = false;
        closeThisThread();
    }
    if (!t_connection.name.isEmpty()) {
        if (t_connection.db.isOpen()) return t_connection.db;
        // A dropped PostgreSQL connection: start over on this thread.
        t_connection.drop();
    }
    open();
    return t_connection.db;
}

QSqlDatabase connection() { return openConnection(); }

void closeThisThread()
{
    if (t_connection.name.isEmpty()) return;
    t_connection.drop();
}

void beginRequest() { t_writeStarted = false; }
bool writeStarted() { return t_writeStarted; }

thread_local bool t_holdsWriteLock = false;

WriteLock::WriteLock()
{
    if (g_config.postgres || t_holdsWriteLock) return;
    g_writeMutex.lock();
    t_holdsWriteLock = true;
    owns_ = true;
}

WriteLock::~WriteLock()
{
    if (!owns_) return;
    t_holdsWriteLock = false;
    g_writeMutex.unlock();
}

WriteLock writeLock() { return WriteLock(); }

sqlite3_stmt* sqliteStatement(const char* text)
{
    QSqlDatabase& db = openConnection();
    auto& kept = t_connection.sqliteStatements;
    if (const auto it = kept.find(text); it != kept.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    const QVariant handle = db.driver()->handle();
    if (g_config.postgres || !handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError("no SQLite connection");
    sqlite3* raw = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(raw, text, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw DbError(std::string("prepare failed: ") + sqlite3_errmsg(raw));
    }
    kept.emplace(text, stmt);
    return stmt;
}

void migrate()
{
    auto lock = writeLock();
    QSqlDatabase db = connection();
    // Asked first: PostgreSQL answers CREATE ... IF NOT EXISTS on an existing table with
    // a NOTICE, which would be written to the log at every start.
    if (!db.tables().contains(QStringLiteral("schema_version")))
        execPlain(db, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    int version = 0;
    {
        Sql q("SELECT version FROM schema_version");
        q.exec();
        if (q.next()) {
            version = int(q.i64(0));
        } else {
            Sql("INSERT INTO schema_version (version) VALUES (0)").exec();
        }
    }
    const QString idType = g_config.postgres ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                                             : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    const auto& steps = migrations();
    for (int i = version; i < int(steps.size()); ++i) {
        Transaction tx;
        for (const char* statement : steps[size_t(i)]) {
            QString text = QString::fromUtf8(statement);
            text.replace(QLatin1String("%ID%"), idType);
            execPlain(db, text);
        }
        Sql("UPDATE schema_version SET version = ?").bind(i + 1).exec();
        tx.commit();
        vura::log::line(QStringLiteral("vura-server: schema version %1").arg(i + 1));
    }
}

} // namespace storage

Sql::Sql(const char* text) : text_(text)
{
    QSqlDatabase& db = storage::openConnection();
    auto& kept = storage::t_connection.statements;
    const auto it = kept.find(std::string_view(text));
    if (it != kept.end() && !it->second->busy) {
        cached_ = it->second;
        cached_->busy = true;
        q_ = &cached_->query;
        return;
    }
    std::shared_ptr<Cached> entry;
    if (it == kept.end() && kept.size() < storage::kMaxKeptStatements) {
        entry = std::make_shared<Cached>(text, db);
        q_ = &entry->query;
    } else {
        q_ = &own_.emplace(db);
    }
    q_->setForwardOnly(true);
    if (!q_->prepare(QString::fromUtf8(text))) {
        DbError err("prepare failed: " + q_->lastError().text().toStdString());
        err.connectionLost = storage::lostConnection(q_->lastError());
        throw err;
    }
    if (entry) {
        kept.emplace(std::string_view(entry->text), entry);
        cached_ = std::move(entry);
        cached_->busy = true;
    }
}

Sql::~Sql()
{
    if (!cached_) return;
    // Ends the statement's reading (SQLite holds a read snapshot until then), so that a
    // kept statement never keeps a transaction open between requests.
    cached_->query.finish();
    cached_->busy = false;
}

Sql& Sql::bind(const QVariant& value)
{
    q_->addBindValue(value);
    return *this;
}

Sql& Sql::exec()
{
    if (!q_->exec()) {
        const QSqlError e = q_->lastError();
        // Error texts name tables and constraints, never bound values.
        DbError err("statement failed: " + e.text().toStdString());
        const QString code = e.nativeErrorCode();
        err.uniqueViolation = code == QLatin1String("23505") || code == QLatin1String("2067")
                              || code == QLatin1String("1555") || code == QLatin1String("19")
                              || e.databaseText().contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive)
                              || e.databaseText().contains(QLatin1String("duplicate key"));
        err.connectionLost = storage::lostConnection(e);
        throw err;
    }
    return *this;
}

qint64 Sql::returnedId()
{
    if (!rowReady_ && !q_->next()) {
        DbError err("no id returned: " + q_->lastError().text().toStdString());
        err.connectionLost = storage::lostConnection(q_->lastError());
        throw err;
    }
    const qint64 id = q_->value(0).toLongLong();
    rowReady_ = false;
    // SQLite hands out the row before the statement has finished; reset it so that the
    // transaction's commit decides, and is not refused for a statement in progress.
    q_->finish();
    return id;
}

bool Sql::hasRow()
{
    if (rowReady_) return true;
    rowReady_ = q_->next();
    if (!rowReady_) {
        const QSqlError e = q_->lastError();
        if (e.isValid()) {
            DbError err("statement failed: " + e.text().toStdString());
            err.connectionLost = storage::lostConnection(e);
            throw err;
        }
    }
    return rowReady_;
}

double Sql::returnedNumber()
{
    if (!hasRow()) throw DbError("no value returned");
    const double v = q_->value(0).toDouble();
    rowReady_ = false;
    q_->finish();
    return v;
}

namespace {
void savepointStatement(QSqlDatabase& db, const QString& text)
{
    QSqlQuery q(db);
    if (!q.exec(text)) {
        DbError err("savepoint failed: " + q.lastError().text().toStdString());
        err.connectionLost = storage::lostConnection(q.lastError());
        throw err;
    }
}
} // namespace

// A transaction inside another (a write under an Idempotency-Key, the demo seeding) is a
// savepoint of it: only the outermost begins and commits, and an inner one left without
// commit undoes its own part, as it would on its own.
Transaction::Transaction() : db_(storage::connection()), depth_(storage::t_transactionDepth)
{
    if (depth_ == 0) {
        if (!db_.transaction()) {
            DbError err("cannot begin: " + db_.lastError().text().toStdString());
            err.connectionLost = storage::lostConnection(db_.lastError());
            throw err;
        }
    } else {
        savepointStatement(db_, QStringLiteral("SAVEPOINT sp%1").arg(depth_));
    }
    ++storage::t_transactionDepth;
}

Transaction::~Transaction()
{
    if (done_) return;
    --storage::t_transactionDepth;
    if (depth_ == 0) {
        db_.rollback();
        return;
    }
    QSqlQuery q(db_);
    q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT sp%1").arg(depth_));
    q.exec(QStringLiteral("RELEASE SAVEPOINT sp%1").arg(depth_));
}

void Transaction::commit()
{
    done_ = true;
    --storage::t_transactionDepth;
    if (depth_ > 0) {
        savepointStatement(db_, QStringLiteral("RELEASE SAVEPOINT sp%1").arg(depth_));
        return;
    }
    // From here on a lost connection leaves it open whether the write was stored.
    storage::t_writeStarted = true;
    if (!db_.commit()) {
        // Nothing of this transaction is stored; the caller answers with an error.
        const QSqlError e = db_.lastError();
        db_.rollback();
        DbError err("commit failed: " + e.text().toStdString());
        err.connectionLost = storage::lostConnection(e);
        throw err;
    }
}

} // namespace vura::server
