#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <optional>

// The key-value preferences store that survives restarts (an INI file in the user's
// application-data folder; $VURA_PREFERENCES_FILE overrides the path for tests).
// Keys are the program's own: kullanici_ad, kullanici_sifre, beni_hatirla, siparis_adet,
// otomatik_kur, kur_usd, kur_eur, kur_gbp.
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
    // Re-reads the file (tests that simulate a restart).
    void reload();
};
