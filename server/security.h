#pragma once
// Secrets and sessions: password hashes, session tokens, verification code hashes and
// the login throttle. Nothing here ever logs a secret.
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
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
    // A till left logged in from Saturday evening to after a long weekend still works.
    qint64 idleSeconds = 7 * 24 * 3600;
};
void configureSessions(const SessionOptions& options);
// A fresh random token (64 hex digits); its SHA-256 is stored.
QString createSession(qint64 userId);
// The token's user, or nullopt for an unknown or expired token.
std::optional<qint64> resolveSession(const std::string& token);
// The token's user when a check moments ago answers for it, as resolveSession would,
// without reading or writing the database; nullopt when only resolveSession can tell.
std::optional<qint64> cachedSession(const std::string& token);
// Forgets cached sessions of a deleted account.
void forgetUser(qint64 userId);

// ---- login throttle ------------------------------------------------------------------
// Failures count per (name, address): after maxPerPair in the window that pair is refused
// until the window ends. Per address, failures only slow its login answers down, until
// a window passes without one; a success clears its own pair only, never the address's
// count. Both tables are bounded and forget their oldest entries one at a time, locked
// pairs last. They live in the database: several server processes on one database
// count the same failures.
struct ThrottleOptions {
    int maxPerPair = 5;
    qint64 windowSeconds = 15 * 60;
    int freePerAddress = 5;            // failures before an address is slowed down
    qint64 delayStepMs = 250;          // added per failure beyond those
    qint64 maxDelayMs = 3000;
    size_t maxEntries = 100000;        // per table
};
void configureThrottle(const ThrottleOptions& options);
// Seconds until the pair may try again; 0 when it may now.
qint64 loginRefusedFor(const QString& name, const std::string& address);
// How long a login from the address waits before it is checked.
std::chrono::milliseconds loginDelay(const std::string& address);
void loginFailed(const QString& name, const std::string& address);
void loginSucceeded(const QString& name, const std::string& address);
// Entries held, both kinds (for tests of the bound).
size_t throttleEntries();

// ---- verification codes per hour -----------------------------------------------------
// Codes stored per mail address and per client address in a window; exempt client
// addresses (a proxy in front of the server) count per mail only. The table is bounded:
// when full of live counters, codes are refused until some expire.
struct CodeLimitOptions {
    int perMail = 5;
    int perClient = 10;
    qint64 windowSeconds = 3600;
    size_t maxEntries = 100000;
    std::function<bool(const std::string&)> exempt;
};
void configureCodeLimits(const CodeLimitOptions& options);
// Seconds until a code for the mail may be stored from the address; 0 when it may now,
// and then it is counted.
qint64 codeRefusedFor(const QString& mail, const std::string& address);

} // namespace vura::server::security
