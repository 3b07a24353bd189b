/*
 * Implements two command-line tools chosen by run(): migrate copies a SQLite database into
 * PostgreSQL, and certificates prepares TLS files in a data folder. For migrate, copyAll opens the
 * source read-only inside one read transaction. It reads each table's columns, foreign-key
 * parents, row count and sqlite_sequence counter, and orders the tables parents first. It then
 * checks that the target is empty, brings the target schema up with storage::migrate, and compares
 * schema versions and column sets. Inside one Transaction it locks the tables, copies rows in
 * batched INSERTs, checks the counts and restarts identity columns past the highest id; every
 * problem is thrown as Failure and becomes exit code 1 in migrate.
 */
#include "migrate.h"

#include "log.h"
#include "storage.h"
#include "tls.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace vura::server::tools {
namespace {

// Printed to stdout for --help, or to stderr after usageError's message when the arguments are
// wrong.
const char* const kMigrateUsage =
    "Usage: vura-server migrate --from sqlite:PATH --to postgresql://user@host:port/database\n"
    "  Copies every table of the SQLite database at PATH (ids and id counters included) into\n"
    "  an empty PostgreSQL database in one transaction and checks the row counts; nothing is\n"
    "  written when anything fails, and a target that already holds rows is refused.\n"
    "  Stop the server that uses PATH first. Give the PostgreSQL password in PGPASSWORD or\n"
    "  ~/.pgpass rather than in the URL (other users can read a command line).\n";

const char* const kCertificatesUsage =
    "Usage: vura-server certificates --data-dir DIR\n"
    "  Makes the local CA and the server certificate in DIR unless they exist, and prints\n"
    "  the path of the CA certificate that clients trust. The CA key never leaves DIR.\n"
    "  180 days before the CA ends a new one is made and added to that file; until the\n"
    "  server changes to it (30 days before the old one ends) a second line says to copy\n"
    "  the file to every till again.\n";

// Its own type so that every check can throw through fail; migrate catches it as std::exception
// and prints what().
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Marked noreturn, so code after a failed check never needs an else branch or a dummy return
// value.
[[noreturn]] void fail(const QString& text) { throw Failure(text.toStdString()); }

void say(const QString& text) { vura::log::line(QStringLiteral("vura-server: migrate: ") + text); }

// Returns 2, which keeps wrong arguments apart from a run that started and failed (1).
int usageError(const char* usage, const QString& text)
{
    std::fprintf(stderr, "vura-server: %s\n%s", text.toUtf8().constData(), usage);
    return 2;
}

// Table and column names come from a file we did not write; only plain names pass, and
// they are quoted on top of that.
bool plainName(const QString& name)
{
    // One letter or underscore, then up to 62 more word characters, 63 in all: "order_items"
    // passes, while "2x", "a-b" and a 64-character name fail.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return re.match(name).hasMatch();
}

// Adds double quotes and no escaping, so a name keeps its exact spelling and case on the
// PostgreSQL side.
QString ident(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Throws through fail on any error, so callers use the returned query without checking it.
QSqlQuery run(QSqlDatabase& db, const QString& text, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    // Rows are read once, in order, so the driver need not keep earlier rows to step back to them.
    q.setForwardOnly(true);
    // LOCK and ALTER cannot be prepared in PostgreSQL; statements without values run as they are.
    if (binds.isEmpty()) {
        if (!q.exec(text)) fail(q.lastError().text());
        return q;
    }
    if (!q.prepare(text)) fail(QStringLiteral("cannot prepare: ") + q.lastError().text());
    for (const QVariant& v : binds) q.addBindValue(v);
    if (!q.exec()) fail(q.lastError().text());
    return q;
}

// Reads the first column of the first row as an integer, and 0 when there is no row, so an empty
// schema_version reads as version 0.
qint64 single(QSqlDatabase& db, const QString& text, const QVariantList& binds = {})
{
    QSqlQuery q = run(db, text, binds);
    return q.next() ? q.value(0).toLongLong() : 0;
}

struct Table {
    QString name;
    QStringList columns;
    QSet<QString> parents;  // tables its foreign keys point at
    // Counted inside the source's read transaction; both the number inserted and the count in
    // PostgreSQL must equal it.
    qint64 rows = 0;
    qint64 counter = 0;     // sqlite_sequence: the highest id ever handed out
};

// The source stays read-only and is read inside one transaction, so every table comes
// from the same moment even if something else has the file open.
class Source {
public:
    // The busy timeout lets the open wait up to 15 s on a lock held by another user of the file
    // instead of failing. The transaction starts at once, so every later read sees the same
    // snapshot.
    explicit Source(const QString& path)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=15000"));
        if (!m_db.open()) fail(QStringLiteral("cannot open the SQLite database: ") + m_db.lastError().text());
        if (!m_db.transaction()) fail(QStringLiteral("cannot read the SQLite database: ") + m_db.lastError().text());
    }
    // The handle is reset before removeDatabase because Qt expects no QSqlDatabase still to refer
    // to a connection name when it is removed.
    ~Source()
    {
        m_db.rollback();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase& db() { return m_db; }

private:
    // A fixed connection name, so only one Source may exist at a time; a second one would reuse
    // the name.
    const QString m_name = QStringLiteral("vura-migrate-source");
    QSqlDatabase m_db;
};

// Fills `version` from schema_version and returns the tables in name order. The sqlite_ internal
// tables and schema_version itself are skipped, so they are never copied.
std::vector<Table> readTables(QSqlDatabase& src, int& version)
{
    QSet<QString> names;
    {
        QSqlQuery q = run(src, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (q.next()) names.insert(q.value(0).toString());
    }
    if (!names.contains(QStringLiteral("schema_version")))
        fail(QStringLiteral("this is not a vura-server database (no schema_version table)"));
    version = int(single(src, QStringLiteral("SELECT version FROM schema_version")));

    QMap<QString, qint64> counters;
    if (names.contains(QStringLiteral("sqlite_sequence"))) {
        QSqlQuery q = run(src, QStringLiteral("SELECT name, seq FROM sqlite_sequence"));
        while (q.next()) counters[q.value(0).toString()] = q.value(1).toLongLong();
    }

    std::vector<Table> tables;
    QStringList sorted = names.values();
    sorted.sort();
    for (const QString& name : sorted) {
        if (name.startsWith(QLatin1String("sqlite_")) || name == QLatin1String("schema_version")) continue;
        if (!plainName(name)) fail(QStringLiteral("unexpected table name in the SQLite database"));
        Table t;
        t.name = name;
        {
            QSqlQuery q = run(src, QStringLiteral("PRAGMA table_info(%1)").arg(ident(name)));
            while (q.next()) {
                const QString column = q.value(1).toString();
                if (!plainName(column)) fail(QStringLiteral("unexpected column name in table ") + name);
                t.columns << column;
            }
        }
        {
            QSqlQuery q = run(src, QStringLiteral("PRAGMA foreign_key_list(%1)").arg(ident(name)));
            while (q.next()) {
                const QString parent = q.value(2).toString();
                if (parent != name) t.parents.insert(parent);
            }
        }
        t.rows = single(src, QStringLiteral("SELECT COUNT(*) FROM %1").arg(ident(name)));
        // A table without a sqlite_sequence row (no AUTOINCREMENT) gets counter 0.
        t.counter = counters.value(name, 0);
        tables.push_back(t);
    }
    return tables;
}

// Parents before children, so every foreign key finds its row.
std::vector<Table> inCopyOrder(std::vector<Table> tables)
{
    // Repeated passes place each table whose known parents are already placed. Example with sorted
    // input [items (parent orders), orders]: the first pass skips items and places orders, the
    // second places items. A parent that is not among the source tables is ignored.
    std::vector<Table> ordered;
    QSet<QString> placed, known;
    for (const Table& t : tables) known.insert(t.name);
    while (!tables.empty()) {
        bool progress = false;
        for (auto it = tables.begin(); it != tables.end();) {
            bool ready = true;
            for (const QString& p : it->parents)
                if (known.contains(p) && !placed.contains(p)) ready = false;
            if (ready) {
                placed.insert(it->name);
                ordered.push_back(*it);
                it = tables.erase(it);
                progress = true;
            } else {
                ++it;
            }
        }
        // A cycle cannot be ordered; PostgreSQL will name the key that fails.
        if (!progress) {
            // Whatever is left is appended in its name order.
            ordered.insert(ordered.end(), tables.begin(), tables.end());
            break;
        }
    }
    return ordered;
}

// The table name is bound as a value, not spliced in; identityOnly narrows the list to identity
// columns.
QStringList targetColumns(QSqlDatabase& db, const QString& table, bool identityOnly)
{
    QString text = QStringLiteral("SELECT column_name FROM information_schema.columns"
                                  " WHERE table_schema = current_schema() AND table_name = ?");
    if (identityOnly) text += QStringLiteral(" AND is_identity = 'YES'");
    QSqlQuery q = run(db, text, {table});
    QStringList columns;
    while (q.next()) columns << q.value(0).toString();
    return columns;
}

// Only base tables of the current schema are listed, so views never count as present.
QStringList targetTables(QSqlDatabase& db)
{
    QSqlQuery q = run(db, QStringLiteral("SELECT table_name FROM information_schema.tables"
                                         " WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'"));
    QStringList names;
    while (q.next()) names << q.value(0).toString();
    return names;
}

// The database identity a server makes on its first start: a target started once too
// early holds one, and it gives way to the source's, which the tills know.
const char* const kIdentityKey = "veritabani_kimligi";

// Any row in any table the copy would fill: the target is not empty.
void refuseNonEmpty(QSqlDatabase& db, const std::vector<Table>& tables)
{
    const QStringList present = targetTables(db);
    for (const Table& t : tables) {
        if (!present.contains(t.name)) continue;
        const bool settings = t.name == QLatin1String("ayarlar");
        const qint64 rows = settings ? single(db, QStringLiteral("SELECT COUNT(*) FROM ayarlar WHERE anahtar <> ?"),
                                              {QString::fromLatin1(kIdentityKey)})
                                     : single(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(ident(t.name)));
        if (rows > 0)
            fail(QStringLiteral("the target database is not empty (table %1 has rows); no rows were written."
                                " Migrate into a new, empty database.")
                     .arg(t.name));
    }
}

qint64 copyRows(QSqlDatabase& src, QSqlDatabase& dst, const Table& t)
{
    // The same list, in source order, is used for the SELECT and the INSERT, so each value lands
    // in its column.
    const QString columnList = [&] {
        QStringList quoted;
        for (const QString& c : t.columns) quoted << ident(c);
        return quoted.join(QLatin1Char(','));
    }();
    const QString oneRow = QLatin1Char('(') + QStringList(t.columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    // Many rows per statement: one round trip per row would make a large shop's move slow.
    const int perStatement = std::max(1, 2000 / int(t.columns.size()));
    auto statement = [&](int rows) {
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(ident(t.name), columnList, QStringList(rows, oneRow).join(QLatin1Char(',')));
    };

    // The full-size statement is prepared once and reused for every full batch. Only the last,
    // shorter batch is prepared on its own.
    QSqlQuery full(dst);
    bool fullPrepared = false;
    QVariantList pending;
    int pendingRows = 0;
    qint64 copied = 0;
    auto flush = [&] {
        if (pendingRows == 0) return;
        QSqlQuery partial(dst);
        // A batch of perStatement rows uses the prepared full query; anything shorter (only the
        // final flush) uses a fresh one.
        QSqlQuery& q = pendingRows == perStatement ? full : partial;
        if (&q == &partial || !fullPrepared) {
            if (!q.prepare(statement(pendingRows)))
                fail(QStringLiteral("cannot prepare the copy of %1: %2").arg(t.name, q.lastError().text()));
            if (&q == &full) fullPrepared = true;
        }
        for (const QVariant& v : pending) q.addBindValue(v);
        if (!q.exec()) fail(QStringLiteral("copying %1 failed: %2").arg(t.name, q.lastError().text()));
        copied += pendingRows;
        pending.clear();
        pendingRows = 0;
    };

    QSqlQuery rows = run(src, QStringLiteral("SELECT %1 FROM %2").arg(columnList, ident(t.name)));
    while (rows.next()) {
        for (int c = 0; c < t.columns.size(); ++c) pending << rows.value(c);
        if (++pendingRows == perStatement) flush();
    }
    // A read error ends next() early, so it is checked here before the final flush rather than
    // passing as a short table.
    if (rows.lastError().isValid()) fail(QStringLiteral("reading %1 failed: %2").arg(t.name, rows.lastError().text()));
    flush();
    return copied;
}

// The order matters: the empty check comes before storage::migrate, and the versions and column
// sets are compared before any row is written.
void copyAll(const QString& path, const DbConfig& target)
{
    Source source(path);
    int sourceVersion = 0;
    const std::vector<Table> tables = inCopyOrder(readTables(source.db(), sourceVersion));
    say(QStringLiteral("from SQLite %1 (schema version %2, %3 tables)").arg(path).arg(sourceVersion).arg(tables.size()));

    storage::configure(target);
    QSqlDatabase dst = storage::connection();
    refuseNonEmpty(dst, tables);
    storage::migrate();
    // Read after storage::migrate, so it is the version this server writes.
    const int targetVersion = int(single(dst, QStringLiteral("SELECT version FROM schema_version")));
    if (sourceVersion != targetVersion)
        fail(QStringLiteral("the SQLite database has schema version %1 and this vura-server writes version %2; %3")
                 .arg(sourceVersion)
                 .arg(targetVersion)
                 .arg(sourceVersion < targetVersion ? QStringLiteral("start this vura-server once on the SQLite database first")
                                                    : QStringLiteral("use the vura-server that wrote it")));
    const QStringList present = targetTables(dst);
    for (const Table& t : tables) {
        if (!present.contains(t.name)) fail(QStringLiteral("the target has no table %1").arg(t.name));
        // The sets are compared sorted, so column order may differ; the INSERT names its columns
        // anyway.
        QStringList want = t.columns, have = targetColumns(dst, t.name, false);
        want.sort();
        have.sort();
        if (want != have) fail(QStringLiteral("table %1 has different columns in the two databases").arg(t.name));
    }

    Transaction tx;
    // Nobody writes into the target while it is filled (a server started on it too early).
    QStringList all;
    for (const Table& t : tables) all << ident(t.name);
    // A PostgreSQL table lock lasts until the end of the transaction it was taken in.
    if (!all.isEmpty()) run(dst, QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(all.join(QLatin1Char(','))));
    // Repeated under the lock, so a row written between the first check and the lock is still
    // caught.
    refuseNonEmpty(dst, tables);
    // Drops the target's own identity row, so the source's row under kIdentityKey can be copied
    // without a clash.
    run(dst, QStringLiteral("DELETE FROM ayarlar WHERE anahtar = ?"), {QString::fromLatin1(kIdentityKey)});

    qint64 total = 0;
    for (const Table& t : tables) {
        const qint64 copied = copyRows(source.db(), dst, t);
        const qint64 counted = single(dst, QStringLiteral("SELECT COUNT(*) FROM %1").arg(ident(t.name)));
        // Both must match: `copied` catches rows lost while reading, `counted` catches rows
        // already in the target or rows lost on insert.
        if (copied != t.rows || counted != t.rows)
            fail(QStringLiteral("row counts differ for %1: %2 in SQLite, %3 in PostgreSQL").arg(t.name).arg(t.rows).arg(counted));
        QString line = QStringLiteral("%1: %2 rows").arg(t.name).arg(t.rows);
        // The next id follows the highest one ever handed out, so the id of a deleted row
        // never comes back (and never meets what may still refer to it).
        for (const QString& column : targetColumns(dst, t.name, true)) {
            // Example: counter 120 and MAX(id) 95 after deletions give RESTART WITH 121. An empty
            // table without a counter gives 0, skips the ALTER and logs "next 1".
            const qint64 highest = std::max(
                t.counter, single(source.db(), QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2").arg(ident(column), ident(t.name))));
            if (highest > 0)
                run(dst, QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 RESTART WITH %3")
                             .arg(ident(t.name), ident(column))
                             .arg(highest + 1));
            line += QStringLiteral(", next %1 %2").arg(column).arg(highest + 1);
        }
        say(line);
        total += t.rows;
    }
    tx.commit();
    say(QStringLiteral("done: %1 rows in %2 tables copied into %3").arg(total).arg(tables.size()).arg(target.describe()));
}

// args[0] is the program and args[1] the tool name, so options start at index 2. A repeated flag
// overwrites the earlier value, and a flag missing its value counts as an unexpected argument.
int migrate(const QStringList& args)
{
    QString from, to;
    for (int i = 2; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kMigrateUsage, stdout);
            return 0;
        }
        if ((a == QLatin1String("--from") || a == QLatin1String("--to")) && i + 1 < args.size()) {
            (a == QLatin1String("--from") ? from : to) = args[++i];
        } else {
            return usageError(kMigrateUsage, QStringLiteral("migrate: unexpected argument ") + a);
        }
    }
    // Needs at least one character after the 7-character "sqlite:" prefix.
    if (!from.startsWith(QLatin1String("sqlite:")) || from.size() <= 7)
        return usageError(kMigrateUsage, QStringLiteral("migrate: --from expects sqlite:PATH"));
    QString path = from.mid(7);
    if (path.startsWith(QLatin1String("//"))) path = path.mid(2);  // sqlite:///var/lib/... as well
    DbConfig target;
    try {
        target = parsePostgresUrl(to);
    } catch (const std::exception&) {
        return usageError(kMigrateUsage, QStringLiteral("migrate: --to expects postgresql://user@host:port/database"));
    }
    if (!QFileInfo(path).isFile()) {
        std::fprintf(stderr, "vura-server: migrate: no SQLite database at %s\n", path.toUtf8().constData());
        return 1;
    }

    try {
        // The per-thread storage connection is closed on success and on failure alike, before the
        // exit code is returned.
        copyAll(QFileInfo(path).absoluteFilePath(), target);
        storage::closeThisThread();
        return 0;
    } catch (const std::exception& e) {
        storage::closeThisThread();
        std::fprintf(stderr, "vura-server: migrate: %s\n", e.what());
        std::fprintf(stderr, "vura-server: migrate: no rows were written\n");
        return 1;
    }
}

// Same argument layout as migrate: options from index 2, and --data-dir is required.
int certificates(const QStringList& args)
{
    QString dir;
    for (int i = 2; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kCertificatesUsage, stdout);
            return 0;
        }
        if (a == QLatin1String("--data-dir") && i + 1 < args.size())
            dir = args[++i];
        else
            return usageError(kCertificatesUsage, QStringLiteral("certificates: unexpected argument ") + a);
    }
    if (dir.isEmpty()) return usageError(kCertificatesUsage, QStringLiteral("certificates: --data-dir is needed"));
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "vura-server: cannot create the data folder %s\n", dir.toUtf8().constData());
        return 1;
    }
    // Limits the folder to its owner (read, write, enter) before the key files are made in it.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    try {
        const tls::Files files = tls::ensureLocalCertificates(QFileInfo(dir).absoluteFilePath());
        // Only the CA path goes to stdout on the first line, so a script can capture it. The
        // notice follows on a second line only when pendingCaNotice returns one.
        std::printf("%s\n", files.ca.toUtf8().constData());
        if (const auto notice = tls::pendingCaNotice(QFileInfo(dir).absoluteFilePath()))
            std::printf("%s\n", notice->toUtf8().constData());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vura-server: %s\n", e.what());
        return 1;
    }
}

} // namespace

// Returns nothing when no tool name is given or the name is unknown, so the caller goes on to
// serve.
std::optional<int> run(const QStringList& args)
{
    if (args.size() < 2) return std::nullopt;
    if (args[1] == QLatin1String("migrate")) return migrate(args);
    if (args[1] == QLatin1String("certificates")) return certificates(args);
    return std::nullopt;
}

} // namespace vura::server::tools
