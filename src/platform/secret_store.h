#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Protection of the remembered password: a random key kept in the desktop's secret
// service (qtkeychain) encrypts the text with libsodium (XChaCha20-Poly1305) before it is
// written to the preferences. Without a secret service nothing is protected: protect()
// gives nullopt (and logs one line), and the caller does not remember the password.
// There is deliberately no plain-text fallback.
//
// The protected form is "v1:" + base64(24-byte nonce || ciphertext with tag); a fresh
// random nonce each time, so protecting the same text twice gives different results.
// The keychain service name is "Veltra Vura Duvud", or $VURA_KEYCHAIN_SERVICE (tests).
namespace secret_store {

// The protected form (base64 text) or nullopt when no secret service is available.
QCoro::Task<std::optional<QString>> protect(QString plain);
// The plain text, or nullopt when it cannot be unprotected (wrong key, tampered, no service).
QCoro::Task<std::optional<QString>> unprotect(QString protectedText);

// Forgets the key held in memory (tests that change the keychain service).
void forgetCachedKey();

} // namespace secret_store
