#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

namespace vura::server::tls {

struct Files {
    QString cert;
    QString key;
    QString ca;  // empty when the certificate was given on the command line
};

// A server certificate with fewer days left than this is renewed (our own) or
// warned about (one given with --cert).
constexpr int kRenewDays = 30;

// The local CA is followed by a new one this many days before it ends: the new CA is
// made then and published beside it in ca.crt (a bundle the tills trust whole), and the
// server keeps serving from the old CA until kCaSwitchDays are left.
constexpr int kCaRenewDays = 180;
constexpr int kCaSwitchDays = 30;

// Returns the local CA and a server certificate for localhost, 127.0.0.1 and this
// machine's host name in `dataDir`, creating them on first use. A server certificate
// with fewer than kRenewDays left is issued again from the same CA (the tills keep
// trusting it): the new key and certificate are written beside the old ones and only
// then take their names, and the renewal is logged. `renewed` (when given) tells
// whether that happened. Throws std::runtime_error.
Files ensureLocalCertificates(const QString& dataDir, bool* renewed = nullptr);

// While a new local CA waits in `dataDir` for the server to change to it: the line that
// tells the owner to copy ca.crt to the tills, and by when. Nothing otherwise.
std::optional<QString> pendingCaNotice(const QString& dataDir);

// When the first certificate in the PEM file ends (UTC); nothing when it cannot be read.
std::optional<QDateTime> expiry(const QString& certFile);

// For a certificate given with --cert: never changed, only a log line when fewer
// than kRenewDays are left (or it has already ended). Returns whether it warned.
bool warnIfExpiring(const QString& certFile);

} // namespace vura::server::tls
