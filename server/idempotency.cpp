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
    std::optional<QString> method, query;  // none for keys kept from before
    QString headers;                        // JSON [[name, value], ...] or empty
};

// What makes a request the same write: method, path and its query parameters (in a
// fixed order). The body is left out on purpose: a retried update is rebuilt from a
// fresh read, so its body may differ while it is still the same write.
QString queryText(const httplib::Request& req)
{
    Json q = Json::array();
    for (const auto& [name, value] : req.params) q.push_back(Json::array({name, value}));
    return QString::fromStdString(q.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<Stored> lookup(qint64 userId, const QString& key)
{
    Sql q("SELECT yol, durum, yanit, yontem, sorgu, basliklar FROM islem_anahtarlari"
          " WHERE kullanici_id = ? AND anahtar = ?");
    q.bind(userId).bind(key).exec();
    if (!q.next()) return std::nullopt;
    Stored s{q.str(0), int(q.i64(1)), q.str(2).toStdString(), std::nullopt, std::nullopt, q.str(5)};
    if (!q.isNull(3)) s.method = q.str(3);
    if (!q.isNull(4)) s.query = q.str(4);
    return s;
}

bool hopOrBody(const std::string& name)
{
    const QString n = QString::fromStdString(name).toLower();
    return n == QLatin1String("content-type") || n == QLatin1String("content-length")
           || n == QLatin1String("idempotent-replayed");
}

QString headersText(const httplib::Response& res)
{
    Json h = Json::array();
    for (const auto& [name, value] : res.headers)
        if (!hopOrBody(name)) h.push_back(Json::array({name, value}));
    return QString::fromStdString(h.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void replay(Ctx& c, const Stored& s, const QString& path)
{
    // A key names one write; the same key on another request is a client fault, and the
    // other request is not applied either.
    const bool same = s.path == path
                      && (!s.method || (*s.method == QString::fromStdString(c.req.method) && s.query
                                        && *s.query == queryText(c.req)));
    if (!same) fail(422, "Idempotency-Key already used for another request");
    c.res.headers.clear();
    c.res.status = s.status;
    c.res.set_content(s.body, "application/json; charset=utf-8");
    if (!s.headers.isEmpty()) {
        try {
            for (const Json& h : Json::parse(s.headers.toStdString()))
                c.res.set_header(h.at(0).get<std::string>(), h.at(1).get<std::string>());
        } catch (const Json::exception&) {
            // Written by us; a damaged row still replays its body.
        }
    }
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
                    Sql("INSERT INTO islem_anahtarlari (kullanici_id, anahtar, yol, durum, yanit, zaman,"
                        " yontem, sorgu, basliklar) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                        .bind(c.user).bind(key).bind(path).bind(c.res.status)
                        .bind(QString::fromStdString(c.res.body)).bind(now)
                        .bind(QString::fromStdString(c.req.method)).bind(queryText(c.req))
                        .bind(headersText(c.res)).exec();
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
