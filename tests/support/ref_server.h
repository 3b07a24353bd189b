#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// Runs the real reference server for a test: on a loopback port that the server picks
// itself and announces ("listening on https://HOST:PORT"), with a fresh data folder
// (so a fresh SQLite database and a fresh local CA), and a demo account. start() points
// the client at it (VURA_BASE_URL, VURA_EXTRA_CA_FILE, VURA_DEMO_USER,
// VURA_DEMO_PASSWORD), reloads the installation settings and re-installs the client
// factory. The server is stopped when the fixture goes.
class RefServer {
public:
    RefServer();
    ~RefServer();

    // Extra arguments (for example --database postgresql://...) before start().
    void setExtraArguments(const QStringList& args) { m_extraArgs = args; }
    // Before start(): the server's plain mode (--plain-api), a peer that speaks only the
    // published requests (no lookup by id, no versions, no write keys, no tokens).
    void setPlainApi(bool plain) { m_plainApi = plain; }
    bool plainApi() const { return m_plainApi; }

    bool start(QString* error = nullptr);
    void stop();
    // Points the client at this server again (after another one was started).
    void pointClientHere();
    // Stops and starts it again on the same data (a new port; the client follows).
    bool restart(QString* error = nullptr);
    // Ends every session the way time does (their last use far in the past) and restarts
    // the server; the next request of a logged-in client is answered 401.
    bool expireSessions(QString* error = nullptr);
    bool isRunning() const;
    // Freezes the server as a hung machine would (SIGSTOP): connections are still accepted
    // by the system, nothing is answered. resume() lets it go on (SIGCONT).
    void pause();
    void resume();

    QString baseUrl() const { return m_baseUrl; }
    QString caFile() const;
    QString dataDir() const { return m_dataDir.path(); }
    QString demoUser() const { return m_demoUser; }
    QString demoPassword() const { return m_demoPassword; }
    int port() const { return m_port; }
    QString output() const;  // what the server printed so far

    // Creates a verified account through the public registration endpoints
    // (KodEkle, MailDogrula, KullaniciEkle). True when the server accepted it.
    bool registerUser(const QString& user, const QString& password, const QString& mail,
                      const QString& adSoyad);

    static QString serverBinary();

private:
    QTemporaryDir m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QStringList m_extraArgs;
    bool m_plainApi = false;
    QString m_baseUrl;
    QString m_demoUser = QStringLiteral("demo");
    QString m_demoPassword;
    int m_port = 0;
    bool m_paused = false;
    mutable QByteArray m_output;
};
