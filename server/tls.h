#pragma once
#include <QString>

namespace vura::server::tls {

struct Files {
    QString cert;
    QString key;
    QString ca;  // empty when the certificate was given on the command line
};

// Returns the local CA and a server certificate for localhost, 127.0.0.1 and this
// machine's host name in `dataDir`, creating them on first use. Throws std::runtime_error.
Files ensureLocalCertificates(const QString& dataDir);

} // namespace vura::server::tls
