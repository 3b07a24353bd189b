// The login screen against the real reference server: refusal, login with the home screen
// pushed, the remembered login through a real secret service, the demo account, the links
// and the close icon.
#include "anasayfa/anasayfa.h"
#include "api.h"
#include "app/my_app.h"
#include "app/screens.h"
#include "await.h"
#include "giris_sayfasi/giris_sayfasi.h"
#include "log.h"
#include "platform/launcher.h"
#include "platform/preferences.h"
#include "ref_server.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QScopeGuard>
#include <QtTest>
#include <memory>

namespace {
// In milliseconds, as both QTest::qWaitFor and QSignalSpy::wait take it: 20000 is twenty seconds,
// and a wait that passes early returns at once.
constexpr int kWait = 20000;  // upper bound of every wait; nothing asserts a duration

// The account registered on the reference server in initTestCase; kPassword is also one of the
// strings sifreLogdaYok searches every log line for.
const QString kUser = QStringLiteral("ayse");
const QString kPassword = QStringLiteral("Gizli-Parola-7391");
const QString kFullName = QStringLiteral("Ayşe Yılmaz");
} // namespace

// Drives the login screen end to end against one reference server started in initTestCase for all
// tests. init empties m_log and removes the three remembered-login preferences before each test,
// and cleanup drops the navigator and clears the API token after it, so each test meets a fresh
// screen with no stored login.
class TestGirisSayfasi : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Shared by every test; cokFazlaDenemeAnlatilir starts a server of its own and calls
    // pointClientHere on this one when it exits, so the client talks to this server again.
    RefServer m_server;
    // Every line the log sink received since the last init; tests match and count lines in it.
    QStringList m_log;
    // Replaced by each yeniEkran call and reset in cleanup; ekranKapanirkenGiris resets it
    // mid-test to take the screen away while a login runs.
    std::unique_ptr<Navigator> m_nav;

    // A fresh navigation stack with a fresh login screen whose remembered data is loaded.
    GirisSayfasi* yeniEkran()
    {
        // Assigning a new navigator destroys the previous one, so a second yeniEkran in one test,
        // as in beniHatirla, replaces the earlier screen and its stack.
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1280, 800);
        auto* s = new GirisSayfasi;
        m_nav->push(s);
        m_nav->show();
        // The remembered data is not ready right after show; returning nullptr on timeout makes
        // the caller's QVERIFY(s) fail instead of reading half-loaded fields.
        if (!QTest::qWaitFor([s] { return s->rememberDataLoaded(); }, kWait)) return nullptr;
        return s;
    }

    // Finds a child by object name; on a miss it warns with the name and returns null, so a
    // renamed widget is named in the output before the null is used.
    template <class T>
    T* bul(QWidget* s, const char* name)
    {
        auto* w = s->findChild<T*>(QString::fromLatin1(name));
        if (!w) qWarning("missing %s", name);
        return w;
    }

    // Counts log lines containing parca, each line at most once because contains yields 0 or 1:
    // two lines that each hold girisKontrol give 2.
    int satirSayisi(const QString& parca) const
    {
        int n = 0;
        for (const QString& l : m_log) n += l.contains(parca);
        return n;
    }

    // Fails on the first log line holding the test account's or the demo account's password and
    // prints that line. A failing QVERIFY2 returns from this helper only, but the failure is still
    // recorded for the running test.
    void sifreLogdaYok()
    {
        for (const QString& l : m_log) {
            QVERIFY2(!l.contains(kPassword), qPrintable(l));
            QVERIFY2(!l.contains(m_server.demoPassword()), qPrintable(l));
        }
    }

    // Reads the preferences file from disk as it is, so callers see exactly what was written; a
    // file that cannot be opened gives an empty string.
    QString tercihDosyasi() const
    {
        QFile f(Preferences::instance().filePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Waits until the top of the stack is the screen named anasayfa; returns null on timeout or
    // when that top widget is not an Anasayfa.
    Anasayfa* anasayfaBekle()
    {
        if (!QTest::qWaitFor([this] { return m_nav->top() && m_nav->top()->objectName() == "anasayfa"; }, kWait))
            return nullptr;
        return qobject_cast<Anasayfa*>(m_nav->top());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // sifremiUnuttumVeLinkler expects exactly these five URLs to be launched, in the order its
        // clicks follow.
        qputenv("VURA_WEB_URL", "https://veltra.example/");
        qputenv("VURA_INSTAGRAM_URL", "https://instagram.example/veltra");
        qputenv("VURA_FACEBOOK_URL", "https://facebook.example/veltra");
        qputenv("VURA_PRIVACY_URL", "https://veltra.example/gizlilik");
        qputenv("VURA_KVKK_URL", "https://veltra.example/kvkk");
        qputenv("VURA_DELETION_CODE", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
        // A name that carries the process id keeps the secrets of separate runs apart; a value
        // already set in the environment is kept.
        if (qEnvironmentVariableIsEmpty("VURA_KEYCHAIN_SERVICE"))
            qputenv("VURA_KEYCHAIN_SERVICE", QByteArray("vura-test-giris-") + QByteArray::number(QCoreApplication::applicationPid()));
        isolateEnvironment(m_tmp);
        registerAllScreens();
        // With recording on, launcher::recorded lists the URLs launched, which the link test
        // compares.
        launcher::setRecording(true);
        // From here on every log line lands in m_log, where tests match text and count lines.
        vura::log::setSink([this](const QString& l) { m_log << l; });

        QString error;
        // QSKIP in initTestCase skips every test in the class rather than failing, when the server
        // binary is absent.
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
        QVERIFY2(m_server.start(&error), qPrintable(error));
        // The account every login test below uses.
        QVERIFY(m_server.registerUser(kUser, kPassword, QStringLiteral("ayse@ornek.com.tr"), kFullName));
    }

    void cleanupTestCase()
    {
        vura::log::setSink({});
        // The sink is cleared first so the log stops growing; since init empties m_log before each
        // test, this check covers only the last test's lines.
        sifreLogdaYok();
    }

    void init()
    {
        m_log.clear();
        // Without these keys the screen starts with empty fields unless a test writes its own;
        // sync puts the removal on disk before the next screen loads.
        for (const char* k : {"kullanici_ad", "kullanici_sifre", "beni_hatirla"}) Preferences::instance().remove(k);
        Preferences::instance().sync();
    }

    void cleanup()
    {
        // The test's screens and the session token both go, so the next test starts with no login.
        m_nav.reset();
        vura::api::clearToken();
    }

    void ilkEkranGirisSayfasi()
    {
        // The application root opens on the login screen; its close icon closes the window.
        MyApp app;
        app.show();
        QVERIFY(qobject_cast<GirisSayfasi*>(app.navigator()->top()));
        auto* kapat = bul<QToolButton>(app.navigator()->top(), "kapatButton");
        QVERIFY(kapat);
        // Waits for the window to be shown on screen so that the close acts on a visible window;
        // isVisible then shows whether the click hid it.
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        kapat->click();
        QVERIFY(!app.isVisible());
    }

    void yanlisSifre()
    {
        auto* s = yeniEkran();
        QVERIFY(s);
        s->kullaniciAdiField()->setText(kUser);
        s->sifreField()->setText(QStringLiteral("yanlis"));
        QSignalSpy bitti(s, &GirisSayfasi::girisDenemesiBitti);
        bul<QToolButton>(s, "girisButton")->click();
        // girisDenemesiBitti marks the end of the attempt; only then are the snackbar and fields
        // checked.
        QVERIFY(bitti.wait(kWait));
        QVERIFY(snackbar::visibleTexts(s).contains(QStringLiteral("Server Hatası")));
        QCOMPARE(s->kullaniciAdiField()->text(), kUser);
        QCOMPARE(s->sifreField()->text(), QStringLiteral("yanlis"));
        // A refused login keeps what was typed in both fields and pushes nothing, so depth stays
        // 1.
        QCOMPARE(m_nav->depth(), 1);
    }

    void girisHatirlamaKapali()
    {
        // Something remembered from before, with a password that cannot be unprotected:
        // the name comes back, the password stays empty.
        auto& prefs = Preferences::instance();
        prefs.setString("kullanici_ad", "eski");
        // A stored password in a form the secret service cannot unprotect; the screen must leave
        // the field empty rather than show it.
        prefs.setString("kullanici_sifre", "v1:bm90IGEgcmVhbCBwcm90ZWN0ZWQgdGV4dA==");
        prefs.setBool("beni_hatirla", false);
        prefs.sync();
        auto* s = yeniEkran();
        QVERIFY(s);
        QCOMPARE(s->kullaniciAdiField()->text(), QStringLiteral("eski"));
        QCOMPARE(s->sifreField()->text(), QString());
        QVERIFY(!s->beniHatirlaCheck()->isChecked());
        // The load logs the name and the remember flag as stored.
        QVERIFY(m_log.contains(QStringLiteral("Loaded user data: eski, false")));

        s->kullaniciAdiField()->setText(kUser);
        s->sifreField()->setText(kPassword);
        // Enter submits nothing: only the check button logs in.
        QTest::keyClick(s->kullaniciAdiField(), Qt::Key_Return);
        QTest::keyClick(s->sifreField(), Qt::Key_Return);
        bul<QToolButton>(s, "girisButton")->click();

        // The busy dialog comes first, then the home screen.
        QVERIFY(QTest::qWaitFor([s] {
            for (auto* d : OverlayDialog::openDialogs(s))
                if (d->objectName() == "busyDialog") return true;
            return false;
        }, kWait));
        auto* ana = anasayfaBekle();
        QVERIFY(ana);
        QCOMPARE(ana->adSoyad(), kFullName);
        QVERIFY(ana->kullaniciId() > 0);
        QCOMPARE(m_nav->depth(), 2);
        // With beni_hatirla off, a successful login clears all three remembered keys; the wait
        // allows for the clearing to log after the home screen is up.
        QVERIFY(QTest::qWaitFor([&] { return m_log.contains(QStringLiteral("Data cleared")); }, kWait));
        for (const char* k : {"kullanici_ad", "kullanici_sifre", "beni_hatirla"}) QVERIFY(!prefs.contains(k));
        QCOMPARE(satirSayisi(QStringLiteral("girisKontrol")), 1);
        // The busy dialog is closed again once the home screen is there.
        QVERIFY(OverlayDialog::openDialogs(s).isEmpty());
    }

    void beniHatirla()
    {
        auto* s = yeniEkran();
        QVERIFY(s);
        s->kullaniciAdiField()->setText(kUser);
        s->sifreField()->setText(kPassword);
        s->beniHatirlaCheck()->setChecked(true);
        bul<QToolButton>(s, "girisButton")->click();
        QVERIFY(anasayfaBekle());
        // Exactly one save line: a second one would mean the login data was written twice.
        QVERIFY(QTest::qWaitFor([&] { return satirSayisi(QStringLiteral("Data saved: ")) == 1; }, kWait));
        QVERIFY(m_log.contains(QStringLiteral("Data saved: ayse, true")));

        auto& prefs = Preferences::instance();
        // reload rereads the file, so the checks below see what was persisted, not a copy held in
        // memory.
        prefs.reload();
        QCOMPARE(prefs.getString("kullanici_ad").value_or(""), kUser);
        QCOMPARE(prefs.getBool("beni_hatirla").value_or(false), true);
        // The clear password must not appear in the file, whether or not a secret service stored
        // it.
        QVERIFY(!tercihDosyasi().contains(kPassword));

        if (!prefs.contains("kullanici_sifre")) {
            // No secret service: the password is left out rather than stored in clear.
            QVERIFY(satirSayisi(QStringLiteral("Password not remembered")) == 1);
            QSKIP("no secret service: the password cannot be remembered here");
        }
        // value_or(kPassword) makes a missing value fail too: the stored string must differ from
        // the clear password.
        QVERIFY(prefs.getString("kullanici_sifre").value_or(kPassword) != kPassword);

        // The next login screen shows the remembered login.
        auto* yeni = yeniEkran();
        QVERIFY(yeni);
        QCOMPARE(yeni->kullaniciAdiField()->text(), kUser);
        QCOMPARE(yeni->sifreField()->text(), kPassword);
        QVERIFY(yeni->beniHatirlaCheck()->isChecked());
        QVERIFY(m_log.contains(QStringLiteral("Loaded user data: ayse, true")));
    }

    void demoGirisi()
    {
        // The demo account logs in; what is remembered is what the fields hold.
        auto* s = yeniEkran();
        QVERIFY(s);
        s->kullaniciAdiField()->setText(QStringLiteral("yazilan"));
        // The password field is left empty, so the demo login cannot be using the fields'
        // password.
        s->sifreField()->clear();
        s->beniHatirlaCheck()->setChecked(true);
        bul<QPushButton>(s, "demoButton")->click();
        auto* ana = anasayfaBekle();
        QVERIFY(ana);
        QVERIFY(ana->kullaniciId() > 0);
        QVERIFY(QTest::qWaitFor([&] { return satirSayisi(QStringLiteral("Data saved: ")) == 1; }, kWait));
        // The typed name is remembered, not the demo account's.
        QCOMPARE(Preferences::instance().getString("kullanici_ad").value_or(""), QStringLiteral("yazilan"));
        // The demo password must not reach the preferences file.
        QVERIFY(!tercihDosyasi().contains(m_server.demoPassword()));
    }

    // A second press of the login while one runs starts nothing: one login, one home
    // screen, whatever the two presses are.
    void ikinciBasisBirGiris_data()
    {
        // Each row names the first and second press: button clicks girisButton, enter presses
        // Return in the password field, demo clicks demoButton.
        QTest::addColumn<QString>("ilk");
        QTest::addColumn<QString>("ikinci");
        QTest::newRow("button twice") << "button" << "button";
        QTest::newRow("Enter then button") << "enter" << "button";
        QTest::newRow("button then DEMO") << "button" << "demo";
        QTest::newRow("DEMO twice") << "demo" << "demo";
    }

    void ikinciBasisBirGiris()
    {
        QFETCH(QString, ilk);
        QFETCH(QString, ikinci);
        auto* s = yeniEkran();
        QVERIFY(s);
        s->kullaniciAdiField()->setText(kUser);
        s->sifreField()->setText(kPassword);
        QSignalSpy basladi(s, &GirisSayfasi::girisDenemesiBasladi);
        // Both presses run synchronously before any reply can arrive, so the second always lands
        // while the first attempt is still running.
        auto bas = [&](const QString& nasil) {
            if (nasil == QLatin1String("button")) bul<QToolButton>(s, "girisButton")->click();
            if (nasil == QLatin1String("enter")) QTest::keyClick(s->sifreField(), Qt::Key_Return);
            if (nasil == QLatin1String("demo")) bul<QPushButton>(s, "demoButton")->click();
        };
        bas(ilk);
        bas(ikinci);
        // girisDenemesiBasladi fired once: the second press started nothing, and in the Enter row
        // the button press was the one that started the attempt.
        QCOMPARE(basladi.size(), 1);
        QVERIFY(anasayfaBekle());
        QCOMPARE(m_nav->depth(), 2);
    }

    void sifreGoster()
    {
        auto* s = yeniEkran();
        QVERIFY(s);
        auto* goz = s->findChild<QAction*>("sifreGosterAction");
        QVERIFY(goz);
        QCOMPARE(s->sifreField()->echoMode(), QLineEdit::Password);
        // Each trigger of the eye action toggles the echo mode, starting from hidden.
        goz->trigger();
        QCOMPARE(s->sifreField()->echoMode(), QLineEdit::Normal);
        goz->trigger();
        QCOMPARE(s->sifreField()->echoMode(), QLineEdit::Password);
    }

    void sifremiUnuttumVeLinkler()
    {
        auto* s = yeniEkran();
        QVERIFY(s);
        s->kullaniciAdiField()->setText(QStringLiteral("x"));
        s->sifreField()->setText(QStringLiteral("y"));
        launcher::setRecording(true);
        // Forgot-password only writes a log line: it keeps both fields, pushes nothing, opens no
        // dialog and launches no URL.
        bul<QPushButton>(s, "sifremiUnuttumButton")->click();
        QVERIFY(m_log.contains(QStringLiteral("Şifremi Unuttum tıklandı")));
        QCOMPARE(s->kullaniciAdiField()->text(), QStringLiteral("x"));
        QCOMPARE(s->sifreField()->text(), QStringLiteral("y"));
        QCOMPARE(m_nav->depth(), 1);
        QVERIFY(OverlayDialog::openDialogs(s).isEmpty());
        QVERIFY(launcher::recorded().isEmpty());

        bul<QToolButton>(s, "webLink")->click();
        bul<QToolButton>(s, "instagramLink")->click();
        bul<QToolButton>(s, "facebookLink")->click();
        bul<QPushButton>(s, "gizlilikLink")->click();
        bul<QPushButton>(s, "kvkkLink")->click();
        // The clicks run in the same order as the environment URLs set in initTestCase, so the
        // recorded list must match this list exactly.
        const QStringList beklenen{"https://veltra.example/", "https://instagram.example/veltra",
                                   "https://facebook.example/veltra", "https://veltra.example/gizlilik",
                                   "https://veltra.example/kvkk"};
        QCOMPARE(launcher::recorded(), beklenen);
    }

    void ekranKapanirkenGiris()
    {
        // The screen goes while the login request is in flight: the late reply is dropped.
        auto* s = yeniEkran();
        QVERIFY(s);
        s->kullaniciAdiField()->setText(kUser);
        s->sifreField()->setText(kPassword);
        bul<QToolButton>(s, "girisButton")->click();
        // Destroying the navigator takes the screen away right after the request went out.
        m_nav.reset();
        // girisKontrol is still logged once, after the screen is gone.
        QVERIFY(QTest::qWaitFor([&] { return satirSayisi(QStringLiteral("girisKontrol")) == 1; }, kWait));
        // The attempt resumed right after that line (same call chain) and found the screen gone.
        QCOMPARE(satirSayisi(QStringLiteral("kullaniciList")), 0);
    }

    // The window opens with the keyboard in "Kullanıcı Adı": a user types at once.
    void ilkOdakKullaniciAdinda()
    {
        MyApp app;
        app.setUpWindow();
        // Keyboard focus only applies in an active window, so the focus check waits for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        auto* s = qobject_cast<GirisSayfasi*>(app.navigator()->top());
        QVERIFY(s);
        QVERIFY(QTest::qWaitFor([s] { return s->rememberDataLoaded(); }, kWait));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s->kullaniciAdiField()));
        // With a null widget, keyClicks sends to the focus widget, so the text appearing in the
        // name field shows that focus is really there.
        QTest::keyClicks(nullptr, QStringLiteral("kasa1"));
        QCOMPARE(s->kullaniciAdiField()->text(), QStringLiteral("kasa1"));
        // Enter submits nothing.
        QSignalSpy basladi(s, &GirisSayfasi::girisDenemesiBasladi);
        // Return sent to the window goes to whatever has focus; no attempt may start.
        QTest::keyClick(app.windowHandle(), Qt::Key_Return);
        QCOMPARE(basladi.count(), 0);
    }

    // While "Giriş Yapılıyor" shows, Tab cannot reach the login button and Space starts no
    // second login: one attempt, one home screen.
    void mesgulDialogGirdiAlmaz()
    {
        auto* s = yeniEkran();
        QVERIFY(s);
        // Key events sent through the window handle need an active window.
        m_nav->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_nav.get()));
        s->kullaniciAdiField()->setText(kUser);
        s->sifreField()->setText(kPassword);
        QSignalSpy basladi(s, &GirisSayfasi::girisDenemesiBasladi);
        bul<QToolButton>(s, "girisButton")->click();
        QVERIFY(QTest::qWaitFor([s] {
            for (auto* d : OverlayDialog::openDialogs(s))
                if (d->objectName() == "busyDialog") return true;
            return false;
        }, kWait));
        // Twenty rounds of Tab, Space and Return: if focus could reach girisButton behind the busy
        // dialog, Space or Return would press it and start a second attempt.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(m_nav->windowHandle(), Qt::Key_Tab);
            QTest::keyClick(m_nav->windowHandle(), Qt::Key_Space);
            QTest::keyClick(m_nav->windowHandle(), Qt::Key_Return);
        }
        QCOMPARE(basladi.count(), 1);
        QVERIFY(anasayfaBekle());
        QCOMPARE(m_nav->depth(), 2);
        // Checked again after the home screen appears, so a second attempt started late would
        // still be caught.
        QCOMPARE(basladi.count(), 1);
        QCOMPARE(satirSayisi(QStringLiteral("girisKontrol")), 1);
    }

    // A login the server throttles (429) is explained instead of showing nothing.
    void cokFazlaDenemeAnlatilir()
    {
        // Its own server: the throttle it builds up must not touch the other tests.
        RefServer server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        // On every exit from the test, including a failed QVERIFY, the client is pointed back at
        // the shared server.
        auto geriAl = qScopeGuard([this] { m_server.pointClientHere(); });
        const QString ad = QStringLiteral("kilitlenen");
        bool kisildi = false;
        // Up to 30 wrong logins sent straight through the API, stopping at the first 429 reply.
        for (int i = 0; i < 30 && !kisildi; ++i) {
            const auto r = awaitOrAbort(vura::api::girisYap(ad, QStringLiteral("yanlis")), "login");
            // A success or any other failure counts as not throttled and the loop goes on.
            kisildi = !r.ok() && r.failure().httpStatus == 429;
        }
        QVERIFY2(kisildi, "the server never throttled the name");

        auto* s = yeniEkran();
        QVERIFY(s);
        s->kullaniciAdiField()->setText(ad);
        s->sifreField()->setText(QStringLiteral("yanlis"));
        QSignalSpy bitti(s, &GirisSayfasi::girisDenemesiBitti);
        bul<QToolButton>(s, "girisButton")->click();
        QVERIFY(bitti.wait(kWait));
        const QStringList mesajlar = snackbar::visibleTexts(s);
        // Exactly one snackbar, whose text must begin with the throttle message; anything after it
        // is allowed. On failure, all texts joined by | are printed.
        QVERIFY2(mesajlar.size() == 1
                     && mesajlar.first().startsWith(
                         QStringLiteral("Çok fazla hatalı deneme. Lütfen biraz sonra tekrar deneyin.")),
                 qPrintable(mesajlar.join('|')));
        QCOMPARE(m_nav->depth(), 1);
        QCOMPARE(s->kullaniciAdiField()->text(), ad);
    }

    void kayitOl()
    {
        auto* s = yeniEkran();
        QVERIFY(s);
        bul<QPushButton>(s, "kayitOlButton")->click();
        // Register pushes the registration screen on top of the login screen.
        QCOMPARE(m_nav->depth(), 2);
        QCOMPARE(m_nav->top()->objectName(), QStringLiteral("kullaniciKayitSayfasi"));
    }
};

// Creates the application object the widgets need and runs each private slot in declaration order.
QTEST_MAIN(TestGirisSayfasi)
#include "test_giris_sayfasi.moc"
