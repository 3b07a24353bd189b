#include "http_exchange.h"

#include "http_overrides.h"
#include "log.h"
#include "statics.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>
#include <QCoro/QCoroNetworkReply>
#include <memory>

namespace vura::api::detail {
namespace {

struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

const QByteArray kContentType = QByteArrayLiteral("application/json; charset=UTF-8");

QString charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != "charset") continue;
        QByteArray v = p.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
        return QString::fromLatin1(v).trimmed();
    }
    return {};
}

} // namespace

QByteArray encodeQuery(const QList<QPair<QString, QString>>& query)
{
    QByteArray out;
    for (const auto& [key, value] : query) {
        if (!out.isEmpty()) out += '&';
        // toPercentEncoding leaves only unreserved characters bare, so '&', '+', '=', '#'
        // and blanks in a value reach the server as the caller's text.
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QString decodeBody(const QByteArray& raw, const QByteArray& contentType)
{
    const QString name = charsetOf(contentType).toLower();
    std::optional<QStringConverter::Encoding> enc;
    if (name.isEmpty() || name == u"latin1" || name == u"iso8859-1" || name == u"us-ascii" || name == u"ascii")
        enc = QStringConverter::Latin1;
    else
        enc = QStringConverter::encodingForName(name.toLatin1().constData());
    QStringDecoder decoder(enc.value_or(QStringConverter::Latin1));
    return decoder(raw);
}

QString& sessionToken()
{
    static QString token;
    return token;
}

QStringList& heldTokens()
{
    static QStringList tokens;
    return tokens;
}

Logger::Logger(QStringList secrets) : m_secrets(std::move(secrets)) {}

QString Logger::mask(QString text) const
{
    // A token stays masked after logout: a late reply may still echo it.
    QStringList all = m_secrets;
    all << sessionToken() << heldTokens();
    for (const QString& s : std::as_const(all)) {
        if (s.isEmpty()) continue;
        text.replace(s, QStringLiteral("***"));
        // The forms a secret takes in a query and inside a JSON string.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(s));
        if (encoded != s) text.replace(encoded, QStringLiteral("***"));
        const QString quoted = jsonText(Json(s.toStdString()));
        const QString escaped = quoted.mid(1, quoted.size() - 2);
        if (escaped != s) text.replace(escaped, QStringLiteral("***"));
    }
    return text;
}

void Logger::operator()(const QString& text) const { vura::log::line(mask(text)); }

QCoro::Task<Result<Reply>> exchange(Request request)
{
    QByteArray payload;
    if (request.body) {
        try {
            payload = encodeJson(*request.body);
        } catch (const WriteError&) {
            co_return Failure{QStringLiteral("Geçersiz sayı değeri: gönderilemedi.")};
        } catch (const Json::exception&) {
            // Text that is not UTF-8; nothing may escape a coroutine as an exception.
            co_return Failure{QStringLiteral("Geçersiz metin: gönderilemedi.")};
        }
    }

    QUrl url(Statics::baseUrl() + request.path);
    const QUrl withoutQuery = url;
    if (!request.query.isEmpty()) url.setQuery(QString::fromLatin1(encodeQuery(request.query)), QUrl::StrictMode);

    QNetworkRequest req(url);
    req.setRawHeader("Content-Type", kContentType);
    if (!sessionToken().isEmpty()) req.setRawHeader("Authorization", "Bearer " + sessionToken().toUtf8());
    for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);

    QNetworkAccessManager* nam = MyHttpOverrides::sharedClient();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        request.method == Method::Post ? nam->post(req, payload) : nam->get(req));
    co_await reply.get();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError err = reply->error();
    // Errors below 200 are connection/TLS/proxy failures; above, Qt only reports the
    // HTTP status, which is an exchange like any other.
    if (!statusAttr.isValid() || (err != QNetworkReply::NoError && err < QNetworkReply::ContentAccessDenied)) {
        QString text = reply->errorString();
        // Qt may name the URL in its error text; the query can hold a password or code.
        text.replace(url.toString(), withoutQuery.toString());
        text.replace(QString::fromUtf8(url.toEncoded()), withoutQuery.toString());
        if (text.isEmpty()) text = QStringLiteral("Bağlantı hatası");
        co_return Failure{Logger(request.secrets).mask(text)};
    }

    Reply out;
    out.status = statusAttr.toInt();
    out.raw = reply->readAll();
    out.body = decodeBody(out.raw, reply->rawHeader("Content-Type"));
    out.etag = reply->rawHeader("ETag");
    co_return out;
}

} // namespace vura::api::detail
