/*
 * Sits between a test client and the reference server as a TLS relay, pairing each accepted client
 * socket with its own upstream socket to the server. accept() builds a Conn for each client and
 * wires both of its sockets. readClient() cuts the client's byte stream into whole HTTP requests,
 * records each one and checks the rules; it then answers, forwards, or forwards and marks the
 * connection for dropping. The upstream reply handler relays what the server sends or closes the
 * pair. Requests that arrive before the upstream handshake wait in toServer and are flushed on
 * encrypted; closeConn() is the one teardown path.
 */
#include "fault_proxy.h"

#include "http_overrides.h"
#include "ref_server.h"
#include "settings.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

// State of one client and its upstream; listed in m_conns and deleted only by closeConn.
struct FaultProxy::Conn {
    QSslSocket* client = nullptr;
    QSslSocket* upstream = nullptr;
    QByteArray in;        // client bytes not yet taken as a whole request
    QByteArray toServer;  // requests waiting for the upstream handshake
    bool upstreamReady = false;
    bool dropping = false;  // the request in flight loses its reply
    bool closed = false;
};

namespace {

// Gives an empty array when the file cannot be opened, which start() then sees as a null key.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

FaultProxy::FaultProxy(RefServer& server, QObject* parent) : QObject(parent), m_server(server) {}

// closeConn removes the Conn from m_conns, so the list shrinks on each pass and the loop ends.
FaultProxy::~FaultProxy()
{
    while (!m_conns.isEmpty()) closeConn(m_conns.first());
}

bool FaultProxy::start(QString* error)
{
    const QString dir = m_server.dataDir();
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(dir + QStringLiteral("/server.crt"));
    // Read as an EC key; a key of any other algorithm gives a null QSslKey and start fails.
    QSslKey key(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (chain.isEmpty() || key.isNull()) {
        if (error) *error = QStringLiteral("the server's certificate or key could not be read");
        return false;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificateChain(chain);
    conf.setPrivateKey(key);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);  // the client shows no certificate
    m_listener = std::make_unique<QSslServer>();
    m_listener->setSslConfiguration(conf);
    connect(m_listener.get(), &QTcpServer::pendingConnectionAvailable, this, &FaultProxy::accept);
    // Port 0 lets the system choose; m_port then records the port actually bound.
    if (!m_listener->listen(QHostAddress::LocalHost, 0)) {
        if (error) *error = m_listener->errorString();
        return false;
    }
    m_port = m_listener->serverPort();
    return true;
}

void FaultProxy::pointClientHere()
{
    // Only the base URL and CA change here; the demo credentials a RefServer set stay as they
    // were.
    qputenv("VURA_BASE_URL", QStringLiteral("https://localhost:%1").arg(m_port).toUtf8());
    qputenv("VURA_EXTRA_CA_FILE", m_server.caFile().toUtf8());
    vura::InstallSettings::reload();
    MyHttpOverrides::install();
}

void FaultProxy::addRule(const Rule& rule) { m_rules << rule; }

// Matches by substring against "METHOD path", so "POST" counts every POST and a short part can
// match several endpoints.
int FaultProxy::count(const QString& pathPart) const
{
    int n = 0;
    for (const QString& s : m_seen)
        if (s.contains(pathPart)) ++n;
    return n;
}

void FaultProxy::accept()
{
    // One signal may stand for several waiting connections, so all of them are drained.
    while (m_listener->hasPendingConnections()) {
        auto* client = qobject_cast<QSslSocket*>(m_listener->nextPendingConnection());
        if (!client) continue;
        auto* c = new Conn;
        c->client = client;
        m_conns << c;
        c->upstream = new QSslSocket;
        QSslConfiguration up = QSslConfiguration::defaultConfiguration();
        // The upstream checks the server against the test CA, under the host name "localhost" used
        // below.
        up.setCaCertificates(QSslCertificate::fromPath(m_server.caFile()));
        c->upstream->setSslConfiguration(up);
        connect(c->upstream, &QSslSocket::encrypted, this, [c] {
            c->upstreamReady = true;
            // std::exchange hands the whole buffer to write and leaves toServer empty, so nothing
            // is sent twice.
            if (!c->toServer.isEmpty()) c->upstream->write(std::exchange(c->toServer, {}));
        });
        connect(c->upstream, &QSslSocket::readyRead, this, [this, c] {
            const QByteArray reply = c->upstream->readAll();
            // The server answers after its commit: the work is done, the client never hears it.
            if (c->dropping) closeConn(c);
            else if (!c->closed) c->client->write(reply);
        });
        connect(c->upstream, &QSslSocket::disconnected, this, [this, c] { closeConn(c); });
        connect(c->upstream, &QSslSocket::errorOccurred, this, [this, c] { closeConn(c); });
        connect(client, &QSslSocket::readyRead, this, [this, c] { readClient(c); });
        connect(client, &QSslSocket::disconnected, this, [this, c] { closeConn(c); });
        c->upstream->connectToHostEncrypted(QStringLiteral("localhost"), quint16(m_server.port()));
        // Reads at once, in case the client's bytes were buffered before readyRead was connected.
        readClient(c);
    }
}

void FaultProxy::readClient(Conn* c)
{
    if (c->closed) return;
    c->in += c->client->readAll();
    for (;;) {
        // Loops because one read may hold several pipelined requests; a partial request stays in
        // c->in until more bytes come.
        const qsizetype end = c->in.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = c->in.left(end).split('\n');
        qsizetype length = 0;
        // Index 0 is the request line. The header name is matched case-insensitively; with no
        // Content-Length the body counts as empty.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        }
        // Headers ending at offset 120 with Content-Length 30 give 120 + 4 + 30 = 154 bytes for
        // this request.
        const qsizetype total = end + 4 + length;
        if (c->in.size() < total) return;
        const QByteArray request = c->in.left(total);
        c->in.remove(0, total);
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QString method = QString::fromLatin1(first.value(0));
        // The query is cut off, so "GET /api/x?id=5" is recorded and matched as "GET /api/x".
        const QString path = QString::fromLatin1(first.value(1)).section(QLatin1Char('?'), 0, 0);
        m_seen << method + QLatin1Char(' ') + path;

        Rule* rule = nullptr;
        // Rules are tried in the order added. A matching rule with skip left spends one skip and
        // the search goes on, so a later rule may still act on the same request; skip 1, times 1
        // lets the first match through and acts on the second.
        for (Rule& r : m_rules) {
            if (r.times <= 0 || !path.contains(r.pathPart)) continue;
            if (r.skip > 0) {
                --r.skip;
                continue;
            }
            rule = &r;
            break;
        }
        if (rule) {
            --rule->times;
            ++m_faults;
            // Nothing goes upstream; the connection stays open and the loop moves on to the next
            // buffered request.
            if (rule->action == Action::Answer) {
                c->client->write(QStringLiteral("HTTP/1.1 %1 Fault\r\nContent-Type: application/json\r\n"
                                                "Content-Length: 0\r\n\r\n")
                                     .arg(rule->status)
                                     .toLatin1());
                continue;
            }
            // The flag belongs to the connection, so the first upstream data after this closes
            // both sockets.
            c->dropping = true;
        }
        if (c->upstreamReady) c->upstream->write(request);
        else c->toServer += request;
    }
}

void FaultProxy::closeConn(Conn* c)
{
    // Both sockets' disconnect and error handlers and the destructor can all reach this, so a
    // second call does nothing.
    if (c->closed) return;
    c->closed = true;
    // Signals are cut before abort so the disconnected signals that abort emits do not come back
    // here.
    c->client->disconnect(this);
    c->upstream->disconnect(this);
    // Closed as a cut cable would: no reply, no orderly goodbye.
    c->client->abort();
    c->upstream->abort();
    // deleteLater, because this may run inside a handler of one of these very sockets.
    c->client->deleteLater();
    c->upstream->deleteLater();
    m_conns.removeOne(c);
    delete c;  // no caller touches it after this call
}
