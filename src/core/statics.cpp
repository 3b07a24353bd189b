/*
 * Gives the cached base URL and checks a candidate URL against the server-address rules.
 * baseUrlProblem tests in a fixed order (blank, not https or unparsable, user info, no host, query
 * or fragment). It returns the Turkish message for the first rule broken, or an empty string when
 * all pass.
 */
#include "statics.h"
#include "settings.h"

#include <QUrl>

QString Statics::baseUrl() { return vura::InstallSettings::get().baseUrl; }

QString Statics::baseUrlProblem(const QString& text)
{
    const QString prefix = QStringLiteral("Sunucu adresi (base_url) kullanılamaz: ");
    const QUrl url(text, QUrl::StrictMode);
    // Blank is tested first, so whitespace-only text reports "boş" rather than a scheme error.
    if (text.trimmed().isEmpty()) return prefix + QStringLiteral("boş.");
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return prefix + QStringLiteral("https:// ile başlamalı, parolalar şifresiz gönderilmez.");
    // Named after the check, never shown: it may hold a password.
    if (!url.userInfo().isEmpty()) return prefix + QStringLiteral("kullanıcı adı veya parola içeremez.");
    if (url.host().isEmpty()) return prefix + QStringLiteral("sunucu adı yok.");
    if (url.hasQuery() || url.hasFragment())
        return prefix + QStringLiteral("https://sunucu:port biçiminde olmalı.");
    return {};
}
