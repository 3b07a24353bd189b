#include "api.h"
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

        auto demo = QCoro::waitFor(vura::api::girisYap(server.demoUser(), server.demoPassword()));
        QVERIFY(demo.ok());
        QVERIFY(demo->has_value());
        QCOMPARE((**demo)["statusCode"].get<int>(), 200);

        QVERIFY(server.registerUser(QStringLiteral("kasiyer"), QStringLiteral("Gizli-123"),
                                    QStringLiteral("kasiyer@example.com"), QStringLiteral("Ayşe Yılmaz")));
        auto login = QCoro::waitFor(vura::api::girisYap(QStringLiteral("kasiyer"), QStringLiteral("Gizli-123")));
        QVERIFY(login.ok() && login->has_value());
        QCOMPARE((**login)["statusCode"].get<int>(), 200);
        const qint64 id = (**login)["girisKontrol"].get<qint64>();
        auto user = QCoro::waitFor(vura::api::kullaniciGetir(id));
        QVERIFY(user.ok());
        QCOMPARE(QString::fromStdString((*user)["kullaniciList"][0]["adSoyad"].get<std::string>()),
                 QStringLiteral("Ayşe Yılmaz"));
    }
};

QTEST_GUILESS_MAIN(RefServerTest)
#include "test_ref_server.moc"
