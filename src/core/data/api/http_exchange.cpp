#include "http_exchange.h"

#include "sertifika/sunucu_sertifikasi.h"

#include "baglanti/baglanti.h"

#include "http_overrides.h"
#include "log.h"
#include "session.h"
#include "settings.h"
#include "statics.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QCoro/QCoroNetworkReply>
#include <algorithm>
#include <cstring>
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

// The requests of the published API that change data although they are GETs.
quint64 g_writesStarted = 0;
int g_writesRunning = 0;

bool writesByGet(const QString& path)
{
    static const QSet<QString> paths{
        QStringLiteral("/api/Urun/UrunSil"),         QStringLiteral("/api/Urun/HepsiniSil"),
        QStringLiteral("/api/Urun/UrunAdetGuncelle"), QStringLiteral("/api/Kategori/KategoriSil"),
        QStringLiteral("/api/Kullanici/HesabiSil"),
    };
    return paths.contains(path);
}

// A request body that can be read once and never rewound. Qt's HTTP channel sends a
// request again by itself when its connection closes before any reply byte; with a body
// it cannot rewind it reports the request failed instead (ContentReSendError), so a write
// goes out once per call and sending it again stays the caller's decision.
class OnceBody : public QIODevice {
public:
    explicit OnceBody(QByteArray data, QObject* parent) : QIODevice(parent), m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 size() const override { return m_data.size(); }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_pos >= m_data.size(); }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, m_data.size() - m_pos);
        if (n <= 0) return m_pos >= m_data.size() ? -1 : 0;
        std::memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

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

static QStringConverter::Encoding encodingOf(const QByteArray& contentType)
{
    const QString name = charsetOf(contentType).toLower();
    std::optional<QStringConverter::Encoding> enc;
    if (name.isEmpty() || name == u"latin1" || name == u"iso8859-1" || name == u"us-ascii" || name == u"ascii")
        enc = QStringConverter::Latin1;
    else
        enc = QStringConverter::encodingForName(name.toLatin1().constData());
    return enc.value_or(QStringConverter::Latin1);
}

QString decodeBody(const QByteArray& raw, const QByteArray& contentType)
{
    QStringDecoder decoder(encodingOf(contentType));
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

WireStats& wireStats()
{
    static WireStats stats;
    return stats;
}

QString& sessionUserName()
{
    static QString name;
    return name;
}

qint64& sessionUserId()
{
    static qint64 id = 0;
    return id;
}

void endSession()
{
    const QString user = sessionUserName();
    sessionToken().clear();
    sessionUserName().clear();
    vura::log::line(QStringLiteral("Oturum sona erdi: yeniden giriş gerekiyor"));
    emit SessionEvents::instance()->sessionEnded(user);
}

namespace {

bool wordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Replaces the occurrences of needle that stand as a whole value: neither neighbour is a
// letter, digit or underscore.
void maskWhole(QString& text, const QString& needle)
{
    if (needle.isEmpty()) return;
    static const QString stars = QStringLiteral("***");
    qsizetype from = 0;
    for (qsizetype i; (i = text.indexOf(needle, from)) >= 0;) {
        const qsizetype end = i + needle.size();
        const bool alone = (i == 0 || !wordChar(text.at(i - 1))) && (end >= text.size() || !wordChar(text.at(end)));
        if (alone) {
            text.replace(i, needle.size(), stars);
            from = i + stars.size();
        } else {
            from = i + 1;
        }
    }
}

} // namespace

Logger::Logger(QStringList secrets) : m_secrets(std::move(secrets)) {}

QString Logger::mask(QString text) const
{
    // A token stays masked after logout: a late reply may still echo it.
    QStringList all = m_secrets;
    all << sessionToken() << heldTokens();
    // Longer secrets first, so a short one inside a longer one cannot break it up.
    std::sort(all.begin(), all.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& s : std::as_const(all)) {
        if (s.isEmpty()) continue;
        maskWhole(text, s);
        // The forms a secret takes in a query and inside a JSON string.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(s));
        if (encoded != s) maskWhole(text, encoded);
        const QString quoted = jsonText(Json(s.toStdString()));
        const QString escaped = quoted.mid(1, quoted.size() - 2);
        if (escaped != s) maskWhole(text, escaped);
    }
    return text;
}

std::optional<qint64> parseRetryAfter(const QByteArray& value, const QDateTime& now)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 seconds = v.toLongLong(&ok);
    if (ok) return seconds >= 0 ? std::optional<qint64>(seconds) : std::nullopt;
    // An HTTP date (IMF-fixdate, the only form a server may send today).
    QString text = QString::fromLatin1(v);
    if (text.endsWith(QLatin1String(" GMT"))) text = text.chopped(4) + QStringLiteral(" +0000");
    const QDateTime at = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!at.isValid()) return std::nullopt;
    return std::max<qint64>(0, now.secsTo(at));
}

void Logger::operator()(const QString& text) const { vura::log::line(mask(text)); }

quint64 writesStarted() { return g_writesStarted; }
int writesRunning() { return g_writesRunning; }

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

    // Each reply kind logs the failure as it logs any other.
    if (const QString problem = Statics::baseUrlProblem(); !problem.isEmpty()) co_return Failure{problem};

    QUrl url(Statics::baseUrl() + request.path);
    const QUrl withoutQuery = url;
    if (!request.query.isEmpty()) url.setQuery(QString::fromLatin1(encodeQuery(request.query)), QUrl::StrictMode);

    QNetworkRequest req(url);
    req.setRawHeader("Content-Type", kContentType);
    const QString sentToken = sessionToken();
    if (!sentToken.isEmpty()) req.setRawHeader("Authorization", "Bearer " + sentToken.toUtf8());
    if (!request.ifNoneMatch.isEmpty()) req.setRawHeader("If-None-Match", request.ifNoneMatch);
    for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);

    // A hung server is no reply: 15 s (request_timeout) without a byte ends any request,
    // however long a list read takes while bytes keep coming.
    // Values, not the settings object: a reload frees it while this request may be out.
    const int requestTimeoutMs = vura::InstallSettings::get().requestTimeout * 1000;
    const int connectTimeoutMs = vura::InstallSettings::get().connectTimeout * 1000;
    req.setTransferTimeout(requestTimeoutMs);
    const bool writes = request.method == Method::Post || writesByGet(request.path);
    // Counted so a product list held for a bulk write knows when something else was written.
    struct WriteCount {
        bool on;
        explicit WriteCount(bool w) : on(w) { if (on) { ++g_writesStarted; ++g_writesRunning; } }
        ~WriteCount() { if (on) --g_writesRunning; }
    } writeCount(writes);
    QNetworkAccessManager* nam = MyHttpOverrides::sharedClient();
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    if (writes) {
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        req.setHeader(QNetworkRequest::ContentLengthHeader, payload.size());
        auto* body = new OnceBody(payload, nullptr);
        reply.reset(nam->sendCustomRequest(req, request.method == Method::Post ? "POST" : "GET", body));
        body->setParent(reply.get());
    } else {
        reply.reset(nam->get(req));
    }
    // Reaching the server (connection and TLS handshake) has its own, shorter limit.
    QTimer connectLimit;
    connectLimit.setSingleShot(true);
    bool connectTimedOut = false;
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::socketStartedConnecting, &connectLimit,
                     [&connectLimit, connectTimeoutMs] { connectLimit.start(connectTimeoutMs); });
    QObject::connect(raw, &QNetworkReply::encrypted, &connectLimit, [&connectLimit, raw] {
        connectLimit.stop();
        vura::sertifika::Durum::instance().zincirGoruldu(raw->sslConfiguration().peerCertificateChain());
    });
    QObject::connect(raw, &QNetworkReply::requestSent, &connectLimit, [&connectLimit] { connectLimit.stop(); });
    QObject::connect(&connectLimit, &QTimer::timeout, raw, [raw, &connectTimedOut] {
        connectTimedOut = true;
        raw->abort();
    });
    co_await raw;
    connectLimit.stop();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError err = reply->error();
    // Errors below 200 are connection/TLS/proxy failures; above, Qt only reports the
    // HTTP status, which is an exchange like any other.
    if (!statusAttr.isValid() || (err != QNetworkReply::NoError && err < QNetworkReply::ContentAccessDenied)) {
        QString text = reply->errorString();
        if (connectTimedOut)
            text = QStringLiteral("Sunucuya bağlanılamadı: zaman aşımı");
        else if (err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError)
            text = QStringLiteral("Sunucu yanıt vermedi: zaman aşımı");
        else if (err == QNetworkReply::ContentReSendError)
            text = QStringLiteral("Bağlantı yanıt gelmeden kapandı");
        // Qt may name the URL in its error text; the query can hold a password or code.
        text.replace(url.toString(), withoutQuery.toString());
        text.replace(QString::fromUtf8(url.toEncoded()), withoutQuery.toString());
        if (text.isEmpty()) text = QStringLiteral("Bağlantı hatası");
        vura::baglanti::Baglanti::instance().aktarimHatasi();
        co_return Failure{Logger(request.secrets).mask(text)};
    }

    Reply out;
    out.status = statusAttr.toInt();
    out.raw = reply->readAll();
    out.contentType = reply->rawHeader("Content-Type");
    out.utf8 = encodingOf(out.contentType) == QStringConverter::Utf8;
    if (request.textBody || !out.utf8 || out.status != 200) out.body = decodeBody(out.raw, out.contentType);
    out.etag = reply->rawHeader("ETag");
    qint64 headerBytes = 17;  // "HTTP/1.1 200 OK\r\n" and the blank line, roughly
    for (const auto& [name, value] : reply->rawHeaderPairs()) headerBytes += name.size() + value.size() + 4;
    wireStats().replies += 1;
    // Content-Length is the body as sent (compressed or not); Qt hands out the decoded one.
    bool sized = false;
    const qint64 sent = reply->rawHeader("Content-Length").toLongLong(&sized);
    wireStats().bytesIn += headerBytes + (sized ? sent : out.raw.size());
    out.retryAfter = reply->rawHeader("Retry-After");
    // Only the session this request spoke for can end here: a late 401 for a token that
    // a newer login has replaced says nothing about the current one.
    if (out.status == 401 && !sentToken.isEmpty() && sessionToken() == sentToken) {
        out.sessionEnded = true;
        endSession();
    }
    vura::baglanti::Baglanti::instance().yanitGeldi(out.status);
    co_return out;
}

} // namespace vura::api::detail
