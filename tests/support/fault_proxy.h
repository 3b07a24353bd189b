#pragma once
// A TLS proxy in front of the reference server for tests of what the network does to a
// client: a reply lost after the server did the work, a read the server does not answer.
// It presents the server's own certificate (so the client trusts it as the server), reads
// each request, and forwards it unless a rule names its path. A rule either forwards the
// request and cuts the client's connection as soon as the server's reply begins (the
// server has committed; the client never hears it) or answers a status itself without
// forwarding. Everything runs on the test's event loop; the proxy listens on a port the
// system picks.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class RefServer;
class QSslServer;

class FaultProxy : public QObject {
    // No signals of its own: the test reads seen(), count() and faults().
public:
    enum class Action {
        DropReply,  // forward, then cut the connection when the reply starts
        Answer,     // answer `status` with an empty body, nothing forwarded
    };
    struct Rule {
        QString pathPart;  // matched against the request path (query left out)
        Action action = Action::DropReply;
        int times = 1;     // how many matching requests it acts on
        int skip = 0;      // matching requests let through before it acts
        int status = 503;  // for Answer
    };

    explicit FaultProxy(RefServer& server, QObject* parent = nullptr);
    ~FaultProxy() override;

    bool start(QString* error = nullptr);
    // Points the client at the proxy (base URL, the server's CA); RefServer::pointClientHere
    // points it back at the server.
    void pointClientHere();
    void addRule(const Rule& rule);
    void clearRules() { m_rules.clear(); }
    // Requests seen, "POST /api/Hareket/SatisIptal", in arrival order.
    QStringList seen() const { return m_seen; }
    int count(const QString& pathPart) const;
    // Requests a rule acted on.
    int faults() const { return m_faults; }

private:
    struct Conn;
    void accept();
    void readClient(Conn* c);
    void closeConn(Conn* c);

    RefServer& m_server;
    std::unique_ptr<QSslServer> m_listener;
    QList<Rule> m_rules;
    QList<Conn*> m_conns;
    QStringList m_seen;
    int m_faults = 0;
    int m_port = 0;
};
