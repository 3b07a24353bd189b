#pragma once
// One request/reply exchange with the REST server, shared by every operation of api.h.
// Internal to the API layer.

#include "json_util.h"
#include "result.h"

#include <QByteArray>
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
};

// A complete HTTP exchange (any status). Transport failures are a failed Result instead.
struct Reply {
    int status = 0;
    QByteArray raw;
    QString body;  // raw decoded in the charset of the reply's Content-Type (Latin-1 when none)
    QByteArray etag;  // the ETag header, when the reply has one
};

// "k=v&k2=v2", every key and value percent-encoded as a query component.
QByteArray encodeQuery(const QList<QPair<QString, QString>>& query);

// Decodes a body in the charset named by a Content-Type value; Latin-1 when none is
// named or the name is unknown.
QString decodeBody(const QByteArray& raw, const QByteArray& contentType);

// Sends one request through the shared client and waits for the complete reply.
QCoro::Task<Result<Reply>> exchange(Request request);

// Writes log lines for one request with its secrets (and the session token) masked.
class Logger {
public:
    explicit Logger(QStringList secrets = {});
    void operator()(const QString& text) const;
    QString mask(QString text) const;

private:
    QStringList m_secrets;
};

// The session token, sent as "Authorization: Bearer ..." while held.
QString& sessionToken();
// Every token held in this process, for masking.
QStringList& heldTokens();

} // namespace vura::api::detail
