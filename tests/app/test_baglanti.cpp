// Working offline and coming back, in the whole window against the real reference server:
// after an offline login the title bar says "Çevrimdışı" with the waiting writes; when the
// server answers again the till logs in with the password held since the offline login,
// the waiting writes land once, the catalogue refresher runs and the mark goes. A password
// the server refuses at that moment (changed meanwhile) brings the re-login form.
#include "anasayfa/anasayfa.h"
#include "api.h"
#include "app/my_app.h"
#include "app/screens.h"
#include "await.h"
#include "core/baglanti/baglanti.h"
#include "core/outbox/outbox.h"
#include "giris_sayfasi/cevrimdisi_giris.h"
#include "giris_sayfasi/giris_sayfasi.h"
#include "ref_server.h"
#include "test_env.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {
constexpr int kWait = 30000;  // upper bound of every wait; nothing asserts a duration
const QString kUser = QStringLiteral("kasa1");
const QString kPassword = QStringLiteral("Birinci-Kasa-3344");
} // namespace

class TestBaglanti : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    RefServer m_server;
    std::unique_ptr<MyApp> m_app;
    QList<qint64> m_yenilenen;

    Navigator* nav() const { return m_app->navigator(); }
    Anasayfa* anasayfa() const { return qobject_cast<Anasayfa*>(nav()->top()); }

    // A fresh program (nothing in memory) logging in through its first screen.
    bool girisYap(const QString& ad, const QString& sifre)
    {
        m_app.reset();
        vura::api::clearToken();
        vura::baglanti::Baglanti::instance().cikis();
        vura::outbox::Outbox::instance().setKullanici(0);
        m_app = std::make_unique<MyApp>();
        m_app->resize(1280, 800);
        m_app->show();
        auto* giris = qobject_cast<GirisSayfasi*>(nav()->top());
        if (!giris || !QTest::qWaitFor([giris] { return giris->rememberDataLoaded(); }, kWait)) return false;
        giris->kullaniciAdiField()->setText(ad);
        giris->sifreField()->setText(sifre);
        giris->findChild<QToolButton*>(QStringLiteral("girisButton"))->click();
        return QTest::qWaitFor([this] { return anasayfa() != nullptr; }, kWait);
    }

    QLabel* cevrimdisiEtiketi() const
    {
        return anasayfa() ? anasayfa()->findChild<QLabel*>(QStringLiteral("cevrimdisiEtiketi")) : nullptr;
    }

    std::optional<Urunler> urun(qint64 kullaniciId, const QString& barkod)
    {
        auto liste = awaitTask(vura::api::urunGetir(kullaniciId));
        if (!liste || !liste->ok()) return std::nullopt;
        for (const Urunler& u : liste->value())
            if (u.u_barkod == barkod) return u;
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("VURA_TEST_PWHASH_LIMITS", "min");
        if (qEnvironmentVariableIsEmpty("VURA_KEYCHAIN_SERVICE"))
            qputenv("VURA_KEYCHAIN_SERVICE",
                    QByteArray("vura-test-baglanti-") + QByteArray::number(QCoreApplication::applicationPid()));
        isolateEnvironment(m_tmp);
        registerAllScreens();
        vura::baglanti::Baglanti::instance().setBackoff(50, 400);
        vura::outbox::Outbox::instance().setBackoff(50, 400);
        vura::baglanti::Baglanti::instance().setKatalogYenileyici([this](qint64 id) -> QCoro::Task<void> {
            m_yenilenen << id;
            co_return;
        });
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_server.registerUser(kUser, kPassword, QStringLiteral("kasa1@ornek.com"), QStringLiteral("Kasa Bir")));
    }

    void cleanupTestCase()
    {
        m_app.reset();
        vura::baglanti::Baglanti::instance().cikis();
        vura::outbox::Outbox::instance().setKullanici(0);
    }

    void reconnectLogsInAgainDeliversAndTheMarkGoes()
    {
        QVERIFY(girisYap(kUser, kPassword));
        const qint64 id = anasayfa()->kullaniciId();
        QVERIFY(!vura::baglanti::Baglanti::instance().cevrimdisi());
        QVERIFY(!cevrimdisiEtiketi()->isVisible());
        Urunler u;
        u.u_adi = QStringLiteral("Simit");
        u.u_barkod = QStringLiteral("8690526000015");
        u.u_kodu = QStringLiteral("SMT");
        u.u_miktar = 10;
        u.u_birim = QStringLiteral("Adet");
        u.u_satis = 15;
        u.u_doviz = QStringLiteral("TRY");
        u.u_kullanici = id;
        const auto eklendi = awaitTask(vura::api::urunEkle(u));
        QVERIFY(eklendi && eklendi->ok() && eklendi->value().has_value());
        const qint64 urunId = *eklendi->value();
        QVERIFY(QTest::qWaitFor([] { return cevrimdisi_giris::surenKayitlar() == 0; }, kWait));

        // The server goes; the program starts again and its user logs in offline.
        m_server.stop();
        QVERIFY(girisYap(kUser, kPassword));
        QCOMPARE(anasayfa()->kullaniciId(), id);
        QVERIFY(vura::baglanti::Baglanti::instance().cevrimdisi());
        QVERIFY(!vura::api::hasToken());
        QLabel* etiket = cevrimdisiEtiketi();
        QVERIFY(etiket && etiket->isVisible());
        QCOMPARE(etiket->text(), QStringLiteral("Çevrimdışı"));

        // A sale recorded offline: the mark counts it.
        auto& outbox = vura::outbox::Outbox::instance();
        vura::api::HareketGirdisi h;
        h.urunId = urunId;
        h.urunAdi = u.u_adi;
        h.kullaniciId = id;
        h.miktar = 2;
        h.satis = 15;
        h.tutar = 30;
        h.doviz = QStringLiteral("TRY");
        const auto kayit = outbox.kaydet(
            id, {vura::outbox::Yazim::stok(urunId, u.u_adi, -2, vura::api::GuncelleyenEkran::HizliSatis),
                 vura::outbox::Yazim::hareketKaydi(vura::api::hareketNesnesi(h, vura::api::HareketKaynagi::HizliSatis))});
        QVERIFY(kayit.ok());
        QVERIFY(QTest::qWaitFor([etiket] { return etiket->text().contains(QStringLiteral("Bekleyen işlem: 2")); }, kWait));
        QVERIFY(etiket->text().startsWith(QStringLiteral("Çevrimdışı")));
        m_yenilenen.clear();

        // The server is back (another port: the client follows): logged in again, the
        // writes delivered once, the catalogue refreshed, the mark gone.
        QSignalSpy geri(&vura::baglanti::Baglanti::instance(), &vura::baglanti::Baglanti::yenidenBaglandi);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(geri.wait(kWait));
        QCOMPARE(geri.first().first().toLongLong(), id);
        QVERIFY(!vura::baglanti::Baglanti::instance().cevrimdisi());
        QVERIFY(!vura::baglanti::Baglanti::instance().sifreTutuluyor());
        QVERIFY(vura::api::hasToken());
        QCOMPARE(m_yenilenen, QList<qint64>{id});
        QVERIFY(QTest::qWaitFor([&] { return outbox.toplam(id) == 0; }, kWait));
        QVERIFY(!etiket->isVisible());
        const auto sonra = urun(id, u.u_barkod);
        QVERIFY(sonra);
        QCOMPARE(sonra->u_miktar, 8.0);
    }

    void refusedPasswordAtReconnectShowsTheReLoginForm()
    {
        // This till knows an older password; the server has a newer one.
        const auto id = awaitTask(vura::api::girisYap(kUser, kPassword));
        QVERIFY(id && id->ok() && id->value().has_value());
        const qint64 kullaniciId = (*id->value())["girisKontrol"].get<qint64>();
        const QString eski = QStringLiteral("Eski-Sifre-1");
        const auto yazildi = awaitTask(cevrimdisi_giris::kaydet(kUser, eski, kullaniciId, QStringLiteral("Kasa Bir")));
        QVERIFY(yazildi && *yazildi);
        m_server.stop();
        QVERIFY(girisYap(kUser, eski));
        QVERIFY(vura::baglanti::Baglanti::instance().cevrimdisi());

        QSignalSpy red(&vura::baglanti::Baglanti::instance(), &vura::baglanti::Baglanti::sifreReddedildi);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(red.wait(kWait));
        QVERIFY(QTest::qWaitFor([this] { return m_app->reLoginForm() && nav()->top() == m_app->reLoginForm(); }, kWait));
        auto* form = qobject_cast<GirisSayfasi*>(m_app->reLoginForm());
        QVERIFY(form && form->yenidenGirisFormu());
        QCOMPARE(form->kullaniciAdiField()->text(), kUser);
        QVERIFY(!vura::baglanti::Baglanti::instance().sifreTutuluyor());
        QVERIFY(!vura::api::hasToken());

        // The new password in the form: the screens under it carry on, online.
        form->sifreField()->setText(kPassword);
        form->findChild<QToolButton*>(QStringLiteral("girisButton"))->click();
        QVERIFY(QTest::qWaitFor([this] { return anasayfa() != nullptr; }, kWait));
        QVERIFY(vura::api::hasToken());
        QVERIFY(!vura::baglanti::Baglanti::instance().cevrimdisi());
    }
};

QTEST_MAIN(TestBaglanti)
#include "test_baglanti.moc"
