/*
 * Sets up process-wide TLS trust from the system CA list plus an optional extra PEM file, then
 * hands out network managers that refuse redirects to a less safe scheme. The extra certificates,
 * the installed flag and a lazily made shared manager are module state read by the accessors.
 */
#include "http_overrides.h"
#include "log.h"
#include "settings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslConfiguration>

namespace {
bool g_installed = false;
QList<QSslCertificate> g_extra;
QPointer<QNetworkAccessManager> g_shared;
}

bool MyHttpOverrides::install()
{
    g_installed = true;
    // Cleared first, so a repeated install does not keep certificates from an earlier file.
    g_extra.clear();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
    bool ok = true;
    const QString extraFile = vura::InstallSettings::get().extraCaFile;
    if (!extraFile.isEmpty()) {
        g_extra = QSslCertificate::fromPath(extraFile, QSsl::Pem);
        if (g_extra.isEmpty()) {
            vura::log::line(QStringLiteral("Hata: CA dosyası okunamadı: ") + extraFile);
            ok = false;
        }
        // The system CAs are set even when the extra file yields nothing, so the system trust
        // store stays in force.
        cas += g_extra;
    }
    conf.setCaCertificates(cas);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QSslConfiguration::setDefaultConfiguration(conf);
    return ok;
}

bool MyHttpOverrides::installed() { return g_installed; }

QNetworkAccessManager* MyHttpOverrides::createHttpClient(QObject* parent)
{
    // If install was never called, it runs on the first client creation, and its result is not
    // checked here.
    if (!g_installed) install();
    auto* nam = new QNetworkAccessManager(parent);
    // Redirects stay on https; a redirect to plain http is refused.
    nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return nam;
}

QNetworkAccessManager* MyHttpOverrides::sharedClient()
{
    // QPointer becomes null once the manager is destroyed along with the application object, and a
    // later call then makes a new one.
    if (!g_shared) g_shared = createHttpClient(QCoreApplication::instance());
    return g_shared;
}

QList<QSslCertificate> MyHttpOverrides::extraCaCertificates() { return g_extra; }
