#pragma once
// Secrets and sessions: password hashes, session tokens, verification code hashes and
// the login throttle. Nothing here ever logs a secret.
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vura::server::security {

bool init();  // libsodium

qint64 now();  // seconds since the epoch

// Argon2id (libsodium's crypto_pwhash_str, interactive limits).
QString hashPassword(const QString& password);
bool verifyPassword(const QString& hash, const QString& password);
// Spends the same effort as a real check, so unknown names answer like wrong passwords.
void verifyDummy(const QString& password);

// BLAKE2b of a verification code bound to its address; only the hash is stored.
QString hashCode(const QString& mail, const QString& code);
bool equalHashes(const QString& a, const QString& b);

// ---- sessions ------------------------------------------------------------------------
struct SessionOptions {
    qint64 idleSeconds = 12 * 3600;
};
void configureSessions(const SessionOptions& options);
// A fresh random token (64 hex digits); its SHA-256 is stored.
QString createSession(qint64 userId);
// The token's user, or nullopt for an unknown or expired token.
std::optional<qint64> resolveSession(const std::string& token);
// Forgets cached sessions of a deleted account.
void forgetUser(qint64 userId);

// ---- login throttle ------------------------------------------------------------------
struct ThrottleOptions {
    int maxPerName = 5;
    int maxPerAddress = 30;
    qint64 windowSeconds = 15 * 60;
};
void configureThrottle(const ThrottleOptions& options);
// True while failures for the name or the address are over the limit in the window.
bool loginRefused(const QString& name, const std::string& address);
// Records a failure; returns how many the name has in the window (used to slow down).
int loginFailed(const QString& name, const std::string& address);
void loginSucceeded(const QString& name);

} // namespace vura::server::security
