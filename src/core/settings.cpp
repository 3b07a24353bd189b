/*
 * Builds the per-process InstallSettings from an INI file and environment variables, and caches it
 * behind a mutex. filePath chooses the file. readSettings reads every key through value(), which
 * takes VURA_<KEY> first, then the file, then a built-in fallback. Numeric keys that fail to parse
 * or fall out of range get their default. get() builds the cache on its first call under the lock
 * and hands out a reference into it. reload() destroys that object, so the next get() reads
 * everything again.
 */
#include "settings.h"

#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace vura {
namespace {

// Guards g_cached; get() and reload() both hold it while touching the cache.
QMutex g_mutex;
// Null before the first get() and after each reload().
std::unique_ptr<InstallSettings> g_cached;

// Searched for under the generic configuration folders by filePath().
const char* const kRelativePath = "veltra/vura-duvud.ini";

// Precedence is environment, then file, then fallback. The fallback is also returned when no file
// was opened (file is null) or the key is absent from it.
QString value(const QSettings* file, const char* key, const QString& fallback = {})
{
    // For example, "smtp_port" becomes "VURA_SMTP_PORT".
    const QByteArray envName = "VURA_" + QByteArray(key).toUpper();
    // A variable that is set but empty still wins, so it overrides the file with an empty string.
    if (qEnvironmentVariableIsSet(envName.constData())) return qEnvironmentVariable(envName.constData());
    if (file && file->contains(QLatin1String(key))) return file->value(QLatin1String(key)).toString();
    return fallback;
}

InstallSettings readSettings()
{
    InstallSettings s;
    const QString path = InstallSettings::filePath();
    std::unique_ptr<QSettings> file;
    // Only an existing file is opened. Otherwise every key comes from the environment or its
    // fallback, and sourceFile stays empty.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        file = std::make_unique<QSettings>(path, QSettings::IniFormat);
        s.sourceFile = path;
    }
    const QSettings* f = file.get();
    s.baseUrl = value(f, "base_url", QStringLiteral("https://localhost:8443"));
    while (s.baseUrl.endsWith(QLatin1Char('/'))) s.baseUrl.chop(1);
    s.tcmbHost = value(f, "tcmb_host", QStringLiteral("www.tcmb.gov.tr"));
    s.smtpHost = value(f, "smtp_host");
    bool ok = false;
    // "abc" fails to parse and "70000" is out of range; both give 465.
    const int port = value(f, "smtp_port", QStringLiteral("465")).toInt(&ok);
    s.smtpPort = ok && port > 0 && port < 65536 ? port : 465;
    s.smtpUser = value(f, "smtp_user");
    // Falls back to smtpUser, so smtp_user must be read before this line.
    s.smtpSender = value(f, "smtp_sender", s.smtpUser);
    s.smtpPassword = value(f, "smtp_password");
    s.demoUser = value(f, "demo_user", QStringLiteral("demo"));
    s.demoPassword = value(f, "demo_password");
    s.deletionCode = value(f, "deletion_code");
    s.webUrl = value(f, "web_url", QStringLiteral("https://www.veltrasoft.com.tr"));
    s.instagramUrl = value(f, "instagram_url", QStringLiteral("https://www.instagram.com/veltrasoft"));
    s.facebookUrl = value(f, "facebook_url", QStringLiteral("https://www.facebook.com/veltrasoft"));
    s.privacyUrl = value(f, "privacy_url", QStringLiteral("https://www.veltrasoft.com.tr/gizlilik-politikasi"));
    s.kvkkUrl = value(f, "kvkk_url", QStringLiteral("https://www.veltrasoft.com.tr/kvkk"));
    s.supportTel = value(f, "support_tel", QStringLiteral("+908500000000"));
    s.shopName = value(f, "shop_name", QString());
    s.extraCaFile = value(f, "extra_ca_file");
    // "  10 " is trimmed to 10, "-1" gives 7, and "0" is kept.
    const int days = value(f, "offline_login_days", QStringLiteral("7")).trimmed().toInt(&ok);
    s.offlineLoginDays = ok && days >= 0 ? days : 7;
    // The minimum is 1 second, so "0" gives the default of 5; request_timeout below follows the
    // same rule.
    const int connect = value(f, "connect_timeout", QStringLiteral("5")).trimmed().toInt(&ok);
    s.connectTimeout = ok && connect >= 1 ? connect : 5;
    const int request = value(f, "request_timeout", QStringLiteral("15")).trimmed().toInt(&ok);
    s.requestTimeout = ok && request >= 1 ? request : 15;
    return s;
}

} // namespace

// Always yields a path. When nothing is found, it returns the user's writable location, where the
// file would go.
QString InstallSettings::filePath()
{
    // If VURA_SETTINGS is set but empty, readSettings sees an empty path and reads no file.
    if (qEnvironmentVariableIsSet("VURA_SETTINGS")) return qEnvironmentVariable("VURA_SETTINGS");
    const QString found = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QLatin1String(kRelativePath));
    if (!found.isEmpty()) return found;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + QLatin1String(kRelativePath);
}

const InstallSettings& InstallSettings::get()
{
    QMutexLocker lock(&g_mutex);
    // Reading happens inside the lock, so concurrent first callers build a single instance.
    if (!g_cached) g_cached = std::make_unique<InstallSettings>(readSettings());
    return *g_cached;
}

void InstallSettings::reload()
{
    QMutexLocker lock(&g_mutex);
    g_cached.reset();
}

} // namespace vura
