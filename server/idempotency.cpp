#include "idempotency.h"

#include "handlers.h"
#include "storage.h"

#include <sodium.h>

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
    std::optional<QString> bodyHash;        // keys of rebuilt writes, and from before, have none
};

// What makes a request the same write: method, path and its query parameters (in a
// fixed order), and for a whole-body write its body (bodyHash). A retried update is
// rebuilt from a fresh read, so its body may differ while it is still the same write.
QString queryText(const httplib::Request& req)
{
    Json q = Json::array();
    for (const auto& [name, value] : req.params) q.push_back(Json::array({name, value}));
    return QString::fromStdString(q.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// SHA-256 of the body as JSON with its keys in order and without spacing, so that a
// client serialising the same record again sends the same write; raw bytes otherwise.
QString bodyHash(const std::string& body)
{
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    const std::string canonical =
        parsed.is_discarded() ? body : parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size());
    char out[sizeof h * 2 + 1];
    sodium_bin2hex(out, sizeof out, h, sizeof h);
    return QString::fromLatin1(out, int(sizeof h * 2));
}

std::optional<Stored> lookup(qint64 userId, const QString& key)
{
    Sql q("SELECT yol, durum, yanit, yontem, sorgu, basliklar, govde_ozeti FROM islem_anahtarlari"
          " WHERE kullanici_id = ? AND anahtar = ?");
    q.bind(userId).bind(key).exec();
    if (!q.next()) return std::nullopt;
    Stored s{q.str(0), int(q.i64(1)), q.str(2).toStdString(), std::nullopt, std::nullopt, q.str(5), std::nullopt};
    if (!q.isNull(3)) s.method = q.str(3);
    if (!q.isNull(4)) s.query = q.str(4);
    if (!q.isNull(6)) s.bodyHash = q.str(6);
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

void replay(Ctx& c, const Stored& s, const QString& path, KeyScope scope)
{
    // A key names one write; the same key on another request is a client fault, and the
    // other request is not applied either.
    const bool same = s.path == path
                      && (!s.method || (*s.method == QString::fromStdString(c.req.method) && s.query
                                        && *s.query == queryText(c.req)));
    if (!same) fail(422, "Idempotency-Key already used for another request");
    c.res.headers.clear();
    // Another sale under a sale's key (a cloned till, a restored outbox) must not be
    // answered with the first one's reply: the till would drop it as done.
    if (scope == KeyScope::WholeBody && s.bodyHash && *s.bodyHash != bodyHash(c.req.body)) {
        c.shared = {};
        replyStatus(c, 100);
        c.res.status = 422;
        return;
    }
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

Handler idempotent(Handler handler, KeyScope scope)
{
    return [handler = std::move(handler), scope](Ctx& c) {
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
            replay(c, *stored, path, scope);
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
                    Sql q("INSERT INTO islem_anahtarlari (kullanici_id, anahtar, yol, durum, yanit, zaman,"
                          " yontem, sorgu, basliklar, govde_ozeti) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
                    q.bind(c.user).bind(key).bind(path).bind(c.res.status)
                        .bind(QString::fromStdString(c.res.body)).bind(now)
                        .bind(QString::fromStdString(c.req.method)).bind(queryText(c.req))
                        .bind(headersText(c.res));
                    if (scope == KeyScope::WholeBody) q.bind(bodyHash(c.req.body));
                    else q.bind(QVariant(QMetaType(QMetaType::QString)));
                    q.exec();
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
            replay(c, *stored, path, scope);
        }
    };
}

} // namespace vura::server
