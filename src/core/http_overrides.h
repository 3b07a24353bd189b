#pragma once
#include <QList>
#include <QSslCertificate>
#include <QString>

class QNetworkAccessManager;
class QObject;

// The process-wide factory of HTTP(S) clients: the only place that makes a
// QNetworkAccessManager. Certificates are checked the standard way against the system
// trust store, plus the CA bundle that the installation may name (extra_ca_file),
// so a shop can run its own server with its own CA. No code path ignores SSL errors.
class MyHttpOverrides {
public:
    // Installs the trust configuration; call once, before any client exists.
    // Returns false (and logs) when the extra CA file is named but unreadable.
    static bool install();
    static bool installed();

    // A new client owned by parent (nullptr: caller owns it).
    static QNetworkAccessManager* createHttpClient(QObject* parent = nullptr);

    // The shared client of the UI thread; it lives until the application object goes,
    // so no request can outlive its manager.
    static QNetworkAccessManager* sharedClient();

    // CA certificates added to the system ones (read from extra_ca_file).
    static QList<QSslCertificate> extraCaCertificates();
};
