#include "idempotency.h"

#include "handlers.h"
#include "storage.h"

#include <QDateTime>
#include <atomic>
#include <optional>

namespace vura::server {
namespace {

const char* const kHeader = "Idempotency-Key";

struct Stored {
    QString path;
    int status = 0;
    std::string body;
};

std::optional<Stored> lookup(qint64 userId, const QString& key)
{
    Sql q("SELECT yol, durum, yanit FROM islem_anahtarlari WHERE kullanici_id = ? AND anahtar = ?");
    q.bind(userId).bind(key).exec();
    if (!q.next()) return std::nullopt;
    return Stored{q.str(0), int(q.i64(1)), q.str(2).toStdString()};
}

void replay(Ctx& c, const Stored& s, const QString& path)
{
    // A key names one write; the same key on another endpoint is a client fault.
    if (s.path != path) fail(422, "Idempotency-Key already used for another request");
    c.res.headers.clear();
    c.res.status = s.status;
    c.res.set_content(s.body, "application/json; charset=utf-8");
    c.res.set_header("Idempotent-Replayed", "true");
}

// Old keys go at most once an hour, by whichever write comes along.
void purgeOld(qint64 now)
{
    static std::atomic<qint64> lastPurge{0};
    qint64 last = lastPurge.load();
    if (now - last < 3600 || !lastPurge.compare_exchange_strong(last, now)) return;
    Sql("DELETE FROM islem_anahtarlari WHERE zaman < ?").bind(now - idempotency::kKeepSeconds).exec();
}

QString validKey(const Ctx& c)
{
    if (c.req.get_header_value_count(kHeader) != 1) fail(400, "invalid Idempotency-Key");
    const std::string key = c.req.get_header_value(kHeader);
    if (key.empty() || key.size() > 200) fail(400, "invalid Idempotency-Key");
    for (unsigned char ch : key)
        if (ch < 0x21 || ch > 0x7e) fail(400, "invalid Idempotency-Key");
    return QString::fromStdString(key);
}

} // namespace

Handler idempotent(Handler handler)
{
    return [handler = std::move(handler)](Ctx& c) {
        if (!c.req.has_header(kHeader)) {
            handler(c);
            return;
        }
        const QString key = validKey(c);
        const QString path = QString::fromStdString(c.req.path);
        // On SQLite the lock spans lookup, write and key, so a second request with the
        // same key waits and then finds the first one's reply.
        auto lock = storage::writeLock();
        if (auto stored = lookup(c.user, key)) {
            replay(c, *stored, path);
            return;
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        purgeOld(now);
        bool raced = false;
        {
            Transaction tx;
            handler(c);
            if (c.res.status >= 200 && c.res.status < 300) {
                try {
                    Sql("INSERT INTO islem_anahtarlari (kullanici_id, anahtar, yol, durum, yanit, zaman)"
                        " VALUES (?, ?, ?, ?, ?, ?)")
                        .bind(c.user).bind(key).bind(path).bind(c.res.status)
                        .bind(QString::fromStdString(c.res.body)).bind(now).exec();
                    tx.commit();
                } catch (const DbError& e) {
                    // PostgreSQL: the same key committed meanwhile by a concurrent request.
                    if (!e.uniqueViolation) throw;
                    raced = true;
                }
            } else {
                tx.commit();
            }
        }
        // The handler dropped the cached list before its writes were committed; a list
        // read in between may have cached the old products.
        invalidateProductList(c.user);
        if (raced) {
            const auto stored = lookup(c.user, key);
            if (!stored) fail(409, "Idempotency-Key in use");
            replay(c, *stored, path);
        }
    };
}

} // namespace vura::server
