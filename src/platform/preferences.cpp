/*
 * Keeps typed preferences in a QSettings INI file. Each value is stored as its type tag, a colon
 * and its text, and reads back only when the tag matches. The path comes from
 * $VURA_PREFERENCES_FILE or the application-data folder, and reload() reopens it. Each setter and
 * remove() syncs to disk at once.
 */
#include "preferences.h"
#include "log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Stored form: "<type>:<text>", e.g. "bool:true", "int:12", "double:36.5", "string:ali".
constexpr QStringView kString = u"string";
constexpr QStringView kBool = u"bool";
constexpr QStringView kInt = u"int";
constexpr QStringView kDouble = u"double";

QString resolvePath()
{
    const QString overridden = qEnvironmentVariable("VURA_PREFERENCES_FILE");
    if (!overridden.isEmpty()) return overridden;
    // Without an application-data location, a hidden folder in the home directory holds the file.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.veltra-vura-duvud");
    return dir + QStringLiteral("/preferences.ini");
}

} // namespace

Preferences& Preferences::instance()
{
    // One store for the process, built on first use.
    static Preferences prefs;
    return prefs;
}

Preferences::Preferences() { reload(); }
Preferences::~Preferences() = default;

void Preferences::reload()
{
    const QString path = resolvePath();
    // The folder must exist before QSettings can write the file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString Preferences::filePath() const { return m_settings->fileName(); }

std::optional<QString> Preferences::raw(const QString& key, QStringView tag) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid()) return std::nullopt;
    const QString text = v.toString();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Splits at the first colon only, so "string:a:b" gives "a:b". A value with no colon, or with
    // another tag, reads as missing.
    if (colon < 0 || QStringView(text).left(colon) != tag) return std::nullopt;
    return text.mid(colon + 1);
}

std::optional<QString> Preferences::getString(const QString& key) const { return raw(key, kString); }

std::optional<bool> Preferences::getBool(const QString& key) const
{
    const auto text = raw(key, kBool);
    if (!text) return std::nullopt;
    // Only the exact words written by setBool count; anything else reads as missing.
    if (*text == QLatin1String("true")) return true;
    if (*text == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<qint64> Preferences::getInt(const QString& key) const
{
    const auto text = raw(key, kInt);
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 v = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> Preferences::getDouble(const QString& key) const
{
    const auto text = raw(key, kDouble);
    if (!text) return std::nullopt;
    bool ok = false;
    // The C locale keeps the decimal separator a '.', whatever the user's locale.
    const double v = QLocale::c().toDouble(*text, &ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

void Preferences::write(const QString& key, QStringView tag, const QString& text)
{
    m_settings->setValue(key, tag.toString() + QLatin1Char(':') + text);
    sync();
}

void Preferences::setString(const QString& key, const QString& value) { write(key, kString, value); }
void Preferences::setBool(const QString& key, bool value)
{
    write(key, kBool, value ? QStringLiteral("true") : QStringLiteral("false"));
}
void Preferences::setInt(const QString& key, qint64 value) { write(key, kInt, QString::number(value)); }
void Preferences::setDouble(const QString& key, double value)
{
    // Shortest text that reads back as the same double: 38.45 stays 38.45.
    write(key, kDouble, QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest));
}

void Preferences::remove(const QString& key)
{
    m_settings->remove(key);
    sync();
}

// Looks at the key only, so a key that holds another type still counts as present.
bool Preferences::contains(const QString& key) const { return m_settings->contains(key); }

void Preferences::sync()
{
    m_settings->sync();
    // Write errors are logged with the file name and are not raised.
    if (m_settings->status() != QSettings::NoError)
        vura::log::line(QStringLiteral("Tercihler yazılamadı: ") + m_settings->fileName());
}
