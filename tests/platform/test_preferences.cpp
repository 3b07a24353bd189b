/*
 * Checks that the Preferences singleton keeps each value with its type across a reload of its
 * file, reads missing or removed keys as empty, and logs a failed write without the written value.
 * Before each test, init clears a file named after the current test function and hands it and the
 * temporary directory to isolateEnvironment. Each test then writes through the setters, calls
 * reload to read the file back as a restarted program would, and checks the getters.
 */
#include "log.h"
#include "platform/preferences.h"
#include "test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Every value goes through a reload of the file, as after a restart of the program.
class PreferencesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void valuesSurviveRestartWithTheirType_data();
    void valuesSurviveRestartWithTheirType();
    void missingAndRemovedKeys();
    void failedWriteIsLoggedWithoutTheValue();

private:
    QTemporaryDir m_dir;
    Preferences& prefs() { return Preferences::instance(); }
};

// All data rows of one test function share a file name, so the stale file is removed first to give
// every row an empty store.
void PreferencesTest::init()
{
    QVERIFY(m_dir.isValid());
    const QString file = QStringLiteral("%1.ini").arg(QTest::currentTestFunction());
    QFile::remove(m_dir.filePath(file));
    isolateEnvironment(m_dir, file);
}

void PreferencesTest::valuesSurviveRestartWithTheirType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("string") << "string" << QVariant(QStringLiteral("ayşe.yılmaz"));
    // Stored as a string, this value must not come back through getInt, which the has_value checks
    // below enforce.
    QTest::newRow("string that looks like a number") << "string" << QVariant(QStringLiteral("12"));
    QTest::newRow("empty string") << "string" << QVariant(QString());
    QTest::newRow("string with separators") << "string" << QVariant(QStringLiteral("v1:a=b;c,d\"e"));
    QTest::newRow("bool true") << "bool" << QVariant(true);
    QTest::newRow("bool false") << "bool" << QVariant(false);
    QTest::newRow("int") << "int" << QVariant(qint64(15));
    QTest::newRow("negative int") << "int" << QVariant(qint64(-3));
    QTest::newRow("double two decimals") << "double" << QVariant(38.45);
    QTest::newRow("double whole") << "double" << QVariant(40.0);
    // Enough digits that any rounding while storing would break the exact comparison below.
    QTest::newRow("double long") << "double" << QVariant(36.123456789012);
}

void PreferencesTest::valuesSurviveRestartWithTheirType()
{
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    const QString key = QStringLiteral("kur_usd");
    if (type == "string") prefs().setString(key, value.toString());
    else if (type == "bool") prefs().setBool(key, value.toBool());
    else if (type == "int") prefs().setInt(key, value.toLongLong());
    else prefs().setDouble(key, value.toDouble());

    prefs().reload();
    QVERIFY(prefs().contains(key));
    // The stored type answers; every other getter sees nothing.
    QCOMPARE(prefs().getString(key).has_value(), type == "string");
    QCOMPARE(prefs().getBool(key).has_value(), type == "bool");
    QCOMPARE(prefs().getInt(key).has_value(), type == "int");
    QCOMPARE(prefs().getDouble(key).has_value(), type == "double");
    if (type == "string") QCOMPARE(*prefs().getString(key), value.toString());
    else if (type == "bool") QCOMPARE(*prefs().getBool(key), value.toBool());
    else if (type == "int") QCOMPARE(*prefs().getInt(key), value.toLongLong());
    else QCOMPARE(*prefs().getDouble(key), value.toDouble());  // exact, not approximately
}

void PreferencesTest::missingAndRemovedKeys()
{
    // The file was removed in init, so nothing is stored yet and each getter returns an empty
    // optional.
    QVERIFY(!prefs().getString(QStringLiteral("kullanici_ad")));
    QVERIFY(!prefs().getBool(QStringLiteral("beni_hatirla")));
    QVERIFY(!prefs().getInt(QStringLiteral("siparis_adet")));

    prefs().setString(QStringLiteral("kullanici_ad"), QStringLiteral("ali"));
    prefs().setString(QStringLiteral("kullanici_sifre"), QStringLiteral("v1:xyz"));
    prefs().setBool(QStringLiteral("beni_hatirla"), true);
    prefs().remove(QStringLiteral("kullanici_sifre"));
    prefs().remove(QStringLiteral("beni_hatirla"));
    // Removing a key that was never written must not fail or disturb the keys that remain.
    prefs().remove(QStringLiteral("never_written"));
    prefs().reload();
    QCOMPARE(prefs().getString(QStringLiteral("kullanici_ad")), std::optional<QString>(QStringLiteral("ali")));
    QVERIFY(!prefs().contains(QStringLiteral("kullanici_sifre")));
    QVERIFY(!prefs().getBool(QStringLiteral("beni_hatirla")));
}

void PreferencesTest::failedWriteIsLoggedWithoutTheValue()
{
    // A preferences path below a regular file can never be written.
    const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // A file path under a regular file cannot be created, so every write to the preferences fails;
    // reload comes before the write.
    qputenv("VURA_PREFERENCES_FILE", (blocker + QStringLiteral("/prefs.ini")).toUtf8());
    prefs().reload();

    QStringList lines;
    // The sink lambda captures lines by reference, so it is cleared again before lines goes out of
    // scope.
    vura::log::setSink([&](const QString& l) { lines << l; });
    prefs().setString(QStringLiteral("kullanici_sifre"), QStringLiteral("v1:SECRETVALUE"));
    vura::log::setSink({});
    // The single failed write gives exactly one log line, and that line must not hold the secret
    // text.
    QCOMPARE(lines.size(), 1);
    QVERIFY(!lines.first().contains(QStringLiteral("SECRETVALUE")));
}

QTEST_GUILESS_MAIN(PreferencesTest)
#include "test_preferences.moc"
