/*
 * Runs one end-to-end check against a real reference server. It logs in with the fixture's demo
 * account, creates a user through registerUser and logs in as that user. It then looks the user up
 * by the id the login returned and checks the stored full name.
 */
#include "api.h"
#include "await.h"
#include "ref_server.h"

#include <QTest>

class RefServerTest : public QObject {
    Q_OBJECT
private slots:
    void demoLoginAndRegistration()
    {
        RefServer server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));

        auto demo = awaitOrAbort(vura::api::girisYap(server.demoUser(), server.demoPassword()), "demo login");
        QVERIFY(demo.ok());
        QVERIFY(demo->has_value());
        // The login reply carries its own statusCode in the body, which is checked apart from the
        // call succeeding.
        QCOMPARE((**demo)["statusCode"].get<int>(), 200);

        QVERIFY(server.registerUser(QStringLiteral("kasiyer"), QStringLiteral("Gizli-123"),
                                    QStringLiteral("kasiyer@example.com"), QStringLiteral("Ayşe Yılmaz")));
        auto login = awaitOrAbort(vura::api::girisYap(QStringLiteral("kasiyer"), QStringLiteral("Gizli-123")), "login");
        QVERIFY(login.ok() && login->has_value());
        QCOMPARE((**login)["statusCode"].get<int>(), 200);
        // The girisKontrol value of the login reply is used as the id for the lookup.
        const qint64 id = (**login)["girisKontrol"].get<qint64>();
        auto user = awaitOrAbort(vura::api::kullaniciGetir(id), "user lookup");
        QVERIFY(user.ok());
        QCOMPARE(QString::fromStdString((*user)["kullaniciList"][0]["adSoyad"].get<std::string>()),
                 QStringLiteral("Ayşe Yılmaz"));
    }
};

QTEST_GUILESS_MAIN(RefServerTest)
#include "test_ref_server.moc"
