#include "test_env.h"

#include "platform/preferences.h"
#include "settings.h"

#include <QTemporaryDir>

void isolateEnvironment(const QTemporaryDir& dir, const QString& prefsFile)
{
    qputenv("VURA_PREFERENCES_FILE", dir.filePath(prefsFile).toUtf8());
    qputenv("VURA_DOCUMENTS_DIR", dir.filePath(QStringLiteral("docs")).toUtf8());
    qputenv("VURA_SETTINGS", dir.filePath(QStringLiteral("settings.ini")).toUtf8());
    // Read when the program's outbox is first used; a test never queues writes in the user's folder.
    qputenv("VURA_OUTBOX_FILE", dir.filePath(QStringLiteral("bekleyen_islemler.sqlite")).toUtf8());
    // What offline login keeps of the users of this till.
    qputenv("VURA_OFFLINE_LOGIN_DIR", dir.filePath(QStringLiteral("cevrimdisi_giris")).toUtf8());
    vura::InstallSettings::reload();
    Preferences::instance().reload();
}

void isolateEnvironment(const QTemporaryDir& dir) { isolateEnvironment(dir, QStringLiteral("prefs.ini")); }
