#include "sunucu_sertifikasi.h"

#include "log.h"

#include <QSslCertificateExtension>
#include <QSslConfiguration>

namespace vura::sertifika {
namespace {

QByteArray extensionKey(const QSslCertificate& c, const QString& name)
{
    for (const QSslCertificateExtension& e : c.extensions()) {
        if (e.name() != name) continue;
        const QVariant v = e.value();
        // The subject's id comes as "84:98:05:…", the authority's as "849805…".
        const QByteArray text = (v.typeId() == QMetaType::QVariantMap ? v.toMap().value(QStringLiteral("keyid")) : v)
                                    .toByteArray()
                                    .toLower();
        QByteArray hex;
        for (const char ch : text)
            if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')) hex += ch;
        return hex;
    }
    return {};
}

// The CA that issued `c` among `guvenilen`: by key id where both say it, else the one
// with that name that lasts longest (an old and a new CA of the same name stand side by
// side while the tills change over).
std::optional<QSslCertificate> veren(const QSslCertificate& c, const QList<QSslCertificate>& guvenilen)
{
    const QByteArray aki = extensionKey(c, QStringLiteral("authorityKeyIdentifier"));
    std::optional<QSslCertificate> best;
    for (const QSslCertificate& ca : guvenilen) {
        if (ca.subjectInfo(QSslCertificate::CommonName) != c.issuerInfo(QSslCertificate::CommonName)
            || ca.subjectInfo(QSslCertificate::Organization) != c.issuerInfo(QSslCertificate::Organization))
            continue;
        const QByteArray ski = extensionKey(ca, QStringLiteral("subjectKeyIdentifier"));
        if (!aki.isEmpty() && !ski.isEmpty()) {
            if (aki == ski) return ca;
            continue;
        }
        if (!best || ca.expiryDate() > best->expiryDate()) best = ca;
    }
    return best;
}

} // namespace

std::optional<QDateTime> yakindaBiten(const QList<QSslCertificate>& zincir, const QList<QSslCertificate>& guvenilen,
                                      const QDateTime& simdi)
{
    if (zincir.isEmpty()) return std::nullopt;
    QList<QSslCertificate> bakilacak = zincir;
    const QSslCertificate& sonuncu = zincir.last();
    if (!sonuncu.isSelfSigned())
        if (auto ca = veren(sonuncu, guvenilen)) bakilacak.append(*ca);
    const QDateTime sinir = simdi.addDays(kUyariGunu);
    std::optional<QDateTime> ilk;
    for (int i = 0; i < bakilacak.size(); ++i) {
        const QSslCertificate& c = bakilacak[i];
        // The server's own certificate is renewed by the server.
        if (i == 0 && c.issuerInfo(QSslCertificate::CommonName).contains(yerelCaAdi)) continue;
        const QDateTime biter = c.expiryDate();
        if (biter <= sinir && (!ilk || biter < *ilk)) ilk = biter;
    }
    return ilk;
}

Durum& Durum::instance()
{
    static Durum d;
    return d;
}

void Durum::zincirGoruldu(const QList<QSslCertificate>& zincir)
{
    const auto biten = yakindaBiten(zincir, QSslConfiguration::defaultConfiguration().caCertificates(),
                                    QDateTime::currentDateTimeUtc());
    const bool uyari = biten.has_value();
    if (uyari == m_uyari) return;
    m_uyari = uyari;
    if (uyari) vura::log::line(uyariMetni + QStringLiteral(" (") + biten->toUTC().toString(Qt::ISODate) + ')');
    emit degisti(uyari);
}

} // namespace vura::sertifika
