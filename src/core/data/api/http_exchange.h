#pragma once
// One request/reply exchange with the REST server, shared by every operation of api.h.
// Internal to the API layer.

#include "json_util.h"
#include "result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>

namespace vura::api::detail {

enum class Method { Get, Post };

struct Request {
    Method method = Method::Get;
    QString path;                                // "/api/..."
    QList<QPair<QString, QString>> query;        // sent in this order
    std::optional<Json> body;                    // POST only
    QStringList secrets;                         // values no log line or failure may show
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers (If-Match, Idempotency-Key)
    QByteArray ifNoneMatch;                      // sent as If-None-Match when not empty
    // false: a 200 reply in UTF-8 is left as bytes (Reply::body stays empty) for a caller
    // that reads the bytes itself; a large list would otherwise be held twice more as text.
    bool textBody = true;
    // A transport failure is not logged by the caller: the reconnect attempts of an outage
    // the connection state has already announced.
    bool quietTransportFailure = false;
};

// A complete HTTP exchange (any status). Transport failures are a failed Result instead.
struct Reply {
    int status = 0;
    QByteArray raw;
    QString body;  // raw decoded in the charset of the reply's Content-Type (Latin-1 when none)
    bool utf8 = false;      // that charset is UTF-8: raw is the text's own bytes
    QByteArray contentType; // as sent
    QByteArray etag;        // the ETag header, as sent
    QByteArray retryAfter;  // the Retry-After header, as sent
    // The request carried the session's token and the server answered 401: the session
    // is over (already forgotten and announced, see session.h).
    bool sessionEnded = false;
};

// Retry-After as a wait in seconds from now: delay-seconds or an HTTP date; nullopt when
// absent or unreadable. A date in the past is no wait (0).
std::optional<qint64> parseRetryAfter(const QByteArray& value, const QDateTime& now = QDateTime::currentDateTimeUtc());

// "k=v&k2=v2", every key and value percent-encoded as a query component.
QByteArray encodeQuery(const QList<QPair<QString, QString>>& query);

// Decodes a body in the charset named by a Content-Type value; Latin-1 when none is
// named or the name is unknown.
QString decodeBody(const QByteArray& raw, const QByteArray& contentType);

// Sends one request through the shared client and waits for the complete reply. Nothing
// is sent while the base URL is not an https URL (a password must never travel in clear).
QCoro::Task<Result<Reply>> exchange(Request request);

// Requests that write (every POST and the published writing GETs) begun in this process,
// and those still waiting for their reply.
quint64 writesStarted();
int writesRunning();

// What came back over the wire so far in this process: replies, and their bytes (status
// line, headers and body as received, before any decompression). For benchmarks.
struct WireStats {
    qint64 replies = 0;
    qint64 bytesIn = 0;
};
WireStats& wireStats();

// Writes log lines for one request with its secrets (and the session token) masked.
class Logger {
public:
    explicit Logger(QStringList secrets = {});
    void operator()(const QString& text) const;
    // Each secret is replaced by "***" wherever it stands as a whole value: not next to a
    // letter or digit on either side, so a one-letter password hides that letter standing
    // alone (a query value, a JSON string, a word) and leaves every other word readable.
    // Also in its percent-encoded and JSON-escaped forms.
    QString mask(QString text) const;

private:
    QStringList m_secrets;
};

// The session token, sent as "Authorization: Bearer ..." while held.
QString& sessionToken();
// Every token held in this process, for masking.
QStringList& heldTokens();
// The user name the session token belongs to.
QString& sessionUserName();
// The user id of the last successful login (a plain server gives no token, but its
// product list is read by this id); 0 before any.
qint64& sessionUserId();
// Forgets the token and the user and tells the application (session.h).
void endSession();

} // namespace vura::api::detail
