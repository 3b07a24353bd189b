#pragma once
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The SMTP peer of the tests (tests/mail/smtp_peer.py): implicit TLS with a certificate of
// a throw-away CA, AUTH required, every accepted message saved as msg-N.json (what
// Python's own e-mail parser makes of it). It listens on a port it picks itself and
// announces; it stops when this goes.
class SmtpPeer {
public:
    SmtpPeer() = default;
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;
    ~SmtpPeer();

    // caDir holds server.crt/server.key (tests/support/make-test-ca.sh); messages go to outDir.
    // MAIL FROM with one of refusedSenders is answered 553.
    bool start(const QString& caDir, const QString& outDir, const QString& user, const QString& password,
               const QStringList& refusedSenders = {}, QString* error = nullptr);

    int port() const { return m_port; }
    // Names of the saved messages (msg-N.json), oldest first.
    QStringList messages() const;
    QJsonObject message(const QString& name) const;
    // HTML parts of the messages to an address, oldest first.
    QStringList htmlTo(const QString& address) const;

    // Runs tests/support/make-test-ca.sh into dir.
    static bool makeCa(const QString& dir);

private:
    QProcess m_proc;
    QString m_outDir;
    int m_port = 0;
};
