#pragma once
#include <QString>
#include <optional>

// Rules of the login screen that need no widget: its fixed texts and the throttle message.
namespace giris_kurallari {

// Shown over the screens of a session that the server has ended.
inline const QString oturumBittiMetni = QStringLiteral("Oturumunuzun süresi doldu. Lütfen tekrar giriş yapın.");
// A login the server refuses for a while (HTTP 429).
inline const QString cokFazlaDenemeMetni = QStringLiteral("Çok fazla hatalı deneme. Lütfen biraz sonra tekrar deneyin.");

// The throttle message, with the wait the server named (Retry-After, seconds) when it
// named one: seconds below a minute, whole minutes (rounded up) below an hour, then hours
// and minutes.
QString cokFazlaDenemeMesaji(std::optional<qint64> beklemeSaniye);

} // namespace giris_kurallari
