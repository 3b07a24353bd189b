#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Protection of the remembered password: a random key kept in the desktop's secret
// service (qtkeychain) encrypts the text with libsodium (XChaCha20-Poly1305) before it is
// written to the preferences. Without a secret service nothing is protected: protect()
// gives nullopt (and logs one line), and the caller does not remember the password.
namespace secret_store {

// The protected form (base64 text) or nullopt when no secret service is available.
QCoro::Task<std::optional<QString>> protect(QString plain);
// The plain text, or nullopt when it cannot be unprotected (wrong key, tampered, no service).
QCoro::Task<std::optional<QString>> unprotect(QString protectedText);

} // namespace secret_store
