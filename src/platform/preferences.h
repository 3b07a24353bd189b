#pragma once
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

// The key-value preferences store that survives restarts (an INI file in the user's
// application-data folder; $VURA_PREFERENCES_FILE overrides the path for tests).
// Keys are the program's own: kullanici_ad, kullanici_sifre, beni_hatirla, siparis_adet,
// otomatik_kur, kur_usd, kur_eur, kur_gbp.
//
// Values keep their type across restarts (an INI file alone would give every value back
// as text): a getter gives nullopt when the key is missing or holds another type, so
// getDouble on a bool key is nullopt just like a missing key. Every write reaches the
// disk at once; a failed write is logged with the key only, never the value.
class Preferences {
public:
    static Preferences& instance();

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void remove(const QString& key);
    bool contains(const QString& key) const;

    // Written to disk at once; a failed write is logged, never raised.
    void sync();
    // Re-reads the file (tests that simulate a restart); also picks up a changed
    // $VURA_PREFERENCES_FILE.
    void reload();
    // The file in use.
    QString filePath() const;

    ~Preferences();

private:
    Preferences();
    std::optional<QString> raw(const QString& key, QStringView tag) const;
    void write(const QString& key, QStringView tag, const QString& text);

    std::unique_ptr<QSettings> m_settings;
};
