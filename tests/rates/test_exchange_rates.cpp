// The rate reader against a real HTTPS peer that serves bulletin fixtures.
#include "await.h"
#include "bulletin_server.h"

#include "http_overrides.h"
#include "rates/exchange_rates.h"
#include "settings.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <QCoro/QCoroTask>

using RateMap = QMap<QString, double>;
// Registers the map alias so QTest can carry it as a data column.
Q_DECLARE_METATYPE(RateMap)

class TestExchangeRates : public QObject {
    Q_OBJECT
    BulletinServer m_server;
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        // VURA_TEST_CA_SCRIPT is a build-time macro that expands to the script path literal.
        QVERIFY(m_server.start(QStringLiteral(VURA_TEST_CA_SCRIPT)));
        // Points settings at a never-written file in the fresh directory, then points the rate
        // host and extra CA file at the local server. reload() picks up the new environment before
        // the HTTP overrides are installed.
        qputenv("VURA_SETTINGS", m_home.filePath(QStringLiteral("none.ini")).toUtf8());
        qputenv("VURA_TCMB_HOST", m_server.host().toUtf8());
        qputenv("VURA_EXTRA_CA_FILE", m_server.caFile().toUtf8());
        vura::InstallSettings::reload();
        QVERIFY(MyHttpOverrides::install());
    }

    // Stops the listener before the destructor, which would also stop it.
    void cleanupTestCase() { m_server.stop(); }

    void fetch_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<RateMap>("rates");
        QTest::addColumn<QString>("failure");
        // Empty map for the failure rows, where the rates are never compared.
        const RateMap none;

        // Each row holds the HTTP status, the body, the expected rates, and the exact error text,
        // which is empty when the read should succeed.
        QTest::newRow("point decimals") << 200 << bulletinXml("32.0076", "34.7751", "40.5") << RateMap{{"USD", 32.0076}, {"EUR", 34.7751}, {"GBP", 40.5}} << QString();
        // Comma decimals and surrounding whitespace still parse: the text "\n  41,25 " becomes
        // 41.25.
        QTest::newRow("comma decimals, blanks around")
            << 200 << bulletinXml("32,0076", "38,4512", "\n  41,25 ") << RateMap{{"USD", 32.0076}, {"EUR", 38.4512}, {"GBP", 41.25}} << QString();
        QTest::newRow("whole numbers") << 200 << bulletinXml("32", "35", "41") << RateMap{{"USD", 32}, {"EUR", 35}, {"GBP", 41}} << QString();
        // Currency elements at any depth count, in document order; the first with a code
        // wins, and only a ForexSelling that is a direct child of it is its rate.
        QTest::newRow("nested currencies")
            << 200
            << QByteArray("<Root><Group><Currency CurrencyCode=\"USD\"><Extra><ForexSelling>1</ForexSelling></Extra>"
                          "<ForexSelling>30,5</ForexSelling><ForexSelling>99</ForexSelling></Currency></Group>"
                          "<Currency CurrencyCode=\"EUR\"><Currency CurrencyCode=\"GBP\"><ForexSelling>40</ForexSelling>"
                          "</Currency><ForexSelling>35</ForexSelling></Currency>"
                          "<Currency CurrencyCode=\"USD\"><ForexSelling>77</ForexSelling></Currency></Root>")
            << RateMap{{"USD", 30.5}, {"EUR", 35}, {"GBP", 40}} << QString();
        // Text on both sides of a comment is joined: 3 and 2,5 form 32,5, read as 32.5.
        QTest::newRow("text split by a comment")
            << 200
            << QByteArray("<R><Currency CurrencyCode=\"USD\"><ForexSelling>3<!-- x -->2,5</ForexSelling></Currency>"
                          "<Currency CurrencyCode=\"EUR\"><ForexSelling>35</ForexSelling></Currency>"
                          "<Currency CurrencyCode=\"GBP\"><ForexSelling>40</ForexSelling></Currency></R>")
            << RateMap{{"USD", 32.5}, {"EUR", 35}, {"GBP", 40}} << QString();

        // The rows from here on expect failure, and the message names the offending currency. Here
        // GBP is absent entirely.
        QTest::newRow("missing GBP")
            << 200
            << QByteArray("<R><Currency CurrencyCode=\"USD\"><ForexSelling>32</ForexSelling></Currency>"
                          "<Currency CurrencyCode=\"EUR\"><ForexSelling>35</ForexSelling></Currency></R>")
            << none << QStringLiteral("Kur bulunamadı: GBP");
        // Lower-case eur does not match EUR, so EUR counts as missing.
        QTest::newRow("code compared exactly")
            << 200 << bulletinXml("32", "35", "41").replace("CurrencyCode=\"EUR\"", "CurrencyCode=\"eur\"") << none
            << QStringLiteral("Kur bulunamadı: EUR");
        // A missing ForexSelling element gives a different message from an element that is present
        // but empty.
        QTest::newRow("missing ForexSelling")
            << 200 << bulletinXml("32", "35", "41").replace("<ForexSelling>35</ForexSelling>", "") << none
            << QStringLiteral("Kur değeri bulunamadı: EUR");
        // An empty USD text and a self-closed GBP element both count as not a number.
        QTest::newRow("empty rate") << 200 << bulletinXml("", "35", "41") << none << QStringLiteral("Kur değeri sayı değil: USD");
        QTest::newRow("self-closed rate")
            << 200 << bulletinXml("32", "35", "41").replace("<ForexSelling>41</ForexSelling>", "<ForexSelling/>") << none
            << QStringLiteral("Kur değeri sayı değil: GBP");
        // 1.234,5 mixes both separators and is rejected rather than read as a grouped thousand.
        QTest::newRow("not a number") << 200 << bulletinXml("32", "35", "1.234,5") << none << QStringLiteral("Kur değeri sayı değil: GBP");
        // Any status other than 200 gives the fetch-failure message, even a 404 that carries a
        // valid bulletin.
        QTest::newRow("status 404") << 404 << bulletinXml("32", "35", "41") << none << QStringLiteral("Kur verileri alınamadı.");
        QTest::newRow("status 500") << 500 << QByteArray() << none << QStringLiteral("Kur verileri alınamadı.");
        QTest::newRow("status 204") << 204 << QByteArray() << none << QStringLiteral("Kur verileri alınamadı.");
        // Removing the root's closing tag makes the XML malformed. That gives the read-failure
        // message, not a missing-rate one.
        QTest::newRow("malformed XML")
            << 200 << bulletinXml("32", "35", "41").replace("</Tarih_Date>", "") << none << QStringLiteral("Kur verileri okunamadı.");
        QTest::newRow("not XML") << 200 << QByteArray("<html><body>Bakım</body>") << none << QStringLiteral("Kur verileri okunamadı.");
    }

    void fetch()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(RateMap, rates);
        QFETCH(QString, failure);
        // Sets the server's reply before the fetch, under the same lock the server thread uses.
        m_server.serve(status, body);

        const auto result = awaitOrAbort(vura::fetchExchangeRates(), "fetchExchangeRates");
        if (failure.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error()));
            // QMap keys come back sorted, and exactly these three codes must be present, so the
            // AUD entry in the body is left out.
            QCOMPARE(result->keys(), (QStringList{"EUR", "GBP", "USD"}));
            for (auto it = rates.cbegin(); it != rates.cend(); ++it) QCOMPARE(result->value(it.key()), it.value());
        } else {
            QVERIFY(!result.ok());
            QCOMPARE(result.error(), failure);
        }
    }

    // The peer's certificate is checked: without the test CA the reading fails.
    void untrustedCertificate()
    {
        m_server.serve(200, bulletinXml("32", "35", "41"));
        // Empties the extra CA file and reinstalls the overrides, so the test CA is no longer
        // trusted.
        qputenv("VURA_EXTRA_CA_FILE", "");
        vura::InstallSettings::reload();
        MyHttpOverrides::install();
        // A fresh connection, so the certificate is checked again.
        MyHttpOverrides::sharedClient()->clearConnectionCache();
        const auto result = awaitOrAbort(vura::fetchExchangeRates(), "fetchExchangeRates");
        // The test CA is restored before any check, because a failing QVERIFY returns early and
        // would leave the later state without it.
        qputenv("VURA_EXTRA_CA_FILE", m_server.caFile().toUtf8());
        vura::InstallSettings::reload();
        MyHttpOverrides::install();
        QVERIFY(!result.ok());
        // Only the prefix is compared, so extra text after it is allowed, unlike the exact-match
        // rows in fetch.
        QVERIFY2(result.error().startsWith(QStringLiteral("Kur verileri alınamadı")), qPrintable(result.error()));
    }
};

QTEST_GUILESS_MAIN(TestExchangeRates)
#include "test_exchange_rates.moc"
