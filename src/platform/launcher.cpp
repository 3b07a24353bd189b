/*
 * Hands links, telephone numbers and files to the desktop through QDesktopServices. A recording
 * switch stores the URLs instead of opening them.
 */
#include "launcher.h"
#include "log.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace launcher {
namespace {
bool g_recording = false;
QStringList g_recorded;

bool open(const QUrl& url)
{
    // While recording, every URL counts as opened.
    if (g_recording) {
        g_recorded << url.toString();
        return true;
    }
    const bool ok = QDesktopServices::openUrl(url);
    if (!ok) vura::log::line(QStringLiteral("Could not launch ") + url.toString());
    return ok;
}
} // namespace

bool openUrl(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    // Only web links are handed to the system; the targets come from the settings file.
    if (!u.isValid() || (u.scheme() != QLatin1String("https") && u.scheme() != QLatin1String("http"))) {
        vura::log::line(QStringLiteral("Could not launch ") + url);
        return false;
    }
    return open(u);
}

bool dial(const QString& telephone)
{
    QString digits;
    for (const QChar c : telephone)
        if (c.isDigit() || (c == QLatin1Char('+') && digits.isEmpty())) digits += c;
    if (digits.isEmpty()) return false;
    return open(QUrl(QStringLiteral("tel:") + digits));
}

bool openFile(const QString& path)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isFile()) {
        vura::log::line(QStringLiteral("Could not launch ") + path);
        return false;
    }
    return open(QUrl::fromLocalFile(fi.absoluteFilePath()));
}

void setRecording(bool on)
{
    g_recording = on;
    // Switching either way starts an empty record.
    g_recorded.clear();
}

QStringList recorded() { return g_recorded; }

} // namespace launcher
