// The exchange-rate screen offscreen, with a real HTTPS bulletin peer and a temporary
// preferences file.
#include "bulletin_server.h"

#include "doviz_sayfasi/doviz_kurlari.h"
#include "doviz_sayfasi/doviz_sayfasi.h"
#include "http_overrides.h"
#include "log.h"
#include "platform/preferences.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/snackbar.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using doviz::KayitKarari;
using doviz::KurMetinleri;
// Registers KurMetinleri as a metatype so QTest::addColumn and QFETCH in saveDecision can carry it
// inside a QVariant.
Q_DECLARE_METATYPE(KurMetinleri)

namespace {
// The four preference keys the screen reads and writes; init removes each of them, and the refusal
// cases assert that none of them got written.
const QStringList kKeys{"otomatik_kur", "kur_usd", "kur_eur", "kur_gbp"};
}

// Each test opens a fresh Navigator with a plain home widget under the exchange-rate screen.
// m_server answers the bulletin request, and the preferences live in m_tmp, so tests share nothing
// but what init resets.
class TestDovizSayfasi : public QObject {
    Q_OBJECT
    BulletinServer m_server;
    QTemporaryDir m_tmp;
    // Owns the whole widget stack; cleanup resets it, which destroys the screen and the home
    // widget.
    std::unique_ptr<Navigator> m_nav;
    QPointer<QWidget> m_home;
    // QPointer, so that m_screen.isNull() shows when a closed screen has really been deleted.
    QPointer<DovizSayfasi> m_screen;
    // Filled by the log sink installed in initTestCase and cleared in init; bulletinFailure and
    // closedWhileLoading look for the failure line here.
    QStringList m_log;

    Preferences& prefs() { return Preferences::instance(); }

    // Finds a child of the screen by object name, so open() must have run first.
    QLineEdit* field(const char* name) { return m_screen->findChild<QLineEdit*>(QLatin1String(name)); }
    QCheckBox* box() { return m_screen->findChild<QCheckBox*>(QStringLiteral("otomatikKur")); }
    QPushButton* save() { return m_screen->findChild<QPushButton*>(QStringLiteral("kaydetButton")); }
    // Always in USD, EUR, GBP order, matching the expected lists in the tests.
    QStringList fieldTexts() { return {field("kurUsd")->text(), field("kurEur")->text(), field("kurGbp")->text()}; }
    // Reads the snackbars over the whole navigator, so a message left on the home widget after the
    // screen closes is still seen.
    QStringList messages() { return snackbar::visibleTexts(m_nav.get()); }

    // The home widget goes in first so that closing the screen leaves m_home on top, which
    // manualSave and closedWhileLoading compare against.
    void open()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1280, 800);
        m_home = new QWidget;
        m_nav->push(m_home);
        m_screen = new DovizSayfasi;
        m_nav->push(m_screen);
        m_nav->show();
    }

    void setFields(const QString& usd, const QString& eur, const QString& gbp)
    {
        field("kurUsd")->setText(usd);
        field("kurEur")->setText(eur);
        field("kurGbp")->setText(gbp);
    }

    // Clicks the check box and waits (bounded) for the reading it starts.
    bool toggleAndWait(bool expectOk)
    {
        // The spy exists before the click, so an emission that happens during the click is still
        // counted; the signal's first argument is the success flag.
        QSignalSpy spy(m_screen.data(), &DovizSayfasi::kurlarYuklendi);
        // Clicks 10 px from the left edge at half height rather than at the widget's centre.
        QTest::mouseClick(box(), Qt::LeftButton, {}, QPoint(10, box()->height() / 2));
        // Fails on a 30 s timeout and also when the signal fired more than once for a single
        // click.
        if (!spy.wait(30000) || spy.size() != 1) return false;
        return spy.first().first().toBool() == expectOk;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The bulletin peer must be running before its host and CA file can be put into the
        // environment, and both variables are set before the HTTP overrides are installed.
        QVERIFY(m_server.start(QStringLiteral(VURA_TEST_CA_SCRIPT)));
        qputenv("VURA_TCMB_HOST", m_server.host().toUtf8());
        qputenv("VURA_EXTRA_CA_FILE", m_server.caFile().toUtf8());
        isolateEnvironment(m_tmp);
        QVERIFY(MyHttpOverrides::install());
        // Captures every log line for the whole run; cleanupTestCase removes the sink.
        vura::log::setSink([this](const QString& l) { m_log << l; });
    }

    void init()
    {
        for (const QString& k : kKeys) prefs().remove(k);
        m_log.clear();
        // The default bulletin uses comma decimals. After a toggle, 32,1876 shows as "32.19" and
        // is stored as 32.19; 41,2 shows as "41.20".
        m_server.serve(200, bulletinXml("32,1876", "38,4512", "41,2"));
    }

    void cleanup()
    {
        m_nav.reset();
        // Flushes the deleteLater calls left by closed screens so no widget outlives its test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() { vura::log::setSink({}); }

    // ---- the rules without widgets

    void saveDecision_data()
    {
        QTest::addColumn<KurMetinleri>("texts");
        QTest::addColumn<int>("decision");
        // A field that was never stored shows "null", which is not a number, so it is refused like
        // any other text.
        QTest::newRow("never stored") << KurMetinleri{"null", "null", "null"} << int(KayitKarari::SayiDegil);
        QTest::newRow("comma") << KurMetinleri{"36,5", "38.45", "41"} << int(KayitKarari::SayiDegil);
        QTest::newRow("last one bad") << KurMetinleri{"36.5", "38.45", "4x"} << int(KayitKarari::SayiDegil);
        QTest::newRow("one empty") << KurMetinleri{"36.5", "", "41"} << int(KayitKarari::AlanBos);
        QTest::newRow("blank only") << KurMetinleri{"36.5", "38", "  "} << int(KayitKarari::AlanBos);
        // Empty is reported before not-a-number, even when the bad field comes first.
        QTest::newRow("empty wins over bad") << KurMetinleri{"null", "", "41"} << int(KayitKarari::AlanBos);
        QTest::newRow("points") << KurMetinleri{"36.5", "38.4512", "41"} << int(KayitKarari::Kaydet);
        // A lone point is refused, so the check needs digits and not just a decimal separator.
        QTest::newRow("lone point") << KurMetinleri{".", "38", "41"} << int(KayitKarari::SayiDegil);
    }

    void saveDecision()
    {
        QFETCH(KurMetinleri, texts);
        QFETCH(int, decision);
        // Compared as int because the data column holds the enum as int.
        QCOMPARE(int(doviz::kayitKarari(texts)), decision);
    }

    // Writing stops at the first rate that is not a number; the flag always goes first.
    void writeStopsAtNonNumber()
    {
        // EUR and GBP are stored first so that their survival proves writing stopped.
        prefs().setDouble("kur_eur", 1.5);
        prefs().setDouble("kur_gbp", 2.5);
        // Traced: the flag becomes true, USD gets 36.5, and "36,6" halts writing, so EUR keeps 1.5
        // and GBP keeps 2.5 even though "40" is a number.
        doviz::tercihleriYaz(true, {"36.5", "36,6", "40"});
        QCOMPARE(prefs().getBool("otomatik_kur"), std::optional<bool>(true));
        QCOMPARE(prefs().getDouble("kur_usd"), std::optional<double>(36.5));
        QCOMPARE(prefs().getDouble("kur_eur"), std::optional<double>(1.5));
        QCOMPARE(prefs().getDouble("kur_gbp"), std::optional<double>(2.5));
    }

    // ---- the screen

    void firstStart()
    {
        open();
        QCOMPARE(fieldTexts(), (QStringList{"null", "null", "null"}));
        QVERIFY(!box()->isChecked());
        QVERIFY(save()->isEnabled());
        QVERIFY(!field("kurUsd")->isReadOnly());

        // Not reported as saved: null is not a number, so nothing is written at all.
        QTest::mouseClick(save(), Qt::LeftButton);
        // Exactly one message, and it is the not-a-number one, not a success.
        QCOMPARE(messages(), QStringList{doviz::kSayiDegil});
        for (const QString& k : kKeys) QVERIFY2(!prefs().contains(k), qPrintable(k));
        QCOMPARE(m_nav->top(), m_screen.data());
    }

    void storedValuesShown()
    {
        prefs().setBool("otomatik_kur", true);
        prefs().setDouble("kur_usd", 36.5);
        prefs().setDouble("kur_eur", 40);
        open();
        // Stored doubles are shown as 36.5 → "36.5" and 40 → "40.0"; the GBP key was never set, so
        // it shows "null".
        QCOMPARE(fieldTexts(), (QStringList{"36.5", "40.0", "null"}));
        QVERIFY(box()->isChecked());
        // A stored automatic choice locks every field and disables saving.
        QVERIFY(!save()->isEnabled());
        for (const char* f : {"kurUsd", "kurEur", "kurGbp"}) QVERIFY(field(f)->isReadOnly());
    }

    void manualSave_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("message");
        // The field accepts commas (see typedCharacters), so this text reaches the save check and
        // is refused there.
        QTest::newRow("comma refused") << QStringList{"36,5", "38.45", "41"} << doviz::kSayiDegil;
        QTest::newRow("empty refused") << QStringList{"36.5", "", "41"} << doviz::kAlanlarBos;
        QTest::newRow("point stored") << QStringList{"36.5", "38.4512", "41"} << doviz::kBasarili;
    }

    void manualSave()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, message);
        open();
        setFields(texts[0], texts[1], texts[2]);
        QTest::mouseClick(save(), Qt::LeftButton);
        QCOMPARE(messages(), QStringList{message});
        // On refusal the screen stays on top and no key, not even the flag, is written.
        if (message != doviz::kBasarili) {
            QCOMPARE(m_nav->top(), m_screen.data());
            for (const QString& k : kKeys) QVERIFY2(!prefs().contains(k), qPrintable(k));
            return;
        }
        // Saved, closed, and the green message is on the screen below.
        QCOMPARE(m_nav->top(), m_home.data());
        // A manual save writes the flag as false next to the three rates.
        QCOMPARE(prefs().getBool("otomatik_kur"), std::optional<bool>(false));
        QCOMPARE(prefs().getDouble("kur_usd"), std::optional<double>(36.5));
        QCOMPARE(prefs().getDouble("kur_eur"), std::optional<double>(38.4512));
        QCOMPARE(prefs().getDouble("kur_gbp"), std::optional<double>(41));
        // The screen is deleted later than it is popped, so this polls for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(m_screen.isNull(), 5000);
        QCOMPARE(messages(), QStringList{doviz::kBasarili});
    }

    void typedCharacters()
    {
        open();
        QLineEdit* usd = field("kurUsd");
        usd->selectAll();
        // Letters are dropped as they are typed; digits and the comma are kept, so "3a6,5x"
        // becomes "36,5".
        QTest::keyClicks(usd, "3a6,5x");
        QCOMPARE(usd->text(), QStringLiteral("36,5"));
    }

    void toggleToAutomatic()
    {
        open();
        QVERIFY(toggleAndWait(true));
        // Bulletin rates are rounded to two decimals in the fields; see the values served in init.
        QCOMPARE(fieldTexts(), (QStringList{"32.19", "38.45", "41.20"}));
        QVERIFY(box()->isChecked());
        QVERIFY(!save()->isEnabled());
        for (const char* f : {"kurUsd", "kurEur", "kurGbp"}) QVERIFY(field(f)->isReadOnly());
        QCOMPARE(prefs().getBool("otomatik_kur"), std::optional<bool>(true));
        QCOMPARE(prefs().getDouble("kur_usd"), std::optional<double>(32.19));
        QCOMPARE(prefs().getDouble("kur_eur"), std::optional<double>(38.45));
        QCOMPARE(prefs().getDouble("kur_gbp"), std::optional<double>(41.2));
    }

    // Back to manual: the bulletin's rates are the starting point, unlocked and stored.
    void toggleToManual()
    {
        // Stored as automatic with USD 30, so the fields start locked and show 30.
        prefs().setBool("otomatik_kur", true);
        prefs().setDouble("kur_usd", 30);
        open();
        QVERIFY(field("kurUsd")->isReadOnly());
        QVERIFY(toggleAndWait(true));
        QVERIFY(!box()->isChecked());
        QVERIFY(save()->isEnabled());
        QCOMPARE(fieldTexts(), (QStringList{"32.19", "38.45", "41.20"}));
        QVERIFY(!field("kurUsd")->isReadOnly());
        QCOMPARE(prefs().getBool("otomatik_kur"), std::optional<bool>(false));
        // Switching to manual still loads the bulletin and stores its rate over the old 30.
        QCOMPARE(prefs().getDouble("kur_usd"), std::optional<double>(32.19));
    }

    void bulletinFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        // Renaming the GBP entry leaves the bulletin without GBP, so loading fails on that
        // currency alone.
        QTest::newRow("missing GBP") << 200 << QByteArray(bulletinXml("32", "38", "41").replace("CurrencyCode=\"GBP\"", "CurrencyCode=\"XXX\""))
                                     << QStringLiteral("Kur bulunamadı: GBP");
        QTest::newRow("server error") << 503 << QByteArray() << QStringLiteral("Kur verileri alınamadı.");
    }

    void bulletinFailure()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        // Stored before the screen opens; the last check shows that the failed load did not
        // overwrite it.
        prefs().setDouble("kur_usd", 30);
        m_server.serve(status, body);
        open();
        QVERIFY(toggleAndWait(false));
        // The snackbar and the log use different prefixes before the same failure text.
        QCOMPARE(messages(), QStringList{QStringLiteral("Kur bilgileri alınamadı: ") + failure});
        QVERIFY(m_log.contains(QStringLiteral("Kur çekme hatası: ") + failure));
        // Nothing changes but the check box.
        QVERIFY(box()->isChecked());
        QVERIFY(!save()->isEnabled());
        // The fields keep their stored state: "30.0" and two "null".
        QCOMPARE(fieldTexts(), (QStringList{"30.0", "null", "null"}));
        QVERIFY(!field("kurUsd")->isReadOnly());
        // The check box shows automatic, but the flag was never written.
        QVERIFY(!prefs().contains("otomatik_kur"));
        QCOMPARE(prefs().getDouble("kur_usd"), std::optional<double>(30));
    }

    // The screen may close while the bulletin is on its way.
    void closedWhileLoading()
    {
        m_server.serve(500, QByteArray());
        open();
        // Starts the failing load, then the back button closes the screen before any reply can
        // arrive.
        QTest::mouseClick(box(), Qt::LeftButton, {}, QPoint(10, box()->height() / 2));
        QTest::mouseClick(m_screen->findChild<QWidget*>(QStringLiteral("geriButton")), Qt::LeftButton);
        QCOMPARE(m_nav->top(), m_home.data());
        QTRY_VERIFY_WITH_TIMEOUT(m_screen.isNull(), 5000);
        // The reply still arrives after the screen is gone and is only logged.
        QTRY_VERIFY_WITH_TIMEOUT(m_log.contains(QStringLiteral("Kur çekme hatası: Kur verileri alınamadı.")), 30000);
        // No snackbar is shown for a load whose screen has closed.
        QVERIFY(messages().isEmpty());
        for (const QString& k : kKeys) QVERIFY2(!prefs().contains(k), qPrintable(k));
    }
};

// Creates the application object and runs the private slots in declaration order.
QTEST_MAIN(TestDovizSayfasi)
#include "test_doviz_sayfasi.moc"
