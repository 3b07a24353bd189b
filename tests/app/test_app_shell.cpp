#include "http_overrides.h"
#include "app/my_app.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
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

    // Opens maximised; restoring gives the 1920x1080 bounds at the top-left corner.
    void windowSetUp()
    {
        MyApp app;
        app.setUpWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QVERIFY(app.isMaximized());
        QVERIFY(app.isVisible());
        // The bounds that restoring gives back.
        QCOMPARE(app.normalGeometry(), QRect(0, 0, 1920, 1080));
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
