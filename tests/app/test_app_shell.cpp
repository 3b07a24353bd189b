#include "http_overrides.h"
#include "app/my_app.h"
#include "app/window_bounds.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

class AppShellTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MyHttpOverrides::install();
        MyApp::setupApplication(*qApp);
        MyApp::homeFactory() = [] {
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("firstScreen"));
            return w;
        };
    }

    void rootSettings()
    {
        QCOMPARE(QLocale().name(), QStringLiteral("tr_TR"));
        MyApp app;
        QCOMPARE(app.windowTitle(), QStringLiteral("Veltra Vura Duvud"));
        QCOMPARE(app.navigator()->depth(), 1);
        QCOMPARE(app.navigator()->top()->objectName(), QStringLiteral("firstScreen"));
    }

    // Restore bounds: 1920x1080 at the top-left corner where the screen holds it, clamped
    // to the available area where it does not (a small screen, a panel along an edge).
    void restoreBounds_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("bounds");
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1080);
        QTest::newRow("2560x1440: unchanged") << QRect(0, 0, 2560, 1440) << QRect(0, 0, 1920, 1080);
        QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QRect(0, 0, 1366, 768);
        QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << QRect(0, 0, 1280, 1024);
        QTest::newRow("1366x768, top panel") << QRect(0, 27, 1366, 741) << QRect(0, 27, 1366, 741);
        QTest::newRow("big screen, left dock") << QRect(64, 0, 2496, 1440) << QRect(64, 0, 1920, 1080);
        QTest::newRow("second screen to the right") << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 1280, 1024);
        QTest::newRow("unknown screen") << QRect() << QRect(0, 0, 1920, 1080);
    }
    void restoreBounds()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, bounds);
        QCOMPARE(window_bounds::restoreBounds(available), bounds);
    }

    // Opens maximised; restoring gives the bounds above for the screen it is on (this test
    // runs on screens of 1366x768, 1280x1024 and 2560x1440 besides the default one).
    void windowSetUp()
    {
        MyApp app;
        app.setUpWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QVERIFY(app.isMaximized());
        QVERIFY(app.isVisible());
        // The bounds that restoring gives back, wholly on the screen.
        const QRect available = app.screen()->availableGeometry();
        QCOMPARE(app.normalGeometry(), window_bounds::restoreBounds(available));
        QVERIFY(available.contains(app.normalGeometry()));
        if (available.width() >= 1920 && available.height() >= 1080) QCOMPARE(app.normalGeometry(), QRect(0, 0, 1920, 1080));
        // Resizable: no fixed size.
        QVERIFY(app.minimumSize() != app.maximumSize());
    }

    // Closing the window is never intercepted.
    void closeIsNotIntercepted()
    {
        MyApp app;
        app.setUpWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QVERIFY(app.close());
        QVERIFY(!app.isVisible());
    }

    // The interface is set in a named proportional face that has every Turkish letter
    // and "₺", never in whatever fontconfig resolves "sans-serif" to.
    void interfaceFont()
    {
        const QFont font = QApplication::font();
        QCOMPARE(font.families().value(0), QString::fromLatin1(MyApp::kInterfaceFont));
        const QFontInfo info(font);
        QCOMPARE(info.family(), QString::fromLatin1(MyApp::kInterfaceFont));
        QVERIFY(!info.fixedPitch());
        const QFontMetrics metrics(font);
        for (const QChar c : QStringLiteral("₺ğĞıİşŞçÇöÖüÜ"))
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c) + QStringLiteral(" has no glyph")));
        // A screen's own font (a title, a grid header) starts from the application's.
        QLabel label;
        QCOMPARE(QFontInfo(label.font()).family(), QString::fromLatin1(MyApp::kInterfaceFont));
    }

    void clientsComeFromTheFactory()
    {
        QNetworkAccessManager* shared = MyHttpOverrides::sharedClient();
        QVERIFY(shared);
        QCOMPARE(MyHttpOverrides::sharedClient(), shared);
    }
};

QTEST_MAIN(AppShellTest)
#include "test_app_shell.moc"
