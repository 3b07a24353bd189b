/*
 * Checks how installation settings are loaded. Each test points VURA_SETTINGS at an ini file in a
 * temporary directory, writes that file's contents, and calls InstallSettings::reload(), then
 * reads the values through InstallSettings::get() and Statics::baseUrl(). Before every test, init
 * clears the environment overrides and deletes the file, so each test starts from the no-file
 * defaults whatever ran before it. Data-driven rows cover missing, zero, negative and non-numeric
 * values and the defaults each one falls back to.
 */
#include "settings.h"
#include "statics.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Installation settings: file values, environment overrides, and no built-in secrets.
class SettingsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    void writeIni(const QByteArray& text)
    {
        // The Truncate flag makes each write replace the earlier contents, so one data row never
        // inherits another row's keys.
        QFile f(m_dir.filePath(QStringLiteral("vura.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void init()
    {
        // Any of these set by the shell or by an earlier test would win over the file, as
        // fileThenEnvironment shows, so they are cleared first.
        for (const char* key : {"VURA_BASE_URL", "VURA_SMTP_PASSWORD", "VURA_DEMO_PASSWORD", "VURA_DELETION_CODE",
                                "VURA_SMTP_USER", "VURA_SMTP_SENDER"})
            qunsetenv(key);
        qputenv("VURA_SETTINGS", m_dir.filePath(QStringLiteral("vura.ini")).toUtf8());
        // Deleting the file and then reloading leaves every test starting from the defaults with
        // no source file.
        QFile::remove(m_dir.filePath(QStringLiteral("vura.ini")));
        vura::InstallSettings::reload();
    }

    void defaultsWithoutFile()
    {
        const auto& s = vura::InstallSettings::get();
        QVERIFY(s.sourceFile.isEmpty());
        QCOMPARE(Statics::baseUrl(), QStringLiteral("https://localhost:8443"));
        QCOMPARE(s.smtpPort, 465);
        // Secrets are never built in.
        QVERIFY(s.smtpPassword.isEmpty());
        QVERIFY(s.demoPassword.isEmpty());
        QVERIFY(s.deletionCode.isEmpty());
    }

    void fileThenEnvironment()
    {
        writeIni("base_url=https://shop.example:9443///\nsmtp_user=kod@shop.example\nsmtp_password=p\n"
                 "deletion_code=abc\nsmtp_port=abc\n");
        vura::InstallSettings::reload();
        QCOMPARE(Statics::baseUrl(), QStringLiteral("https://shop.example:9443"));
        const auto& s = vura::InstallSettings::get();
        QCOMPARE(s.smtpSender, QStringLiteral("kod@shop.example")); // sender follows the user
        QCOMPARE(s.smtpPassword, QStringLiteral("p"));
        QCOMPARE(s.smtpPort, 465); // a broken port falls back to implicit TLS's own

        qputenv("VURA_BASE_URL", "https://127.0.0.1:1234");
        qputenv("VURA_DELETION_CODE", "");
        vura::InstallSettings::reload();
        QCOMPARE(Statics::baseUrl(), QStringLiteral("https://127.0.0.1:1234"));
        QVERIFY(vura::InstallSettings::get().deletionCode.isEmpty()); // an empty override wins too
    }

    void offlineLoginDays_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("days");
        QTest::newRow("missing: a week") << QByteArray() << 7;
        QTest::newRow("set") << QByteArray("offline_login_days=14\n") << 14;
        // Here zero is kept as zero, while negative and non-numeric values fall back to 7. The
        // timeout rows treat zero the other way, as a reason to use the default.
        QTest::newRow("zero turns it off") << QByteArray("offline_login_days=0\n") << 0;
        QTest::newRow("negative: default") << QByteArray("offline_login_days=-3\n") << 7;
        QTest::newRow("not a number: default") << QByteArray("offline_login_days=yedi\n") << 7;
    }

    void offlineLoginDays()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, days);
        // init does not clear this variable, and it would override the ini row, so it is cleared
        // for each row.
        qunsetenv("VURA_OFFLINE_LOGIN_DAYS");
        writeIni(ini);
        vura::InstallSettings::reload();
        QCOMPARE(vura::InstallSettings::get().offlineLoginDays, days);
    }

    void timeouts_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("connect");
        QTest::addColumn<int>("request");
        QTest::newRow("missing: 5 and 15") << QByteArray() << 5 << 15;
        QTest::newRow("set") << QByteArray("connect_timeout=2\nrequest_timeout=40\n") << 2 << 40;
        QTest::newRow("zero: default") << QByteArray("connect_timeout=0\nrequest_timeout=0\n") << 5 << 15;
        QTest::newRow("not a number: default") << QByteArray("connect_timeout=bes\nrequest_timeout=-1\n") << 5 << 15;
    }

    void timeouts()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, connect);
        QFETCH(int, request);
        // These two are also missing from init's list, and they would override the row's file
        // values.
        qunsetenv("VURA_CONNECT_TIMEOUT");
        qunsetenv("VURA_REQUEST_TIMEOUT");
        writeIni(ini);
        vura::InstallSettings::reload();
        QCOMPARE(vura::InstallSettings::get().connectTimeout, connect);
        QCOMPARE(vura::InstallSettings::get().requestTimeout, request);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
