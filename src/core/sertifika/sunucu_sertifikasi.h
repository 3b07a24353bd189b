#pragma once
// The server's certificates as the till sees them: the owner is warned while the CA the
// till trusts the server by, or a certificate the shop gave the server itself, ends
// within 30 days. The server's own certificate from its local CA is left out: the server
// issues it again by itself.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSslCertificate>

#include <optional>

namespace vura::sertifika {

inline constexpr int kUyariGunu = 30;
inline const QString uyariMetni = QStringLiteral("Sunucu sertifikası 30 gün içinde sona eriyor");
// The name the server gives the CA it makes for itself.
inline const QString yerelCaAdi = QStringLiteral("Vura Duvud local CA");

// The earliest end within kUyariGunu days of `simdi` among the certificates that carry
// the server: `zincir` as the server sent it (its own certificate first) and the CA among
// `guvenilen` that issued the last of them. Nothing when none ends that soon.
std::optional<QDateTime> yakindaBiten(const QList<QSslCertificate>& zincir, const QList<QSslCertificate>& guvenilen,
                                      const QDateTime& simdi);

// What the till knows from the last handshake with its server.
class Durum : public QObject {
    Q_OBJECT
public:
    static Durum& instance();
    // After each new TLS connection to the server, with the chain it sent.
    void zincirGoruldu(const QList<QSslCertificate>& zincir);
    bool uyari() const { return m_uyari; }

signals:
    void degisti(bool uyari);

private:
    bool m_uyari = false;
};

} // namespace vura::sertifika
