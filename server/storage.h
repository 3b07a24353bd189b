#pragma once
// Storage layer: one connection per worker thread, versioned migrations, and a thin
// wrapper over QSqlQuery that only ever binds values.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

struct sqlite3_stmt;

namespace vura::server {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
    bool uniqueViolation = false;
    bool connectionLost = false;  // the database went away (restart, network)
};

struct DbConfig {
    bool postgres = false;
    QString sqlitePath;   // SQLite file
    QString host;         // PostgreSQL
    int port = 5432;
    QString user;
    QString password;
    QString dbName;
    // For log lines: never holds the password.
    QString describe() const;
};

// postgresql://user:pass@host:port/db; throws std::invalid_argument.
DbConfig parsePostgresUrl(const QString& url);

namespace storage {
void configure(const DbConfig& config);
bool isPostgres();
// This thread's open connection (opened on first use).
QSqlDatabase connection();
// Closes this thread's connection (the main thread, before Qt goes away).
void closeThisThread();
// Brings the schema to the newest version.
void migrate();
// Per request on a worker: writeStarted() tells whether a commit was sent since
// beginRequest(), so a failed request is only retried when it changed nothing.
void beginRequest();
bool writeStarted();
// SQLite allows one writer; serialising our writers in-process avoids busy upgrades
// of read snapshots. PostgreSQL writers run freely. Re-entrant on one thread, so a
// write that spans several repository calls can hold it around all of them.
class WriteLock {
public:
    WriteLock();
    ~WriteLock();
    WriteLock(WriteLock&& other) noexcept : owns_(other.owns_) { other.owns_ = false; }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    WriteLock& operator=(WriteLock&&) = delete;

private:
    bool owns_ = false;
};
WriteLock writeLock();
// SQLite only: this thread's connection's own compiled statement for `text` (a string
// literal: kept by its address), kept with the connection and handed out reset, for the
// hottest reads (a till's lookups), where Qt Sql's per-query values and column details
// cost more than the read itself. Reset it as soon as its row is read: a statement left
// on a row holds a read snapshot. Throws DbError when it does not compile.
sqlite3_stmt* sqliteStatement(const char* text);
} // namespace storage

// A prepared statement with positional bind values. Statements are prepared once per
// worker connection and kept for its life (a till's lookups repeat the same few texts;
// parsing them again on every request was most of a lookup's cost). One in use by an
// enclosing Sql of the same text on this thread is prepared afresh instead.
class Sql {
public:
    explicit Sql(const char* text);
    ~Sql();
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;
    Sql& bind(const QVariant& value);
    Sql& bind(qint64 v) { return bind(QVariant(qlonglong(v))); }
    Sql& bind(int v) { return bind(QVariant(qlonglong(v))); }
    Sql& bind(double v) { return bind(QVariant(v)); }
    // A null QString would bind SQL NULL; the tables hold empty texts instead.
    Sql& bind(const QString& v) { return bind(QVariant(v.isNull() ? QString::fromLatin1("") : v)); }
    Sql& exec();
    bool next() { return q_->next(); }
    qint64 i64(int col) const { return q_->value(col).toLongLong(); }
    double dbl(int col) const { return q_->value(col).toDouble(); }
    QString str(int col) const { return q_->value(col).toString(); }
    bool isNull(int col) const { return q_->isNull(col); }
    int affected() const { return q_->numRowsAffected(); }
    // For INSERT ... RETURNING id: reads the id and completes the statement, so that its
    // failure surfaces here and the enclosing commit can run.
    qint64 returnedId();
    double returnedNumber();
    // Whether the statement's RETURNING clause gave a row (moves onto it).
    bool hasRow();

    struct Cached;

private:
    std::optional<QSqlQuery> own_;  // when the kept statement is busy or none is kept
    std::shared_ptr<Cached> cached_;
    QSqlQuery* q_ = nullptr;
    const char* text_;
    bool rowReady_ = false;
};

// Commits explicitly; rolls back when left without commit (exception, early return).
// Every write runs in one: its reply is sent only after the commit succeeded.
// A transaction opened inside another on the same thread is a savepoint of it: its
// commit keeps its work for the outer one to commit, its rollback undoes only its part.
class Transaction {
public:
    Transaction();
    ~Transaction();
    void commit();

private:
    QSqlDatabase db_;
    int depth_ = 0;  // 0: the outermost transaction
    bool done_ = false;
};

} // namespace vura::server
