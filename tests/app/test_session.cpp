// An ended session, the whole way through: the real server expires the session while the
// user is in the middle of something; the next request is answered 401; the application
// shows the login screen in its re-login form over the current screen; the same user logs
// in again and finds the screen with its input as it was. "Çıkış" there logs out.
#include "anasayfa/anasayfa.h"
#include "api.h"
#include "app/my_app.h"
#include "app/screens.h"
#include "await.h"
#include "giris_sayfasi/giris_sayfasi.h"
#include "log.h"
#include "platform/preferences.h"
#include "ref_server.h"
#include "test_env.h"
#include "widgets/navigator.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace {

constexpr int kWait = 20000;  // upper bound of every wait; nothing asserts a duration
const QString kUser = QStringLiteral("kasiyer");
const QString kPassword = QStringLiteral("Kasa-Parola-2024");
const QString kMesaj = QStringLiteral("Oturumunuzun süresi doldu. Lütfen tekrar giriş yapın.");

// A screen in the middle of its work: a half-typed field and a button that reads the
// product list, as the product screens do.
class YarimEkran : public QWidget {
public:
    QLineEdit* alan = new QLineEdit(this);
    QPushButton* yukle = new QPushButton(QStringLiteral("Yükle"), this);
    qint64 kullaniciId;
    QList<vura::Result<QList<Urunler>>> sonuclar;

    explicit YarimEkran(qint64 id) : kullaniciId(id)
    {
        setObjectName(QStringLiteral("yarimEkran"));
        auto* l = new QVBoxLayout(this);
        l->addWidget(alan);
        l->addWidget(yukle);
        QObject::connect(yukle, &QPushButton::clicked, this, [this] { yukleTask(); });
    }

    void yukleTask()
    {
        auto run = [](QPointer<YarimEkran> self, qint64 id) -> QCoro::Task<void> {
            auto r = co_await vura::api::urunGetir(id);
            if (self) self->sonuclar << r;
        };
        (void)run(this, kullaniciId);
    }
};

} // namespace

class TestSession : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    RefServer m_server;
    std::unique_ptr<MyApp> m_app;

    Navigator* nav() const { return m_app->navigator(); }

    // A fresh window logged in as kUser, with the half-done screen on top.
    YarimEkran* girisYapilmis(bool demo = false)
    {
        m_app = std::make_unique<MyApp>();
        m_app->show();
        m_app->activateWindow();
        if (!QTest::qWaitForWindowActive(m_app.get())) return nullptr;
        auto* giris = qobject_cast<GirisSayfasi*>(nav()->top());
        if (!giris || !QTest::qWaitFor([giris] { return giris->rememberDataLoaded(); }, kWait)) return nullptr;
        giris->kullaniciAdiField()->setText(kUser);
        giris->sifreField()->setText(kPassword);
        if (demo) giris->findChild<QPushButton*>(QStringLiteral("demoButton"))->click();
        else giris->findChild<QToolButton*>(QStringLiteral("girisButton"))->click();
        if (!QTest::qWaitFor([this] { return qobject_cast<Anasayfa*>(nav()->top()); }, kWait)) return nullptr;
        auto* ekran = new YarimEkran(qobject_cast<Anasayfa*>(nav()->top())->kullaniciId());
        nav()->push(ekran);
        ekran->alan->setFocus();
        QTest::keyClicks(nullptr, QStringLiteral("3 adet cay, 2 seker"));
        return ekran;
    }

    GirisSayfasi* formBekle()
    {
        if (!QTest::qWaitFor([this] { return m_app->reLoginForm() && nav()->top() == m_app->reLoginForm(); }, kWait))
            return nullptr;
        return qobject_cast<GirisSayfasi*>(m_app->reLoginForm());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        isolateEnvironment(m_tmp);
        registerAllScreens();
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_server.registerUser(kUser, kPassword, QStringLiteral("kasiyer@ornek.com"), QStringLiteral("Kasa Bir")));
    }

    void cleanup()
    {
        m_app.reset();
        vura::api::clearToken();
    }

    void reloginKeepsTheScreen()
    {
        YarimEkran* ekran = girisYapilmis();
        QVERIFY(ekran);
        const int derinlik = nav()->depth();
        ekran->yukle->click();
        QVERIFY(QTest::qWaitFor([&] { return ekran->sonuclar.size() == 1; }, kWait));
        QVERIFY(ekran->sonuclar.last().ok());

        QString error;
        QVERIFY2(m_server.expireSessions(&error), qPrintable(error));
        QSignalSpy bitti(vura::api::SessionEvents::instance(), &vura::api::SessionEvents::sessionEnded);
        // Two requests out at once: one form.
        ekran->yukle->click();
        ekran->yukle->click();
        GirisSayfasi* form = formBekle();
        QVERIFY(form);
        QVERIFY(QTest::qWaitFor([&] { return ekran->sonuclar.size() == 3; }, kWait));
        for (int i = 1; i < 3; ++i) QCOMPARE(ekran->sonuclar[i].failure().httpStatus, 401);
        QCOMPARE(bitti.count(), 1);
        QCOMPARE(bitti.first().first().toString(), kUser);
        QVERIFY(!vura::api::hasToken());
        QCOMPARE(nav()->depth(), derinlik + 1);

        // The re-login form: the user fixed, the message, no other account's way in.
        QVERIFY(form->yenidenGirisFormu());
        QCOMPARE(form->kullaniciAdiField()->text(), kUser);
        QVERIFY(form->kullaniciAdiField()->isReadOnly());
        QCOMPARE(form->findChild<QLabel*>(QStringLiteral("oturumMesaji"))->text(), kMesaj);
        QVERIFY(!form->findChild<QPushButton*>(QStringLiteral("demoButton"))->isVisibleTo(form));
        QVERIFY(!form->findChild<QPushButton*>(QStringLiteral("kayitOlButton"))->isVisibleTo(form));
        QVERIFY(form->findChild<QPushButton*>(QStringLiteral("cikisButton"))->isVisibleTo(form));

        // The password is typed where the focus already is.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->sifreField()));
        QTest::keyClicks(nullptr, kPassword);
        QPointer<GirisSayfasi> formRef(form);
        form->findChild<QToolButton*>(QStringLiteral("girisButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return nav()->top() == ekran; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return formRef.isNull(); }, kWait));

        // Exactly where the user was: the screen, its text, the focus; nothing re-sent.
        QCOMPARE(nav()->depth(), derinlik);
        QCOMPARE(ekran->alan->text(), QStringLiteral("3 adet cay, 2 seker"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ekran->alan));
        QCOMPARE(ekran->sonuclar.size(), 3);
        QVERIFY(vura::api::hasToken());
        ekran->yukle->click();
        QVERIFY(QTest::qWaitFor([&] { return ekran->sonuclar.size() == 4; }, kWait));
        QVERIFY(ekran->sonuclar.last().ok());
        QVERIFY(!m_app->reLoginForm());
    }

    // A demo session ended: the re-login form offers DEMO (the cashier never typed the
    // demo password), and DEMO resumes the screen below as a typed login does.
    void demoSessionResumesWithDemo()
    {
        YarimEkran* ekran = girisYapilmis(true);
        QVERIFY(ekran);
        const int derinlik = nav()->depth();
        QString error;
        QVERIFY2(m_server.expireSessions(&error), qPrintable(error));
        ekran->yukle->click();
        GirisSayfasi* form = formBekle();
        QVERIFY(form);
        QCOMPARE(form->kullaniciAdiField()->text(), m_server.demoUser());
        auto* demo = form->findChild<QPushButton*>(QStringLiteral("demoButton"));
        QVERIFY(demo->isVisibleTo(form));
        QVERIFY(!form->findChild<QPushButton*>(QStringLiteral("kayitOlButton"))->isVisibleTo(form));
        QPointer<GirisSayfasi> formRef(form);
        demo->click();
        QVERIFY(QTest::qWaitFor([&] { return nav()->top() == ekran; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return formRef.isNull(); }, kWait));
        QCOMPARE(nav()->depth(), derinlik);
        QCOMPARE(ekran->alan->text(), QStringLiteral("3 adet cay, 2 seker"));
        QVERIFY(vura::api::hasToken());
    }

    void cikisLogsOut()
    {
        YarimEkran* ekran = girisYapilmis();
        QVERIFY(ekran);
        // What a remembered login leaves behind.
        auto& prefs = Preferences::instance();
        prefs.setString(QStringLiteral("kullanici_ad"), kUser);
        prefs.setString(QStringLiteral("kullanici_sifre"), QStringLiteral("v1:korunmus"));
        prefs.setBool(QStringLiteral("beni_hatirla"), true);
        prefs.sync();
        QString error;
        QVERIFY2(m_server.expireSessions(&error), qPrintable(error));
        ekran->yukle->click();
        GirisSayfasi* form = formBekle();
        QVERIFY(form);
        QPointer<GirisSayfasi> formRef(form);
        form->findChild<QPushButton*>(QStringLiteral("cikisButton"))->click();
        // A fresh login screen, as after the home screen's logout.
        auto* yeni = qobject_cast<GirisSayfasi*>(nav()->top());
        QVERIFY(yeni && yeni != form);
        QVERIFY(!yeni->yenidenGirisFormu());
        QVERIFY(QTest::qWaitFor([&] { return formRef.isNull(); }, kWait));
        QVERIFY(!prefs.contains(QStringLiteral("kullanici_sifre")));
        QVERIFY(!prefs.contains(QStringLiteral("beni_hatirla")));
        QCOMPARE(prefs.getString(QStringLiteral("kullanici_ad")).value_or(QString()), kUser);
        QVERIFY(!vura::api::hasToken());
    }
};

QTEST_MAIN(TestSession)
#include "test_session.moc"
