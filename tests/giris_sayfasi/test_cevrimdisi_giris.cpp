// Offline login on the login screen against the real reference server, stopped: the
// till lets in a user who logged in online here before (right password only), tells a
// name new to this till, an expired or disabled offline login and a missing secret
// store apart, slows wrong passwords down as the server does, and never tries offline
// when the server answered (a refusal, a 429). The kept file is the owner's only and
// holds neither the password nor its verifier in the open.
#include "anasayfa/anasayfa.h"
#include "api.h"
#include "app/screens.h"
#include "await.h"
#include "core/baglanti/baglanti.h"
#include "giris_sayfasi/cevrimdisi_giris.h"
#include "giris_sayfasi/giris_sayfasi.h"
#include "log.h"
#include "platform/secret_store.h"
#include "ref_server.h"
#include "settings.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/snackbar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {
constexpr int kWait = 30000;  // upper bound of every wait; nothing asserts a duration
const QString kUser = QStringLiteral("zeynep");
const QString kPassword = QStringLiteral("Kasa-Sifresi-5120");
const QString kFullName = QStringLiteral("Zeynep Kaya");
bool keyringPresent() { return qEnvironmentVariable("VURA_TEST_KEYRING") != QLatin1String("absent"); }
} // namespace

class TestCevrimdisiGiris : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    RefServer m_server;
    QStringList m_log;
    std::unique_ptr<Navigator> m_nav;
    qint64 m_userId = 0;

    GirisSayfasi* yeniEkran()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1280, 800);
        auto* s = new GirisSayfasi;
        m_nav->push(s);
        m_nav->show();
        if (!QTest::qWaitFor([s] { return s->rememberDataLoaded(); }, kWait)) return nullptr;
        return s;
    }

    // One press of the login button with these fields; the attempt's end is awaited.
    bool girisDene(GirisSayfasi* s, const QString& ad, const QString& sifre)
    {
        s->kullaniciAdiField()->setText(ad);
        s->sifreField()->setText(sifre);
        QSignalSpy bitti(s, &GirisSayfasi::girisDenemesiBitti);
        s->findChild<QToolButton*>(QStringLiteral("girisButton"))->click();
        return bitti.count() > 0 || bitti.wait(kWait);
    }

    Anasayfa* anasayfa() const { return qobject_cast<Anasayfa*>(m_nav->top()); }

    // Online login through the screen, with what it keeps for offline login written.
    bool cevrimiciGiris(const QString& ad, const QString& sifre)
    {
        GirisSayfasi* s = yeniEkran();
        if (!s || !girisDene(s, ad, sifre)) return false;
        if (!QTest::qWaitFor([this] { return anasayfa() != nullptr; }, kWait)) return false;
        m_userId = anasayfa()->kullaniciId();
        return QTest::qWaitFor([] { return cevrimdisi_giris::surenKayitlar() == 0; }, kWait);
    }

    // As a restart of the program would leave it: no session, nothing held.
    void yenidenBaslat()
    {
        m_nav.reset();
        vura::api::clearToken();
        vura::baglanti::Baglanti::instance().cikis();
    }

    // The outcome of an offline attempt on a fresh login screen: the message shown, or
    // empty when the home screen opened.
    QString cevrimdisiDene(const QString& ad, const QString& sifre)
    {
        yenidenBaslat();
        GirisSayfasi* s = yeniEkran();
        if (!s) return QStringLiteral("<ekran yok>");
        if (!girisDene(s, ad, sifre)) return QStringLiteral("<bitmedi>");
        if (anasayfa()) return QString();
        return s->cevrimdisiMesaji()->isVisible() ? s->cevrimdisiMesaji()->text() : QStringLiteral("<mesaj yok>");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("VURA_TEST_PWHASH_LIMITS", "min");
        qputenv("VURA_DELETION_CODE", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
        if (qEnvironmentVariableIsEmpty("VURA_KEYCHAIN_SERVICE"))
            qputenv("VURA_KEYCHAIN_SERVICE",
                    QByteArray("vura-test-cevrimdisi-") + QByteArray::number(QCoreApplication::applicationPid()));
        isolateEnvironment(m_tmp);
        registerAllScreens();
        vura::log::setSink([this](const QString& l) { m_log << l; });
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_server.registerUser(kUser, kPassword, QStringLiteral("zeynep@ornek.com.tr"), kFullName));
    }

    void cleanup()
    {
        cevrimdisi_giris::setSaat({});
        qunsetenv("VURA_OFFLINE_LOGIN_DAYS");
        vura::InstallSettings::reload();
    }

    void cleanupTestCase()
    {
        yenidenBaslat();
        vura::log::setSink({});
        for (const QString& l : std::as_const(m_log)) QVERIFY2(!l.contains(kPassword), qPrintable(l));
    }

    // Which failures of an online login let the till try offline.
    void onlyUnreachableGoesOffline_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("offline");
        QTest::newRow("no reply") << 0 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("503") << 503 << true;
        QTest::newRow("429 throttled") << 429 << false;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("400") << 400 << false;
    }
    void onlyUnreachableGoesOffline()
    {
        QFETCH(int, status);
        QFETCH(bool, offline);
        QCOMPARE(cevrimdisi_giris::sunucuyaUlasilamadi(vura::Failure{QStringLiteral("x"), status}), offline);
    }

    void withoutSecretStoreNothingIsKeptAndTheScreenSaysSo()
    {
        if (keyringPresent()) QSKIP("runs without a secret service (the no_bus variant)");
        QVERIFY(cevrimiciGiris(kUser, kPassword));
        QVERIFY(!QFile::exists(cevrimdisi_giris::kayitDosyasi(kUser)));
        m_server.stop();
        QCOMPARE(cevrimdisiDene(kUser, kPassword), cevrimdisi_giris::anahtarDeposuYokMetni);
        QVERIFY(!vura::baglanti::Baglanti::instance().sifreTutuluyor());
    }

    void keptFileIsPrivateAndSealed()
    {
        if (!keyringPresent()) QSKIP("needs a secret service");
        QVERIFY(cevrimiciGiris(kUser, kPassword));
        const QString dosya = cevrimdisi_giris::kayitDosyasi(kUser);
        QVERIFY(QFile::exists(dosya));
        QCOMPARE(QFile::permissions(dosya) & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        const auto klasorIzni = QFile::permissions(cevrimdisi_giris::klasor());
        QVERIFY(!(klasorIzni & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther)));
        QFile f(dosya);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray icerik = f.readAll();
        QVERIFY(!icerik.contains(kPassword.toUtf8()));
        QVERIFY(!icerik.contains(kPassword.toUtf8().toBase64()));
        // Not even the verifier, nor the name or the user's full name, stands in the open.
        QVERIFY(!icerik.contains("argon2"));
        QVERIFY(!icerik.contains(kUser.toUtf8()));
        QVERIFY(!icerik.contains("Kaya"));
        // Sealed with the secret store's key: it opens with it and holds a verifier.
        const auto acik = awaitTask(secret_store::unprotect(QString::fromLatin1(icerik)));
        QVERIFY(acik && *acik);
        QVERIFY((*acik)->contains(QStringLiteral("$argon2id$")));
        QVERIFY(!(*acik)->contains(kPassword));
    }

    void offlineOutcomes()
    {
        if (!keyringPresent()) QSKIP("needs a secret service");
        QVERIFY(cevrimiciGiris(kUser, kPassword));
        m_server.stop();

        // A name this till never saw online.
        QCOMPARE(cevrimdisiDene(QStringLiteral("baskasi"), kPassword), cevrimdisi_giris::yeniKullaniciMetni);
        // A wrong password: refused, and nothing held.
        QCOMPARE(cevrimdisiDene(kUser, QStringLiteral("yanlis-sifre")), cevrimdisi_giris::hataliSifreMetni);
        QVERIFY(!vura::baglanti::Baglanti::instance().sifreTutuluyor());
        // Offline login turned off by the installation.
        qputenv("VURA_OFFLINE_LOGIN_DAYS", "0");
        vura::InstallSettings::reload();
        QCOMPARE(cevrimdisiDene(kUser, kPassword), cevrimdisi_giris::kapaliMetni);
        qunsetenv("VURA_OFFLINE_LOGIN_DAYS");
        vura::InstallSettings::reload();
        // Seven days after the last online login it is over; a day before, still good.
        const qint64 simdi = QDateTime::currentSecsSinceEpoch();
        cevrimdisi_giris::setSaat([simdi] { return simdi + 7 * 24 * 3600 + 60; });
        QCOMPARE(cevrimdisiDene(kUser, kPassword), cevrimdisi_giris::suresiDolduMetni);
        cevrimdisi_giris::setSaat([simdi] { return simdi + 6 * 24 * 3600; });

        // The right password: the home screen of the same user, offline, the password
        // held for the reconnect.
        QCOMPARE(cevrimdisiDene(kUser, kPassword), QString());
        QCOMPARE(anasayfa()->kullaniciId(), m_userId);
        QCOMPARE(anasayfa()->adSoyad(), kFullName);
        QVERIFY(vura::baglanti::Baglanti::instance().cevrimdisi());
        QVERIFY(vura::baglanti::Baglanti::instance().sifreTutuluyor());
        auto* etiket = anasayfa()->findChild<QLabel*>(QStringLiteral("cevrimdisiEtiketi"));
        QVERIFY(etiket);
        QVERIFY(QTest::qWaitFor([etiket] { return etiket->isVisible(); }, kWait));
        QVERIFY(etiket->text().startsWith(vura::baglanti::cevrimdisiMetni));
        // Screens that need the server say so instead of failing.
        auto* tile = anasayfa()->findChild<QWidget*>(QStringLiteral("tile_YeniUrun"));
        QVERIFY(tile);
        const int derinlik = m_nav->depth();
        QTest::keyClick(tile, Qt::Key_Return);
        QCOMPARE(m_nav->depth(), derinlik);
        QVERIFY(snackbar::visibleTexts(anasayfa()).contains(vura::baglanti::sunucuGerekliMetni));
        // The screens that work from what the till holds still open.
        QTest::keyClick(anasayfa()->findChild<QWidget*>(QStringLiteral("tile_HizliSatis")), Qt::Key_Return);
        QCOMPARE(m_nav->depth(), derinlik + 1);
    }

    void wrongPasswordsAreSlowedDownAcrossRestarts()
    {
        if (!keyringPresent()) QSKIP("needs a secret service");
        const QString ad = QStringLiteral("murat");
        const QString sifre = QStringLiteral("Murat-Kasa-881");
        QVERIFY(m_server.start());
        QVERIFY(m_server.registerUser(ad, sifre, QStringLiteral("murat@ornek.com.tr"), QStringLiteral("Murat Demir")));
        QVERIFY(cevrimiciGiris(ad, sifre));
        m_server.stop();
        // Five wrong ones as the server counts them; each a fresh start of the program.
        for (int i = 0; i < 5; ++i) QCOMPARE(cevrimdisiDene(ad, QStringLiteral("yanlis")), cevrimdisi_giris::hataliSifreMetni);
        // Then even the right password waits until the quarter hour is over.
        const QString reddedildi = cevrimdisiDene(ad, sifre);
        QVERIFY2(reddedildi.startsWith(QStringLiteral("Çok fazla hatalı deneme.")), qPrintable(reddedildi));
        QVERIFY2(reddedildi.contains(QStringLiteral("dakika")), qPrintable(reddedildi));
        const qint64 simdi = QDateTime::currentSecsSinceEpoch();
        cevrimdisi_giris::setSaat([simdi] { return simdi + 16 * 60; });
        QCOMPARE(cevrimdisiDene(ad, sifre), QString());
    }

    void answeredLoginNeverGoesOffline()
    {
        if (!keyringPresent()) QSKIP("needs a secret service");
        QVERIFY(m_server.start());
        QVERIFY(cevrimiciGiris(kUser, kPassword));
        // The server is there and refuses: its refusal stands, the kept verifier is not asked.
        yenidenBaslat();
        GirisSayfasi* s = yeniEkran();
        QVERIFY(s);
        QVERIFY(girisDene(s, kUser, QStringLiteral("yanlis-sifre")));
        QVERIFY(!anasayfa());
        QVERIFY(!s->cevrimdisiMesaji()->isVisible());
        QVERIFY(!vura::baglanti::Baglanti::instance().cevrimdisi());
    }

    // DEMO comes in offline the same way, once it has come in online on this till.
    void demoWorksOfflineOnceSeenOnline()
    {
        if (!keyringPresent()) QSKIP("needs a secret service");
        QVERIFY(m_server.isRunning());
        auto demo = [this]() -> bool {
            yenidenBaslat();
            GirisSayfasi* s = yeniEkran();
            if (!s) return false;
            QSignalSpy bitti(s, &GirisSayfasi::girisDenemesiBitti);
            s->findChild<QPushButton*>(QStringLiteral("demoButton"))->click();
            return (bitti.count() > 0 || bitti.wait(kWait)) && anasayfa() != nullptr;
        };
        QVERIFY(demo());
        QVERIFY(QTest::qWaitFor([] { return cevrimdisi_giris::surenKayitlar() == 0; }, kWait));
        const qint64 id = anasayfa()->kullaniciId();
        m_server.stop();
        QVERIFY(demo());
        QCOMPARE(anasayfa()->kullaniciId(), id);
        QVERIFY(vura::baglanti::Baglanti::instance().cevrimdisi());
    }
};

QTEST_MAIN(TestCevrimdisiGiris)
#include "test_cevrimdisi_giris.moc"
